// Common typed readers and builders of message values.
#include "gameplay_sim/messages/encoders/zel.hpp"

#include "platform/fatal.hpp"

namespace gameplay_sim::messages::zel {

// Shared end of the typed readers below. They use their pointer right after calling it, so they
// rely on it not returning; a value of the wrong kind stops the program and is not reported to the
// caller.
void unexpected_value_type() { platform::fatal("unexpected value type"); }

std::string decode_str(const MessageValue& value) {
  const auto* s = value.get_if<MessageValue::Str>();
  if (s == nullptr) unexpected_value_type();
  return s->text;
}

int64_t decode_int(const MessageValue& value) {
  const auto* i = value.get_if<MessageValue::Int>();
  if (i == nullptr) unexpected_value_type();
  return i->value;
}

bool decode_bool(const MessageValue& value) {
  const auto* b = value.get_if<MessageValue::Bool>();
  if (b == nullptr) unexpected_value_type();
  return b->value;
}

// Returns a reference into the value, which must outlive its use; decode_str hands out a copy
// instead.
const MessageValue::Record& expect_record(const MessageValue& value) {
  const auto* r = value.get_if<MessageValue::Record>();
  if (r == nullptr) unexpected_value_type();
  return *r;
}

// A missing property is treated like a value of the wrong kind.
const MessageValue& property(const MessageValue::Record& record, std::string_view name) {
  const MessageValue* v = record.find(name);
  if (v == nullptr) unexpected_value_type();
  return *v;
}

const MessageValue::Record& record_property(const MessageValue::Record& record, std::string_view name) {
  return expect_record(property(record, name));
}

MessageValue to_message_value(std::string_view text) { return MessageValue::Str{std::string(text)}; }
// Without this overload a string literal would pick the bool one, as pointer to bool is a built-in
// conversion and beats the one to string_view.
MessageValue to_message_value(const char* text) { return MessageValue::Str{std::string(text)}; }
MessageValue to_message_value(const std::string& text) { return MessageValue::Str{text}; }
MessageValue to_message_value(int64_t value) { return MessageValue::Int{value}; }
MessageValue to_message_value(bool value) { return MessageValue::Bool{value}; }

// Nothing is checked against a schema, so the caller must supply properties that match the
// descriptor.
MessageValue record_value(ValueType descriptor, std::map<std::string, MessageValue, std::less<>> props) {
  return MessageValue::Record{std::move(descriptor), std::move(props)};
}

// payload is the type of the inner record, enum_type that of the variant around it.
MessageValue variant_value(std::string name, ValueType payload, std::map<std::string, MessageValue, std::less<>> props,
                           ValueType enum_type) {
  return MessageValue::Variant{std::move(name), MessageValue::Record{std::move(payload), std::move(props)},
                               std::move(enum_type)};
}

}  // namespace gameplay_sim::messages::zel
