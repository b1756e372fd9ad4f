// Schema entries of the level message family.
#include "gameplay_sim/level/messages/value_type.hpp"

#include <vector>

namespace gameplay_sim::level::messages::value_type {

namespace {

namespace vt = gameplay_sim::messages::value_type;
using gameplay_sim::messages::EnumType;
using gameplay_sim::messages::RecordType;
using gameplay_sim::messages::VariantRecord;

ValueType t(const char* name) { return ValueType(name); }
// The element type is the single argument of "list": list_of("vector-2d") describes a list whose
// elements are vector-2d records.
ValueType list_of(const char* name) { return ValueType("list", {ValueType(name)}); }

std::vector<RecordType> record_entries() {
  std::vector<RecordType> records = {
      {"f1", {}, {{"value", t("int")}}},
      {"a1", {}, {{"value", t("int")}}},
      {"vector-2d", {}, {{"x", t("f1")}, {"y", t("f1")}}},
      {"iso-2d", {}, {{"t", t("vector-2d")}, {"r", t("a1")}}},
      {"box-size", {}, {{"hw", t("f1")}, {"hh", t("f1")}}},
      {"box-platform", {}, {{"iso", t("iso-2d")}, {"size", t("box-size")}}},
      {"segment-indices", {}, {{"a", t("int")}, {"b", t("int")}}},
      {"platform",
       {},
       {{"points", list_of("vector-2d")},
        {"indices", list_of("segment-indices")},
        {"visual-shape", list_of("vector-2d")}}},
      {"level", {}, {{"id", t("str")}, {"name", t("str")}, {"rocket", t("iso-2d")}, {"items", list_of("level-item")}}},
  };
  // The shared built-in records join the family's own, so one map answers for both.
  for (RecordType& r : vt::builtin_records()) records.push_back(std::move(r));
  return records;
}

// Each case pairs a name with its payload type. A new case also needs a branch in
// decode_level_item, or reading such an item stops the program.
EnumType level_item_enum() {
  return EnumType{"level-item",
                  {},
                  {{"box-platform", t("box-platform")},
                   {"platform", t("platform")},
                   {"crystal", t("vector-2d")},
                   {"trap", t("vector-2d")},
                   {"level-exit", t("vector-2d")}}};
}

}  // namespace

RecordMap record_registry() { return vt::record_map(record_entries()); }

EnumMap enum_registry() {
  std::vector<EnumType> enums = {level_item_enum()};
  for (EnumType& e : vt::builtin_enums()) enums.push_back(std::move(e));
  return vt::enum_map(std::move(enums));
}

// Derives the variants from the same enum and records that the other two maps use, so a case added
// to level_item_enum reaches the enum map and the variant map together.
VariantMap variant_registry() {
  std::vector<VariantRecord> entries = vt::variant_records(level_item_enum(), record_registry());
  for (VariantRecord& v : vt::builtin_variants()) entries.push_back(std::move(v));
  return vt::variant_map(std::move(entries));
}

// Nothing is cached: one call builds the record map twice, once for itself and once inside
// variant_registry. Keep the result if it is needed repeatedly.
TypeRegistry registry() { return TypeRegistry{record_registry(), enum_registry(), variant_registry()}; }

ValueType root_type() { return ValueType("level"); }

DecodeContext context_from_text(std::string_view text) {
  return DecodeContext::from_text(text, root_type(), registry());
}

}  // namespace gameplay_sim::level::messages::value_type
