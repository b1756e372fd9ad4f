// Type descriptors, parameter binding, schema instantiation and registry building.
#include <gtest/gtest.h>

#include "gameplay_sim/messages/value_type.hpp"
#include "test_family.hpp"

namespace {

using namespace gameplay_sim::messages;
using test_family::T;

// Covers the type layer that message decoding rests on. Parameter names are bound to argument
// types, substitution carries those bindings into descriptors, and instantiation applies them to
// the properties and payloads of generic records and enum variants. Registry maps are then built
// from lists of records, enums and variants, and a decoding context is made from text plus a
// registry. The death tests pin the messages printed when a caller passes too few arguments or
// names a record that is absent.
TEST(ValueTypeTest, SubstituteReplacesParametersAtAnyDepth) {
  const ValueType::ParamMap map = value_type::bind_params({"t"}, {T("option", {T("str")})});
  // The parameter sits one level down inside the list, and its replacement is itself nested:
  // list(t) becomes list(option(str)).
  EXPECT_EQ(ValueType::substitute(T("list", {T("t")}), map), T("list", {T("option", {T("str")})}));
  // A descriptor that names no parameter comes back equal.
  const ValueType plain = T("result", {T("list", {T("int")}), T("err")});
  EXPECT_EQ(ValueType::substitute(plain, map), plain);
  // Arguments written on a parameter reference are dropped; the bound type is not substituted again.
  const ValueType::ParamMap self = value_type::bind_params({"t"}, {T("list", {T("t")})});
  // The binding t -> list(t) mentions its own parameter. A second pass over the result would give
  // list(list(t)) and never settle, so one pass is the rule.
  EXPECT_EQ(ValueType::substitute(T("t", {T("int")}), self), T("list", {T("t")}));
  EXPECT_EQ(ValueType::substitute_list({T("t"), T("int")}, map),
            (std::vector<ValueType>{T("option", {T("str")}), T("int")}));
}

TEST(ValueTypeTest, BindParamsIgnoresExtraArgumentsAndKeepsLaterDuplicate) {
  // Two names meet three arguments: t is bound to int, then rebound to str, and bool has no name
  // to go with.
  const auto map = value_type::bind_params({"t", "t"}, {T("int"), T("str"), T("bool")});
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("t"), T("str"));
}

TEST(ValueTypeTest, InstantiateRecordsAndVariants) {
  const auto records = value_type::record_map(value_type::builtin_records());
  // The second argument, int, has no effect on the result: the single property takes the list(str)
  // given first.
  const RecordType some = RecordType::instantiate(records.at("some"), {T("list", {T("str")}), T("int")});
  EXPECT_TRUE(some.params.empty());
  ASSERT_EQ(some.props.size(), 1u);
  EXPECT_EQ(some.props[0], (Property{"value", T("list", {T("str")})}));

  const auto variants = value_type::variant_map(value_type::builtin_variants());
  const VariantRecord opt_some =
      VariantRecord::instantiate(variants.at("option").at("some"), {T("option", {T("int")})});
  // Payload and props are both substituted, so they must agree on option(int).
  EXPECT_EQ(opt_some.payload, T("some", {T("option", {T("int")})}));
  EXPECT_EQ(opt_some.props, (PropertyList{{"value", T("option", {T("int")})}}));
  // Here "err" is an argument type as well as the variant's name. The value takes the second
  // argument, not str.
  const VariantRecord err = VariantRecord::instantiate(variants.at("result").at("err"), {T("str"), T("err")});
  EXPECT_EQ(err.payload, T("some", {T("err")}));
  EXPECT_EQ(err.props, (PropertyList{{"value", T("err")}}));
}

TEST(ValueTypeTest, BuiltinVariantEntries) {
  const auto variants = value_type::variant_map(value_type::builtin_variants());
  ASSERT_EQ(variants.size(), 2u);
  const auto& none = variants.at("option").at("none");
  EXPECT_EQ(none.payload, T("none"));
  // The variant keeps its enum's parameter even though its payload uses none.
  EXPECT_EQ(none.params, std::vector<std::string>{"t"});
  EXPECT_TRUE(none.props.empty());
  const auto& ok = variants.at("result").at("ok");
  // The payload passes the enum's own t on to the record "some".
  EXPECT_EQ(ok.payload, T("some", {T("t")}));
  EXPECT_EQ(ok.params, (std::vector<std::string>{"t", "e"}));
  EXPECT_EQ(ok.props, (PropertyList{{"value", T("t")}}));
  EXPECT_EQ(variants.at("result").at("err").props, (PropertyList{{"value", T("e")}}));
}

TEST(ValueTypeTest, LaterRegistryEntryReplacesEarlier) {
  const auto map = value_type::record_map({RecordType{"level", {}, {{"a", T("int")}}},
                                           RecordType{"level", {}, {{"b", T("str")}}}});
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("level").props, (PropertyList{{"b", T("str")}}));
}

TEST(ValueTypeTest, TextThatIsNotJsonLeavesContextWithoutJson) {
  // One complete JSON value followed by other characters is refused; trailing whitespace is
  // accepted.
  EXPECT_FALSE(test_family::context("{\"id\":1} x", T("secret")).json.has_value());
  EXPECT_TRUE(test_family::context("{\"id\":1} \r\n\t", T("secret")).json.has_value());
}

using ValueTypeDeathTest = ::testing::Test;

TEST_F(ValueTypeDeathTest, TooFewTypeArgumentsStop) {
  const auto records = value_type::record_map(value_type::builtin_records());
  EXPECT_DEATH(RecordType::instantiate(records.at("some"), {}), "not enough type arguments");
  const auto variants = value_type::variant_map(value_type::builtin_variants());
  // The value of "ok" uses just t, yet arguments for both t and e are required.
  EXPECT_DEATH(VariantRecord::instantiate(variants.at("result").at("ok"), {T("int")}), "not enough type arguments");
}

TEST_F(ValueTypeDeathTest, PayloadNamingNoRecordStops) {
  // The record map passed below is empty, so the payload name cannot be found.
  const EnumType e{"broken", {}, {{"x", T("missing")}}};
  EXPECT_DEATH(value_type::variant_records(e, {}), "variant payload is not a record");
}

}  // namespace
