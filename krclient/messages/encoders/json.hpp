// JSON side of the server message family: the framework's writer, validator and decoder, and the
// decoding entries of every reply type and of the credentials text. Each entry parses the text and
// builds the family's registry for that one decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/encoders/zel.hpp"
#include "krclient/messages.hpp"
#include "krclient/messages/encoders/zel.hpp"
#include "krclient/messages/value_type.hpp"

namespace krclient::messages::encoders::json {

using gameplay_sim::messages::json::decode_value;
using gameplay_sim::messages::json::encode_value;
using gameplay_sim::messages::json::validate;

// The value type a reply's "ok" variant carries: str, secret, option<solution-submit-result>,
// list<user-rank>, option<user-rank-overview> or list<level-rank>.
template <class T>
ValueType reply_value_type();

template <>
ValueType reply_value_type<std::string>();
template <>
ValueType reply_value_type<Secret>();
template <>
ValueType reply_value_type<std::optional<SolutionSubmitResult>>();
template <>
ValueType reply_value_type<std::vector<UserRank>>();
template <>
ValueType reply_value_type<std::optional<UserRankOverview>>();
template <>
ValueType reply_value_type<std::vector<LevelRank>>();

// result<T, err>: what every reply is decoded against.
template <class T>
ValueType reply_type() {
  return ValueType("result", {reply_value_type<T>(), ValueType("err")});
}

// A rank counts from 1; no leaderboard holds more players than a 32-bit count. A tick count is a
// finished run: at least one tick, and no more than the simulation's 32-bit tick can reach.
inline constexpr int64_t max_rank = 2'147'483'647;
inline constexpr int64_t max_tick_count = 4'294'967'295;

// Whether every number of a reply's success value is one the game can stand behind.
bool in_range(const std::string& value);
bool in_range(const Secret& value);
bool in_range(const std::optional<SolutionSubmitResult>& value);
bool in_range(const std::vector<UserRank>& value);
bool in_range(const std::optional<UserRankOverview>& value);
bool in_range(const std::vector<LevelRank>& value);

// Nothing when the text is not one JSON value, does not fit result<T, err>, or carries a number out
// of range.
template <class T>
std::optional<Result<T>> decode_reply(std::string_view text) {
  const auto ctx = value_type::context_from_text(text, reply_type<T>());
  auto decoded = gameplay_sim::messages::zel::decode_context(ctx, zel::decode_result<T>);
  if (decoded && decoded->is_ok() && !in_range(decoded->ok_value())) return std::nullopt;
  return decoded;
}

// The stored or pasted credentials: the JSON text of a secret record.
ValueType secret_type();
std::optional<Secret> decode_secret(std::string_view text);
std::string encode_secret(const Secret& secret);
// The errors of a credentials text, or nothing when it fits.
std::optional<std::vector<std::string>> validate_secret(std::string_view text);

}  // namespace krclient::messages::encoders::json
