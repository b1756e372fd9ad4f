// Stored-text codecs and the node builders of the binding schema.
#include "game/store/kvrecords.hpp"

#include <type_traits>
#include <variant>

#include "game/store/kvrecords/messages/encoders/zel.hpp"
#include "game/store/kvrecords/messages/value_type.hpp"
#include "gameplay_sim/messages/encoders/zel.hpp"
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

// Over-long text, JSON that does not fit and broken base64 all end in this one error, so a caller
// learns that the value is unreadable but not why.
Error decode_error() { return Error{ErrorKind::Parse, decode_error_message}; }

// Builds the record some<arg> around one value. Nothing here compares arg with the value, so the
// caller must name the value's real type: some_of("str", Str "abc") gives some<str> with the
// property "value" set to "abc".
MessageValue some_of(const char* arg, MessageValue value) {
  MessageValue::Record record{ValueType("some", {ValueType(arg)}), {}};
  record.props.emplace("value", std::move(value));
  return record;
}

// The payload must hold a record, since a variant carries its properties as one; the callers pass
// only results of encode_some and encode_pair, which are records. It is taken by value so that the
// record can be moved out instead of copied.
MessageValue variant(std::string name, MessageValue payload, const char* enum_name) {
  auto* record = std::get_if<MessageValue::Record>(&payload.kind);
  if (record == nullptr) gameplay_sim::messages::zel::unexpected_value_type();
  return MessageValue::Variant{std::move(name), std::move(*record), gameplay_sim::messages::ValueType(enum_name)};
}

}  // namespace

Result<std::string> Stored<std::string>::encode(const std::string& text, const StoreContext&) {
  return json::encode_value(MessageValue::Str{text});
}

Result<std::string> Stored<std::string>::decode(std::string_view stored, const StoreContext&) {
  if (stored.size() > max_stored_text_bytes) return decode_error();
  // The root type is str, so well-formed JSON of another kind, such as a number or a list, gives
  // nothing here and becomes the decode error below.
  auto text = zel::decode_str(vt::context_from_text(stored, vt::str_type()));
  if (!text) return decode_error();
  return std::move(*text);
}

Result<std::string> Stored<StoredBindings>::encode(const StoredBindings& list, const StoreContext&) {
  return json::encode_value(encode_action_conf_list(list));
}

Result<StoredBindings> Stored<StoredBindings>::decode(std::string_view stored, const StoreContext&) {
  // The bound counts bytes of JSON text, not bindings: 65536 bytes still go to the parser, 65537
  // are refused.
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
  // Only a view of the caller's bytes is passed on, so plain has to stay alive until protect
  // returns.
  const auto* data = reinterpret_cast<const uint8_t*>(plain.data());
  platform::protect::Result sealed = platform::protect::protect({data, plain.size()}, ctx.key_dir);
  // A failure here says nothing about the value already stored, hence Protection and not Parse.
  // KvStore::write_text leaves on an encoder's error before it updates the row, so the old value
  // stays.
  if (!sealed.ok()) return Error{ErrorKind::Protection, "cannot protect the value: " + sealed.error->message};
  // Base64 turns the sealed bytes into plain text for the store, and its alphabet keeps the result
  // apart from the "{" form that unprotect_text recognises.
  return platform::protect::to_base64(sealed.bytes);
}

Result<std::string> unprotect_text(std::string_view stored, const StoreContext& ctx) {
  // Older stores kept the plain JSON object; base64 never holds "{".
  if (!stored.empty() && stored.front() == '{') return std::string(stored);
  // Empty text also arrives here, because front() may not be called on an empty view.
  auto blob = platform::protect::from_base64(stored);
  if (!blob) return decode_error();
  platform::protect::Result opened = platform::protect::unprotect(*blob, ctx.key_dir);
  if (!opened.ok()) {
    // A key that exists but cannot be used is not the value's fault: report it so nobody replaces a
    // value that may be perfectly readable once the key file is fixed.
    if (opened.error->kind == platform::protect::ErrorKind::KeyUnavailable) {
      return Error{ErrorKind::Protection, "cannot read the protected value: " + opened.error->message};
    }
    // With the unusable key ruled out above, the remaining failures are put down to the stored
    // data itself and reported as Parse.
    return decode_error();
  }
  std::string text(opened.bytes.begin(), opened.bytes.end());
  // The lossy conversion replaces invalid sequences, so text that comes back changed was not valid
  // UTF-8; a lone 0xFF byte, for example, would not survive it.
  if (platform::dirs::utf8_lossy(text) != text) return decode_error();
  return text;
}

