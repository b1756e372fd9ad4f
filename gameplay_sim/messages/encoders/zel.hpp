// The typed layer every message family shares: readers that take decoded message values apart into
// plain C++ values, and builders that put typed values together for encoding. Readers trust their
// input (it was decoded against the same schema); anything else is a schema/typed-layer mismatch and
// stops the program with "unexpected value type".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/value_type.hpp"

namespace gameplay_sim::messages::zel {

[[noreturn]] void unexpected_value_type();

std::string decode_str(const MessageValue& value);
int64_t decode_int(const MessageValue& value);
bool decode_bool(const MessageValue& value);

// The value must be a record; gives its properties.
const MessageValue::Record& expect_record(const MessageValue& value);
// The property of that name; a missing one stops the program.
const MessageValue& property(const MessageValue::Record& record, std::string_view name);
// The record stored under that property name.
const MessageValue::Record& record_property(const MessageValue::Record& record, std::string_view name);

template <class Read>
auto decode_list(const MessageValue& value, Read&& read) {
  using Item = std::decay_t<std::invoke_result_t<Read&, const MessageValue&>>;
  const auto* list = value.get_if<MessageValue::List>();
  if (list == nullptr) unexpected_value_type();
  std::vector<Item> out;
  out.reserve(list->values.size());
  for (const MessageValue& v : list->values) out.push_back(read(v));
  return out;
}

template <class Read>
auto decode_option(const MessageValue& value, Read&& read) {
  using Item = std::decay_t<std::invoke_result_t<Read&, const MessageValue&>>;
  const auto* variant = value.get_if<MessageValue::Variant>();
  if (variant == nullptr || variant->enum_type.name != "option") unexpected_value_type();
  if (variant->name == "none") return std::optional<Item>();
  if (variant->name != "some") unexpected_value_type();
  return std::optional<Item>(read(property(variant->record, "value")));
}

// A success holding T or an error holding E (a typed result<t, e>).
template <class T, class E>
struct ResultValue {
  std::variant<T, E> value;

  static ResultValue ok(T v) { return ResultValue{std::variant<T, E>(std::in_place_index<0>, std::move(v))}; }
  static ResultValue err(E e) { return ResultValue{std::variant<T, E>(std::in_place_index<1>, std::move(e))}; }
  bool is_ok() const { return value.index() == 0; }
  const T& ok_value() const { return std::get<0>(value); }
  const E& err_value() const { return std::get<1>(value); }
  bool operator==(const ResultValue&) const = default;
};

template <class ReadOk, class ReadErr>
auto decode_result(const MessageValue& value, ReadOk&& read_ok, ReadErr&& read_err) {
  using T = std::decay_t<std::invoke_result_t<ReadOk&, const MessageValue&>>;
  using E = std::decay_t<std::invoke_result_t<ReadErr&, const MessageValue&>>;
  const auto* variant = value.get_if<MessageValue::Variant>();
  if (variant == nullptr || variant->enum_type.name != "result") unexpected_value_type();
  if (variant->name == "ok") return ResultValue<T, E>::ok(read_ok(property(variant->record, "value")));
  if (variant->name == "err") return ResultValue<T, E>::err(read_err(property(variant->record, "value")));
  unexpected_value_type();
}

// Whole decoding of a context: nothing for a text that is not JSON or does not fit the root type,
// otherwise the root reader's result.
template <class ReadRoot>
auto decode_context(const DecodeContext& ctx, ReadRoot&& read_root)
    -> std::optional<std::decay_t<std::invoke_result_t<ReadRoot&, const MessageValue&>>> {
  if (!ctx.json) return std::nullopt;
  auto value = json::decode_value(ctx, *ctx.json, ctx.root);
  if (!value) return std::nullopt;
  return read_root(*value);
}

// --- builders ---------------------------------------------------------------------------------

MessageValue to_message_value(std::string_view text);
MessageValue to_message_value(const char* text);
MessageValue to_message_value(const std::string& text);
MessageValue to_message_value(int64_t value);
MessageValue to_message_value(bool value);

// A record value of that descriptor (with the type arguments of this use).
MessageValue record_value(ValueType descriptor, std::map<std::string, MessageValue, std::less<>> props);

// An enum case: the payload record's descriptor has the enum's arguments filled in.
MessageValue variant_value(std::string name, ValueType payload, std::map<std::string, MessageValue, std::less<>> props,
                           ValueType enum_type);

template <class T, class Build>
MessageValue list_to_message_value(const std::vector<T>& items, const ValueType& item_type, Build&& build) {
  MessageValue::List list{{}, ValueType("list", {item_type})};
  list.values.reserve(items.size());
  for (const T& item : items) list.values.push_back(build(item));
  return list;
}

template <class T, class Build>
MessageValue option_to_message_value(const std::optional<T>& item, const ValueType& inner_type, Build&& build) {
  ValueType enum_type("option", {inner_type});
  if (!item) return MessageValue::Variant{"none", MessageValue::Record{ValueType("none"), {}}, std::move(enum_type)};
  MessageValue::Record some{ValueType("some", {inner_type}), {}};
  some.props.emplace("value", build(*item));
  return MessageValue::Variant{"some", std::move(some), std::move(enum_type)};
}

template <class T, class E, class BuildOk, class BuildErr>
MessageValue result_to_message_value(const ResultValue<T, E>& result, const ValueType& ok_type,
                                     const ValueType& err_type, BuildOk&& build_ok, BuildErr&& build_err) {
  ValueType enum_type("result", {ok_type, err_type});
  if (result.is_ok()) {
    MessageValue::Record some{ValueType("some", {ok_type}), {}};
    some.props.emplace("value", build_ok(result.ok_value()));
    return MessageValue::Variant{"ok", std::move(some), std::move(enum_type)};
  }
  MessageValue::Record some{ValueType("some", {err_type}), {}};
  some.props.emplace("value", build_err(result.err_value()));
  return MessageValue::Variant{"err", std::move(some), std::move(enum_type)};
}

}  // namespace gameplay_sim::messages::zel
