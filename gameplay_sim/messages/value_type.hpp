// The typed message framework's core: type descriptors, generic message values, record and enum
// schemas, the registry of one message family, and the context a decoding or validation runs in.
// Every JSON text of the game (levels, stored settings, server messages) passes through these types;
// each message family only brings its own schema entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace gameplay_sim::messages {

// The parsed JSON tree. Its objects are std::maps, so keys are kept in ascending byte order.
using JsonValue = nlohmann::json;

// A type descriptor such as list<user-rank> or result<str, err>.
struct ValueType {
  std::string name;
  std::vector<ValueType> params;

  ValueType() = default;
  explicit ValueType(std::string name_, std::vector<ValueType> params_ = {})
      : name(std::move(name_)), params(std::move(params_)) {}

  bool operator==(const ValueType&) const = default;

  // Type parameter name -> the argument bound to it.
  using ParamMap = std::map<std::string, ValueType, std::less<>>;

  static ValueType substitute(const ValueType& descriptor, const ParamMap& map);
  static std::vector<ValueType> substitute_list(const std::vector<ValueType>& descriptors,
                                                const ParamMap& map);

  // The single argument of "list" or "option"; stops the program when it is missing.
  const ValueType& first_param() const;
};

// A generic message value; owns all of its parts.
struct MessageValue {
  struct Str {
    std::string text;
    bool operator==(const Str&) const = default;
  };
  struct Int {
    int64_t value = 0;
    bool operator==(const Int&) const = default;
  };
  // NaN and both infinities are valid values.
  struct Float {
    double value = 0.0;
    bool operator==(const Float&) const = default;
  };
  struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
  };
  struct List {
    std::vector<MessageValue> values;
    // The list's own descriptor list<T>, not the item type.
    ValueType descriptor;
    bool operator==(const List&) const;
  };
  struct Record {
    // The record's descriptor with the type arguments of this use, as in some<str>.
    ValueType descriptor;
    // Looked up by name only; nothing depends on its order.
    std::map<std::string, MessageValue, std::less<>> props;
    bool operator==(const Record&) const;

    // The property of that name, or nullptr.
    const MessageValue* find(std::string_view name) const;
  };
  struct Variant {
    std::string name;
    Record record;
    // The enum's descriptor with its type arguments, as in option<str>.
    ValueType enum_type;
    bool operator==(const Variant&) const;
  };

  std::variant<Str, Int, Float, Bool, List, Record, Variant> kind;

  MessageValue(Str v) : kind(std::move(v)) {}
  MessageValue(Int v) : kind(v) {}
  MessageValue(Float v) : kind(v) {}
  MessageValue(Bool v) : kind(v) {}
  MessageValue(List v) : kind(std::move(v)) {}
  MessageValue(Record v) : kind(std::move(v)) {}
  MessageValue(Variant v) : kind(std::move(v)) {}

  bool operator==(const MessageValue&) const;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
};

struct Property {
  std::string name;
  ValueType type;
  bool operator==(const Property&) const = default;
};
using PropertyList = std::vector<Property>;

// The schema of a record; property types may name the record's type parameters.
struct RecordType {
  std::string name;
  std::vector<std::string> params;
  PropertyList props;

  static PropertyList substitute_props(const PropertyList& props, const ValueType::ParamMap& map);
  // The schema for one use with these type arguments; the result has no parameters.
  static RecordType instantiate(const RecordType& schema, const std::vector<ValueType>& args);
};

struct EnumVariant {
  std::string name;
  // A record descriptor written in the enum's parameters, as some<t>.
  ValueType payload;
};

struct EnumType {
  std::string name;
  std::vector<std::string> params;
  std::vector<EnumVariant> variants;
};

// One variant of one enum, ready for decoding and validation.
struct VariantRecord {
  std::string enum_name;
  std::string variant_name;
  ValueType payload;
  std::vector<std::string> params;
  PropertyList props;

  static VariantRecord instantiate(const VariantRecord& entry, const std::vector<ValueType>& args);
};

using RecordMap = std::map<std::string, RecordType, std::less<>>;
using EnumMap = std::map<std::string, EnumType, std::less<>>;
using VariantMap = std::map<std::string, std::map<std::string, VariantRecord, std::less<>>, std::less<>>;

// The schemas of one message family. Built afresh for every context and never changed afterwards.
struct TypeRegistry {
  RecordMap records;
  EnumMap enums;
  VariantMap variants;
};

// What one decoding or validation runs against.
struct DecodeContext {
  ValueType root;
  // Absent when the text is not JSON.
  std::optional<JsonValue> json;
  TypeRegistry registry;

  // Never fails: a text that does not parse leaves `json` empty.
  static DecodeContext from_text(std::string_view text, ValueType root, TypeRegistry registry);
};

namespace value_type {

// Binds names to arguments by position; extra arguments are ignored, too few stop the program.
ValueType::ParamMap bind_params(const std::vector<std::string>& names, const std::vector<ValueType>& args);

// Registries are filled from fixed entry lists; a later entry with a name already present replaces
// the earlier one.
RecordMap record_map(std::vector<RecordType> entries);
EnumMap enum_map(std::vector<EnumType> entries);
VariantMap variant_map(std::vector<VariantRecord> entries);

// The VariantRecord entries of an enum, one per variant in order, each carrying its payload
// record's properties written in the enum's parameters. A payload naming no record stops the program.
std::vector<VariantRecord> variant_records(const EnumType& enum_type, const RecordMap& records);

// The schemas every family holds besides its own: records none and some<t>, enums option<t> and
// result<t, e>.
std::vector<RecordType> builtin_records();
std::vector<EnumType> builtin_enums();
std::vector<VariantRecord> builtin_variants();

// True for "bool", "int", "float", "str", "list" and "option" (exact, case included).
bool is_builtin_name(std::string_view name);

}  // namespace value_type

}  // namespace gameplay_sim::messages
