// Stored-text codecs and the node builders of the binding schema.
#include "game/store/kvrecords.hpp"

#include "game/store/kvrecords/messages/encoders/zel.hpp"
#include "game/store/kvrecords/messages/value_type.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "krclient/messages/encoders/zel.hpp"
#include "krclient/messages/value_type.hpp"
#include "platform/dirs/dirs.hpp"

namespace kestrava::kvstore::kvrecords {

namespace {

namespace vt = messages::value_type;
namespace zel = messages::encoders::zel;
namespace json = gameplay_sim::messages::json;
using gameplay_sim::messages::ValueType;

Error decode_error() { return Error{ErrorKind::Parse, decode_error_message}; }

MessageValue some_of(const char* arg, MessageValue value) {
  MessageValue::Record record{ValueType("some", {ValueType(arg)}), {}};
  record.props.emplace("value", std::move(value));
  return record;
}

}  // namespace

Result<std::string> Stored<std::string>::encode(const std::string& text, const StoreContext&) {
  return json::encode_value(MessageValue::Str{text});
}

Result<std::string> Stored<std::string>::decode(std::string_view stored, const StoreContext&) {
  if (stored.size() > max_stored_text_bytes) return decode_error();
  auto text = zel::decode_str(vt::context_from_text(stored, vt::str_type()));
  if (!text) return decode_error();
  return std::move(*text);
}

Result<std::string> Stored<StoredBindings>::encode(const StoredBindings& list, const StoreContext&) {
  return json::encode_value(encode_action_conf_list(list));
}

Result<StoredBindings> Stored<StoredBindings>::decode(std::string_view stored, const StoreContext&) {
  if (stored.size() > max_stored_bindings_bytes) return decode_error();
  auto list = zel::decode_list(vt::context_from_text(stored, vt::bindings_type()));
  if (!list) return decode_error();
  return std::move(*list);
}

DecodeContext SecretFamily::context(std::string_view text) {
  return krclient::messages::value_type::context_from_text(text, krclient::messages::encoders::json::secret_type());
}

std::optional<SecretFamily::Value> SecretFamily::decode(const DecodeContext& ctx) {
  return gameplay_sim::messages::zel::decode_context(ctx, krclient::messages::encoders::zel::decode_secret);
}

MessageValue SecretFamily::to_message_value(const Value& secret) { return krclient::messages::to_message_value(secret); }

Result<std::string> protect_text(std::string_view plain, const StoreContext& ctx) {
  const auto* data = reinterpret_cast<const uint8_t*>(plain.data());
  platform::protect::Result sealed = platform::protect::protect({data, plain.size()}, ctx.key_dir);
  if (!sealed.ok()) return Error{ErrorKind::Protection, "cannot protect the value: " + sealed.error->message};
  return platform::protect::to_base64(sealed.bytes);
}

Result<std::string> unprotect_text(std::string_view stored, const StoreContext& ctx) {
  // Older stores kept the plain JSON object; base64 never holds "{".
  if (!stored.empty() && stored.front() == '{') return std::string(stored);
  auto blob = platform::protect::from_base64(stored);
  if (!blob) return decode_error();
  platform::protect::Result opened = platform::protect::unprotect(*blob, ctx.key_dir);
  if (!opened.ok()) {
    // A key that exists but cannot be used is not the value's fault: report it so nobody replaces a
    // value that may be perfectly readable once the key file is fixed.
    if (opened.error->kind == platform::protect::ErrorKind::KeyUnavailable) {
      return Error{ErrorKind::Protection, "cannot read the protected value: " + opened.error->message};
    }
    return decode_error();
  }
  std::string text(opened.bytes.begin(), opened.bytes.end());
  if (platform::dirs::utf8_lossy(text) != text) return decode_error();
  return text;
}

StoredBindings records_from_bindings(input_conf::InputConf conf) {
  StoredBindings out;
  out.reserve(conf.bindings.size());
  for (const input_conf::ActionConf& b : conf.bindings) out.push_back(record_from_binding(b));
  return out;
}

messages::ActionConf record_from_binding(const input_conf::ActionConf& binding) {
  return messages::ActionConf{std::string(input_conf::action_name(binding.action)),
                              input_conf::key_combination_to_record(binding.comb)};
}

messages::KeyInput key_input_name(const input_conf::KeyInput& input) {
  if (const auto* k = std::get_if<input_conf::KeyboardKey>(&input.kind)) {
    return {messages::KeyInput::Keyboard{std::string(kvrecords::key_code_name(k->code))}};
  }
  return {messages::KeyInput::Mouse{
      std::string(input_conf::mouse_button_name(std::get<input_conf::MouseButton>(input.kind).kind))}};
}

std::string_view key_code_name(input_conf::KeyCode code) { return input_conf::key_code_name(code); }

MessageValue encode_action_conf_list(const StoredBindings& list) {
  MessageValue::List out{{}, vt::bindings_type()};
  out.values.reserve(list.size());
  for (const messages::ActionConf& r : list) out.values.push_back(encode_action_conf(r));
  return out;
}

MessageValue encode_action_conf(const messages::ActionConf& record) {
  MessageValue::Record out{ValueType("action-conf"), {}};
  out.props.emplace("action", MessageValue::Str{record.action});
  out.props.emplace("comb", input_conf::encode_key_combination(record.comb));
  return out;
}

MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::KeyInput>& pair) {
  MessageValue::Record out{ValueType("tuple2", {ValueType("key-input"), ValueType("key-input")}), {}};
  out.props.emplace("a", input_conf::encode_key_input(pair.a));
  out.props.emplace("b", input_conf::encode_key_input(pair.b));
  return out;
}

MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::TriggerInput>& pair) {
  MessageValue::Record out{ValueType("tuple2", {ValueType("key-input"), ValueType("trigger-input")}), {}};
  out.props.emplace("a", input_conf::encode_key_input(pair.a));
  out.props.emplace("b", input_conf::encode_trigger_input(pair.b));
  return out;
}

MessageValue encode_some(const std::string& text) { return some_of("str", MessageValue::Str{text}); }
MessageValue encode_some(messages::Direction direction) { return some_of("direction", encode_direction(direction)); }
MessageValue encode_some(const messages::TriggerInput& trigger) {
  return some_of("trigger-input", input_conf::encode_trigger_input(trigger));
}
MessageValue encode_some(const messages::KeyInput& input) {
  return some_of("key-input", input_conf::encode_key_input(input));
}

MessageValue encode_none() { return MessageValue::Record{ValueType("none"), {}}; }

MessageValue encode_direction(messages::Direction direction) {
  auto none = std::get<MessageValue::Record>(encode_none().kind);
  return MessageValue::Variant{direction == messages::Direction::Positive ? "positive" : "negative", std::move(none),
                               ValueType("direction")};
}

}  // namespace kestrava::kvstore::kvrecords
