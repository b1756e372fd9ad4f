// JSON side of the server message family: the framework's writer, validator and decoder, and the
// decoding entries of every reply type and of the credentials text. Each entry parses the text and
// builds the family's registry for that one decode.
#pragma once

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

// Nothing when the text is not one JSON value or does not fit result<T, err>.
template <class T>
std::optional<Result<T>> decode_reply(std::string_view text) {
  const auto ctx = value_type::context_from_text(text, reply_type<T>());
  return gameplay_sim::messages::zel::decode_context(ctx, zel::decode_result<T>);
}

// The stored or pasted credentials: the JSON text of a secret record.
ValueType secret_type();
std::optional<Secret> decode_secret(std::string_view text);
std::string encode_secret(const Secret& secret);
// The errors of a credentials text, or nothing when it fits.
std::optional<std::vector<std::string>> validate_secret(std::string_view text);

}  // namespace krclient::messages::encoders::json
