// Type descriptors, parameter substitution, schema instantiation and registry building.
#include "gameplay_sim/messages/value_type.hpp"

#include "gameplay_sim/messages/encoders/json.hpp"
#include "platform/fatal.hpp"

namespace gameplay_sim::messages {

// A name found in the map wins at any depth, so a type that shares its name with a bound parameter
// is replaced too. With t bound to int, list<option<t>> keeps list and option, reaches t through
// substitute_list and comes back as list<option<int>>.
ValueType ValueType::substitute(const ValueType& descriptor, const ParamMap& map) {
  if (!map.empty()) {
    auto it = map.find(descriptor.name);
    if (it != map.end()) {
      // Arguments written on a parameter reference are dropped, and the bound type is not
      // substituted again.
      return it->second;
    }
  }
  return ValueType(descriptor.name, substitute_list(descriptor.params, map));
}

std::vector<ValueType> ValueType::substitute_list(const std::vector<ValueType>& descriptors,
                                                  const ParamMap& map) {
  std::vector<ValueType> out;
  out.reserve(descriptors.size());
  for (const ValueType& d : descriptors) out.push_back(substitute(d, map));
  return out;
}

// The reference points into this descriptor's own params, so it must not outlive the descriptor or
// a change to it.
const ValueType& ValueType::first_param() const {
  if (params.empty()) platform::fatal("missing type parameter");
  return params.front();
}

// The descriptor counts as well as the items: an empty list<int> and an empty list<str> are not
// equal.
bool MessageValue::List::operator==(const List& o) const {
  return values == o.values && descriptor == o.descriptor;
}

bool MessageValue::Record::operator==(const Record& o) const {
  return descriptor == o.descriptor && props == o.props;
}

// The pointer refers to the stored entry, so it holds only while the record lives and that entry
// stays in props.
const MessageValue* MessageValue::Record::find(std::string_view name) const {
  auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}

bool MessageValue::Variant::operator==(const Variant& o) const {
  return name == o.name && record == o.record && enum_type == o.enum_type;
}

// Compares the held alternative first, so Int 1 and Float 1.0 differ. Lists, records and variants
// recurse back into this operator through their parts. A value containing NaN is not equal even to
// itself.
bool MessageValue::operator==(const MessageValue& o) const { return kind == o.kind; }

PropertyList RecordType::substitute_props(const PropertyList& props, const ValueType::ParamMap& map) {
  PropertyList out;
  out.reserve(props.size());
  for (const Property& p : props) out.push_back({p.name, ValueType::substitute(p.type, map)});
  return out;
}

// The arguments may themselves name an outer type's parameters: instantiating some with {e} turns
// value: t into value: e, which variant_records relies on.
RecordType RecordType::instantiate(const RecordType& schema, const std::vector<ValueType>& args) {
  const ValueType::ParamMap map = value_type::bind_params(schema.params, args);
  return RecordType{schema.name, {}, substitute_props(schema.props, map)};
}

// Here params are the enum's, not the payload record's, and one map serves both payload and props.
// For err of result<int, str>, e is bound to str, so some<e> becomes some<str> and value: e
// becomes value: str.
VariantRecord VariantRecord::instantiate(const VariantRecord& entry, const std::vector<ValueType>& args) {
  const ValueType::ParamMap map = value_type::bind_params(entry.params, args);
  return VariantRecord{entry.enum_name, entry.variant_name, ValueType::substitute(entry.payload, map), {},
                       RecordType::substitute_props(entry.props, map)};
}

// A parse failure is not reported here; decode_context tests json first and returns nothing when
// it is empty.
DecodeContext DecodeContext::from_text(std::string_view text, ValueType root, TypeRegistry registry) {
  return DecodeContext{std::move(root), json::parse_text(text), std::move(registry)};
}

namespace value_type {

ValueType::ParamMap bind_params(const std::vector<std::string>& names, const std::vector<ValueType>& args) {
  // This check keeps args[i] in range below. Names {t, e} with {int, str, bool} bind t to int and
  // e to str.
  if (args.size() < names.size()) platform::fatal("not enough type arguments");
  ValueType::ParamMap map;
  for (size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], args[i]);
  return map;
}

namespace {
// Keys each schema by its name; a later schema of the same name replaces an earlier one.
template <typename Map, typename Schema>
Map keyed_by_name(std::vector<Schema> entries) {
  Map map;
  for (Schema& e : entries) {
    // The key needs its own copy, because moving the entry takes its name along.
    std::string key = e.name;
    map.insert_or_assign(std::move(key), std::move(e));
  }
  return map;
}
}  // namespace

RecordMap record_map(std::vector<RecordType> entries) { return keyed_by_name<RecordMap>(std::move(entries)); }

EnumMap enum_map(std::vector<EnumType> entries) { return keyed_by_name<EnumMap>(std::move(entries)); }

VariantMap variant_map(std::vector<VariantRecord> entries) {
  VariantMap map;
  for (VariantRecord& v : entries) {
    // Creates the inner map at an enum's first variant. Equal variant names in different enums
    // stay apart, and replacement happens only within one enum.
    auto& of_enum = map[v.enum_name];
    std::string key = v.variant_name;
    of_enum.insert_or_assign(std::move(key), std::move(v));
  }
  return map;
}

std::vector<VariantRecord> variant_records(const EnumType& enum_type, const RecordMap& records) {
  std::vector<VariantRecord> out;
  out.reserve(enum_type.variants.size());
  for (const EnumVariant& v : enum_type.variants) {
    // Looks up by the payload's name alone; its arguments matter only in the instantiation below.
    auto it = records.find(v.payload.name);
    if (it == records.end()) platform::fatal("variant payload is not a record");
    // The payload record's properties, written in the enum's own parameters (value: e for some<e>).
    PropertyList props = RecordType::instantiate(it->second, v.payload.params).props;
    // Stores the enum's params so that VariantRecord::instantiate can later bind the enum's
    // arguments by position.
    out.push_back(VariantRecord{enum_type.name, v.name, v.payload, enum_type.params, std::move(props)});
  }
  return out;
}

std::vector<RecordType> builtin_records() {
  return {
      RecordType{"none", {}, {}},
      RecordType{"some", {"t"}, {{"value", ValueType("t")}}},
  };
}

// Both cases of result reuse the record some, just as result_to_message_value builds them. The
// names here must match the strings that the readers and builders in zel.hpp compare and write.
std::vector<EnumType> builtin_enums() {
  return {
      EnumType{"option",
               {"t"},
               {{"none", ValueType("none")}, {"some", ValueType("some", {ValueType("t")})}}},
      EnumType{"result",
               {"t", "e"},
               {{"ok", ValueType("some", {ValueType("t")})}, {"err", ValueType("some", {ValueType("e")})}}},
  };
}

std::vector<VariantRecord> builtin_variants() {
  const RecordMap records = record_map(builtin_records());
  std::vector<VariantRecord> out;
  for (const EnumType& e : builtin_enums()) {
    for (VariantRecord& v : variant_records(e, records)) out.push_back(std::move(v));
  }
  return out;
}

// Gives false for result, none and some, although the builtin lists supply schemas for them.
bool is_builtin_name(std::string_view name) {
  return name == "bool" || name == "int" || name == "float" || name == "str" || name == "list" ||
         name == "option";
}

}  // namespace value_type

}  // namespace gameplay_sim::messages