// The list carries its full type list<action-conf>, so an empty list is still typed. Entries keep
// their order.
MessageValue encode_action_conf_list(const StoredBindings& list) {
  MessageValue::List out{{}, vt::bindings_type()};
  out.values.reserve(list.size());
  for (const messages::ActionConf& r : list) out.values.push_back(encode_action_conf(r));
  return out;
}

// The property names have to match the action-conf entry in records(), because decode checks the
// stored text against that schema.
MessageValue encode_action_conf(const messages::ActionConf& record) {
  MessageValue::Record out{ValueType("action-conf"), {}};
  out.props.emplace("action", MessageValue::Str{record.action});
  out.props.emplace("comb", encode_key_combination(record.comb));
  return out;
}

// The type arguments stand in the order of the properties: the first describes "a", the second
// "b". The overload is picked by the type of pair.b, so hold-hold lands here and hold-press in the
// next one.
MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::KeyInput>& pair) {
  MessageValue::Record out{ValueType("tuple2", {ValueType("key-input"), ValueType("key-input")}), {}};
  out.props.emplace("a", encode_key_input(pair.a));
  out.props.emplace("b", encode_key_input(pair.b));
  return out;
}

MessageValue encode_pair(const messages::Tuple2<messages::KeyInput, messages::TriggerInput>& pair) {
  MessageValue::Record out{ValueType("tuple2", {ValueType("key-input"), ValueType("trigger-input")}), {}};
  out.props.emplace("a", encode_key_input(pair.a));
  out.props.emplace("b", encode_trigger_input(pair.b));
  return out;
}

// Each overload pairs a C++ type with its schema name; the name must be the argument that
// own_enums gives to some<...> for the variant using it.
MessageValue encode_some(const std::string& text) { return some_of("str", MessageValue::Str{text}); }
MessageValue encode_some(messages::Direction direction) { return some_of("direction", encode_direction(direction)); }
MessageValue encode_some(const messages::TriggerInput& trigger) {
  return some_of("trigger-input", encode_trigger_input(trigger));
}
MessageValue encode_some(const messages::KeyInput& input) {
  return some_of("key-input", encode_key_input(input));
}

// Encoding nests one variant per level. A Press of the keyboard key "abc" becomes press holding
// some<trigger-input>, whose value is key holding some<key-input>, whose value is keyboard holding
// some<str> with "abc".
MessageValue encode_key_combination(const messages::KeyCombination& comb) {
  using RC = messages::KeyCombination;
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RC::Press>) {
          return variant("press", encode_some(c.trigger), "key-combination");
        } else if constexpr (std::is_same_v<C, RC::Release>) {
          return variant("release", encode_some(c.key), "key-combination");
        } else if constexpr (std::is_same_v<C, RC::Hold>) {
          return variant("hold", encode_some(c.key), "key-combination");
        } else if constexpr (std::is_same_v<C, RC::HoldPress>) {
          return variant("hold-press", encode_pair(c.keys), "key-combination");
        } else {
          // This branch takes whatever the tests above did not match, today only HoldHold. A new
          // alternative needs its own test before it, or it would be treated as hold-hold.
          return variant("hold-hold", encode_pair(c.keys), "key-combination");
        }
      },
      comb.kind);
}

MessageValue encode_trigger_input(const messages::TriggerInput& trigger) {
  if (const auto* k = std::get_if<messages::TriggerInput::Key>(&trigger.kind)) {
    return variant("key", encode_some(k->input), "trigger-input");
  }
  // With Key excluded, Scroll is the only alternative left, so std::get finds it; a third
  // alternative would make it throw std::bad_variant_access.
  return variant("scroll", encode_some(std::get<messages::TriggerInput::Scroll>(trigger.kind).direction),
                 "trigger-input");
}

MessageValue encode_key_input(const messages::KeyInput& input) {
  if (const auto* k = std::get_if<messages::KeyInput::Keyboard>(&input.kind)) {
    return variant("keyboard", encode_some(k->name), "key-input");
  }
  // The same reasoning as for the scroll trigger: what is not Keyboard must be Mouse.
  return variant("mouse", encode_some(std::get<messages::KeyInput::Mouse>(input.kind).name), "key-input");
}

MessageValue encode_none() { return MessageValue::Record{ValueType("none"), {}}; }

MessageValue encode_direction(messages::Direction direction) {
  // A variant needs a bare record, so the empty none record is taken out of its MessageValue
  // first. The direction is told by the variant's name alone.
  auto none = std::get<MessageValue::Record>(encode_none().kind);
  return MessageValue::Variant{direction == messages::Direction::Positive ? "positive" : "negative", std::move(none),
                               ValueType("direction")};
}

}  // namespace kestrava::kvstore::kvrecords
