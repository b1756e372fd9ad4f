// Stored texts of the settings values: each value is the JSON text of its message value; the account
// credentials are kept protected for the current user and written as base64. Also the message values
// of the stored binding list; the binding model converts its bindings to and from these records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/store/error.hpp"
#include "game/store/kvrecords/messages.hpp"
#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/value_type.hpp"
#include "gameplay_sim/parser.hpp"
#include "krclient/messages.hpp"
#include "platform/protect/base64.hpp"
#include "platform/protect/protect.hpp"

namespace kestrava::kvstore::kvrecords {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::MessageValue;
using messages::StoredBindings;

// What encoding and decoding may need beyond the text: where the user's protection key lives.
struct StoreContext {
  std::filesystem::path key_dir;
};

// No valid value is longer than these, so a longer stored text is refused before it is parsed. A
// text value is at most a script (the longest text the reader takes) between two quotes, since no
// script character needs an escape; a binding list has at most 22 entries of under 200 bytes, and
// the bound leaves room for spaces and extra properties.
inline constexpr size_t max_stored_text_bytes = gameplay_sim::kMaxScriptTextBytes + 2;
inline constexpr size_t max_stored_bindings_bytes = 64 * 1024;

// The stored-text codec of a value type: encode gives the text or (only for protected values) an
// error; decode gives the value or an error whose message is "failed to decode stored value".
template <class T>
struct Stored;

template <>
struct Stored<std::string> {
  static Result<std::string> encode(const std::string& text, const StoreContext& ctx);
  static Result<std::string> decode(std::string_view stored, const StoreContext& ctx);
};

template <>
struct Stored<StoredBindings> {
  static Result<std::string> encode(const StoredBindings& list, const StoreContext& ctx);
  static Result<StoredBindings> decode(std::string_view stored, const StoreContext& ctx);
};

// Protected bytes as base64, or the error of the protection.
Result<std::string> protect_text(std::string_view plain, const StoreContext& ctx);
// The plain text back: a stored text that begins with "{" is taken as it is; anything else must be
// base64 of data protected for this user and decode to UTF-8.
Result<std::string> unprotect_text(std::string_view stored, const StoreContext& ctx);

// A record value of a message family kept protected. Family gives: `Value`; `context(text)` (the
// decode context of its root type); `decode(ctx)` -> optional Value; `to_message_value(value)`.
template <class Family>
struct StoredProtected {
  using Value = typename Family::Value;
  static Result<std::string> encode(const Value& value, const StoreContext& ctx) {
    return protect_text(gameplay_sim::messages::json::encode_value(Family::to_message_value(value)), ctx);
  }
  static Result<Value> decode(std::string_view stored, const StoreContext& ctx) {
    Result<std::string> plain = unprotect_text(stored, ctx);
    if (!plain) return plain.error();
    std::optional<Value> value = Family::decode(Family::context(plain.value()));
    if (!value) return Error{ErrorKind::Parse, decode_error_message};
    return std::move(*value);
  }
};

// The account credentials are the client's `secret` record, read against the client's own registry.
struct SecretFamily {
  using Value = krclient::messages::Secret;
  static DecodeContext context(std::string_view text);
  static std::optional<Value> decode(const DecodeContext& ctx);
  static MessageValue to_message_value(const Value& secret);
};

template <>
struct Stored<krclient::messages::Secret> : StoredProtected<SecretFamily> {};

template <class T>
Result<std::string> encode_stored(const T& value, const StoreContext& ctx) {
  return Stored<T>::encode(value, ctx);
}
template <class T>
Result<T> decode_stored(std::string_view stored, const StoreContext& ctx) {
  return Stored<T>::decode(stored, ctx);
}

// --- binding list -------------------------------------------------------------------------------

MessageValue encode_action_conf_list(const StoredBindings& list);
MessageValue encode_action_conf(const messages::ActionConf& record);
MessageValue encode_key_combination(const messages::KeyCombination& comb);
MessageValue encode_trigger_input(const messages::TriggerInput& trigger);
MessageValue encode_key_input(const messages::KeyInput& input);
MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::KeyInput>& pair);
MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::TriggerInput>& pair);
MessageValue encode_some(const std::string& text);
MessageValue encode_some(messages::Direction direction);
MessageValue encode_some(const messages::TriggerInput& trigger);
MessageValue encode_some(const messages::KeyInput& input);
MessageValue encode_none();
MessageValue encode_direction(messages::Direction direction);

}  // namespace kestrava::kvstore::kvrecords
