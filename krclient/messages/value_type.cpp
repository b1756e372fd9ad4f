// Schema entries of the server message family, in declaration order.
#include "krclient/messages/value_type.hpp"

#include <vector>

#include "gameplay_sim/messages/encoders/json.hpp"

namespace krclient::messages::value_type {

namespace {

namespace vt = gameplay_sim::messages::value_type;
using gameplay_sim::messages::EnumType;
using gameplay_sim::messages::RecordType;
using gameplay_sim::messages::VariantRecord;

// Declares the records and enums of the server messages and assembles them into the registry a
// decode works with. The records and the err enum are written as tables; the variant records are
// then derived by combining each enum with the record map. context_from_text joins a fresh
// registry with the parsed text and the root type the caller expects. The names in the tables are
// the JSON keys, and the readers in zel.cpp look properties up by the same strings.
ValueType t(const char* name) { return ValueType(name); }
ValueType t(const char* name, std::vector<ValueType> args) { return ValueType(name, std::move(args)); }

std::vector<RecordType> record_entries() {
  const ValueType option_str = t("option", {t("str")});
  return {
      {"secret", {}, {{"id", t("str")}, {"password", t("str")}}},
      // The parameter is "r": the request it carries.
      {"authed", {"r"}, {{"token", t("str")}, {"request", t("r")}}},
      {"solution", {}, {{"level", t("str")}, {"norm-script", t("str")}, {"tick-count", t("int")}}},
      {"solution-submit-result", {}, {{"new-pb", t("bool")}, {"new-rank", t("bool")}, {"rank", t("int")}}},
      {"leaderboard-args", {}, {{"level", t("str")}, {"limit", t("int")}, {"skip", t("int")}}},
      {"rank", {}, {{"tick-count", t("int")}, {"rank", t("int")}, {"solution", option_str}}},
      {"user-rank", {}, {{"user", t("str")}, {"tick-count", t("int")}, {"rank", t("int")}, {"solution", option_str}}},
      {"level-rank", {}, {{"level", t("str")}, {"tick-count", t("int")}, {"rank", t("int")}, {"solution", option_str}}},
      {"rank-args", {}, {{"level", t("str")}, {"user", t("str")}}},
      {"user-rank-overview",
       {},
       {{"user-rank", t("rank")}, {"above", t("list", {t("user-rank")})}, {"below", t("list", {t("user-rank")})}}},
      {"none", {}, {}},
      {"some", {"t"}, {{"value", t("t")}}},
  };
}

// The payload records decide the JSON: none has no fields, so {"_t":"unauthorized"} stands alone,
// while some<str> adds a "value" string to a message.
EnumType err_enum() { return EnumType{"err", {}, {{"unauthorized", t("none")}, {"message", t("some", {t("str")})}}}; }

}  // namespace

RecordMap records() { return vt::record_map(record_entries()); }

EnumMap enums() {
  // option and result are the framework's built-in enums.
  std::vector<EnumType> entries = {err_enum()};
  for (EnumType& e : vt::builtin_enums()) entries.push_back(std::move(e));
  return vt::enum_map(std::move(entries));
}

VariantMap variant_records() {
  // The payload types of the enums are looked up among the records, so the record map has to exist
  // first.
  const RecordMap record_map = records();
  std::vector<VariantRecord> entries;
  // Covers the built-in enums as well as err, since enums() returns them together.
  for (const auto& [name, enum_type] : enums()) {
    for (VariantRecord& v : vt::variant_records(enum_type, record_map)) entries.push_back(std::move(v));
  }
  return vt::variant_map(std::move(entries));
}

TypeRegistry registry() { return TypeRegistry{records(), enums(), variant_records()}; }

DecodeContext context_from_text(std::string_view text, ValueType root) {
  // The order is depth, items per list, then values in the whole text.
  const gameplay_sim::messages::json::ReadLimits limits{max_reply_depth, max_reply_list_items, max_reply_values};
  return DecodeContext{std::move(root), gameplay_sim::messages::json::parse_text(text, limits), registry()};
}

}  // namespace krclient::messages::value_type
