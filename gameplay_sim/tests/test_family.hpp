// A small message family for the framework's tests, shaped like the server and settings schemas:
// plain records, a generic record, an option-typed property and an enum with an empty payload.
#pragma once

#include <string_view>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/value_type.hpp"

namespace test_family {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::EnumType;
using gameplay_sim::messages::RecordType;
using gameplay_sim::messages::TypeRegistry;
using gameplay_sim::messages::ValueType;
using gameplay_sim::messages::VariantRecord;

// Supplies short constructors for type descriptors, a registry and a ready decoding context to the
// tests. The registry joins the family's own records and enums with the built-in ones, then
// derives the variants by resolving each enum's payloads against the finished record map.
// context() builds a fresh registry on each call, so tests share no state through it.
inline ValueType T(const char* name) { return ValueType(name); }
inline ValueType T(const char* name, std::vector<ValueType> params) { return ValueType(name, std::move(params)); }

inline TypeRegistry registry() {
  namespace vt = gameplay_sim::messages::value_type;
  std::vector<RecordType> records = {
      {"secret", {}, {{"id", T("str")}, {"password", T("str")}}},
      {"solution", {}, {{"level", T("str")}, {"norm-script", T("str")}, {"tick-count", T("int")}}},
      {"authed", {"t"}, {{"token", T("str")}, {"request", T("t")}}},
      {"user-rank",
       {},
       {{"user", T("str")}, {"tick-count", T("int")}, {"solution", T("option", {T("str")})}, {"rank", T("int")}}},
      {"scores", {}, {{"best", T("float")}, {"flags", T("list", {T("bool")})}}},
  };
  // Built-ins must be in the list before the map is made: the payloads of "err" below name "none"
  // and "some".
  for (auto& r : vt::builtin_records()) records.push_back(std::move(r));
  std::vector<EnumType> enums = {
      {"err", {}, {{"unauthorized", T("none")}, {"message", T("some", {T("str")})}}},
  };
  for (auto& e : vt::builtin_enums()) enums.push_back(std::move(e));
  auto record_map = vt::record_map(records);
  std::vector<VariantRecord> variants;
  for (const auto& e : enums) {
    // Runs before the enums are moved away in the return statement, because it still reads them.
    for (auto& v : vt::variant_records(e, record_map)) variants.push_back(std::move(v));
  }
  // record_map is given up here, after its last lookup.
  return TypeRegistry{std::move(record_map), vt::enum_map(std::move(enums)), vt::variant_map(std::move(variants))};
}

inline DecodeContext context(std::string_view text, ValueType root) {
  return DecodeContext::from_text(text, std::move(root), registry());
}

}  // namespace test_family
