// JSON side of the message framework: the strict reader, decoding of JSON into message values of a
// given type, encoding of message values as compact JSON text, and validation that lists every
// place where a JSON text does not fit a type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gameplay_sim/messages/value_type.hpp"

namespace gameplay_sim::messages::json {

// Arrays and objects nest at most this deep; texts can come from the network.
inline constexpr size_t max_depth = 127;

// What one text may hold. A reader that knows its messages tightens them, so that a hostile text is
// refused while it is read, before its values take memory.
struct ReadLimits {
  size_t depth = max_depth;
  // Elements of one array, members of one object.
  size_t container_items = SIZE_MAX;
  // Every value of the text, containers included.
  size_t values = SIZE_MAX;
};

// Parses exactly one JSON value with only space, tab, line feed or carriage return around it.
// Refuses nesting, containers and value counts beyond the limits, invalid UTF-8, lone surrogates in
// escapes, and numbers outside the double range. A repeated key keeps its last value. Non-negative
// integers are held unsigned, negative ones signed, every other number as a double.
std::optional<JsonValue> parse_text(std::string_view text, const ReadLimits& limits = {});

// --- decoding -------------------------------------------------------------------------------

// The value of `type` that `json` holds, or nothing when it does not fit. Only ctx.registry is used.
std::optional<MessageValue> decode_value(const DecodeContext& ctx, const JsonValue& json, const ValueType& type);
std::optional<MessageValue> decode_list(const DecodeContext& ctx, const JsonValue& json, const ValueType& type);
// For option<T> with T not an option: null is none, anything else the bare T.
std::optional<MessageValue> decode_option(const DecodeContext& ctx, const JsonValue& json, const ValueType& type);
std::optional<MessageValue> decode_record(const DecodeContext& ctx, const JsonValue& json, const ValueType& type);
// An object whose "_t" names the variant, with the payload's properties beside it.
std::optional<MessageValue> decode_variant(const DecodeContext& ctx, const JsonValue& json, const ValueType& type);

// --- encoding -------------------------------------------------------------------------------

// Compact JSON text of the value: object keys in ascending byte order, floats in shortest
// round-trip form, NaN and the infinities as the strings "nan", "+inf" and "-inf".
std::string encode_value(const MessageValue& value);
JsonValue encode_record(const MessageValue::Record& record);
// The JSON tree that encode_value writes.
JsonValue to_json_tree(const MessageValue& value);
// Writes a tree as compact text.
std::string write_text(const JsonValue& json);

// --- validation -----------------------------------------------------------------------------

using Path = std::vector<std::string>;

// The errors found, in walk order; nothing when the JSON fits the context's root type.
std::optional<std::vector<std::string>> validate(const DecodeContext& ctx);
void validate_value(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                    std::vector<std::string>& errors);
void validate_record(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                     std::vector<std::string>& errors);
void validate_variant(const DecodeContext& ctx, Path& path, const JsonValue& json, const ValueType& type,
                      std::vector<std::string>& errors);
// "a.0.b: message", or the message alone for the empty path.
std::string error_text(const Path& path, std::string_view message);

}  // namespace gameplay_sim::messages::json
