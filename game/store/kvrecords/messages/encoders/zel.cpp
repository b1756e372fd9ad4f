// Message values of the binding schema to typed records.
#include "game/store/kvrecords/messages/encoders/zel.hpp"

#include "gameplay_sim/messages/encoders/zel.hpp"

namespace kestrava::kvstore::kvrecords::messages::encoders::zel {

namespace {

namespace gz = gameplay_sim::messages::zel;

// The result refers into value, which must outlive it. The dereference relies on
// unexpected_value_type not returning when the pointer is null.
const MessageValue::Variant& expect_variant(const MessageValue& value) {
  const auto* v = value.get_if<MessageValue::Variant>();
  if (v == nullptr) gz::unexpected_value_type();
  return *v;
}

// The payload is not read, since both directions carry none. The end of the function has no return
// because unexpected_value_type does not come back.
Direction decode_direction(const MessageValue& value) {
  const auto& v = expect_variant(value);
  if (v.name == "positive") return Direction::Positive;
  if (v.name == "negative") return Direction::Negative;
  gz::unexpected_value_type();
}

// The variant name decides the payload's shape: press, release and hold wrap one item under
// "value", while the two pair forms have "a" and "b". Names and shapes must stay in step with
// own_enums and encode_key_combination.
KeyCombination decode_key_combination(const MessageValue& value) {
  const auto& v = expect_variant(value);
  const auto& payload = v.record;
  // Press holds a trigger-input rather than a key-input, so it cannot use decode_some_key_input
  // like the two lines below.
  if (v.name == "press") return {KeyCombination::Press{decode_trigger_input(gz::property(payload, "value"))}};
  if (v.name == "release") return {KeyCombination::Release{decode_some_key_input(payload)}};
  if (v.name == "hold") return {KeyCombination::Hold{decode_some_key_input(payload)}};
  if (v.name == "hold-press") {
    // Here "b" is a trigger, which may be a scroll; in hold-hold it is a key-input, which may not.
    return {KeyCombination::HoldPress{
        {decode_key_input(gz::property(payload, "a")), decode_trigger_input(gz::property(payload, "b"))}}};
  }
  if (v.name == "hold-hold") {
    return {KeyCombination::HoldHold{
        {decode_key_input(gz::property(payload, "a")), decode_key_input(gz::property(payload, "b"))}}};
  }
  gz::unexpected_value_type();
}

}  // namespace

// The lambda gets the decoded root and runs decode_action_conf on its entries, so one decode
// covers the whole list and a misfit anywhere yields no list at all.
std::optional<StoredBindings> decode_list(const DecodeContext& ctx) {
  return gz::decode_context(ctx, [](const MessageValue& root) { return gz::decode_list(root, decode_action_conf); });
}

std::optional<std::string> decode_str(const DecodeContext& ctx) {
  return gz::decode_context(ctx, [](const MessageValue& root) { return gz::decode_str(root); });
}

ActionConf decode_action_conf(const MessageValue& value) {
  const auto& record = gz::expect_record(value);
  return ActionConf{gz::decode_str(gz::property(record, "action")), decode_key_combination(gz::property(record, "comb"))};
}

// Undoes encode_trigger_input: for key, the some record is opened and its value read as a
// key-input; for scroll, the value is a direction.
TriggerInput decode_trigger_input(const MessageValue& value) {
  const auto& v = expect_variant(value);
  if (v.name == "key") return {TriggerInput::Key{decode_some_key_input(v.record)}};
  if (v.name == "scroll") return {TriggerInput::Scroll{decode_direction(gz::property(v.record, "value"))}};
  gz::unexpected_value_type();
}

KeyInput decode_key_input(const MessageValue& value) {
  const auto& v = expect_variant(value);
  if (v.name == "keyboard") return {KeyInput::Keyboard{decode_some_str(v.record)}};
  if (v.name == "mouse") return {KeyInput::Mouse{decode_some_str(v.record)}};
  gz::unexpected_value_type();
}

// Opens a some<key-input> record; release, hold and the key trigger share it.
KeyInput decode_some_key_input(const MessageValue::Record& record) {
  return decode_key_input(gz::property(record, "value"));
}

std::string decode_some_str(const MessageValue::Record& record) { return gz::decode_str(gz::property(record, "value")); }

}  // namespace kestrava::kvstore::kvrecords::messages::encoders::zel
