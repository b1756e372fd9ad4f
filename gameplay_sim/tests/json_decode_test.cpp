// Decoding JSON into message values of a given type: the integer and float rules, options and
// options of options, records, variants, lists, and the programming errors that stop the program.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "test_family.hpp"

namespace {

using namespace gameplay_sim::messages;
using test_family::T;

// Text that is not JSON and JSON that does not fit the type both come back as nothing, so a
// refusal case below tests a decoding rule only if its text parses.
std::optional<MessageValue> decode(std::string_view text, const ValueType& type) {
  const DecodeContext ctx = test_family::context(text, type);
  if (!ctx.json) return std::nullopt;
  return json::decode_value(ctx, *ctx.json, ctx.root);
}

// The variant holds an empty `none` record, while its enum type is the whole option type with its
// parameters.
MessageValue none_of(const ValueType& option_type) {
  return MessageValue::Variant{"none", MessageValue::Record{T("none"), {}}, option_type};
}

// The `some` record takes over the option's parameters: for an `option` of `int` it is `some` of
// `int`, with the payload under "value".
MessageValue some_of(const ValueType& option_type, MessageValue inner) {
  MessageValue::Record rec{T("some", option_type.params), {}};
  rec.props.emplace("value", std::move(inner));
  return MessageValue::Variant{"some", std::move(rec), option_type};
}

// The value counts, not the spelling: a whole number may carry a zero fraction or an exponent, and
// one outside the 64-bit range is held at the nearer limit.
TEST(JsonDecodeTest, IntRule) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Both limits are tried as integer and as float text. 18446744073709551615 fits only an unsigned
  // 64-bit integer and 9223372036854775808.0 is one above the largest int64_t, so both give kMax;
  // -9223372036854775808.0 is exactly kMin.
  const std::pair<const char*, int64_t> accepted[] = {
      {"3", 3},
      {"3.0", 3},
      {"-0.0", 0},
      {"1e3", 1000},
      {"-7", -7},
      {"1e300", kMax},
      {"-1e300", kMin},
      {"18446744073709551615", kMax},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808.0", kMax},
      {"-9223372036854775808.0", kMin},
  };
  for (const auto& [text, expected] : accepted) {
    auto v = decode(text, T("int"));
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, MessageValue(MessageValue::Int{expected})) << text;
  }
  // A fraction is refused rather than rounded, so -0.5 does not become 0. A quoted number or a
  // one-element list is not unwrapped.
  for (const char* text : {"2.5", "-0.5", "\"3\"", "true", "null", "[3]", "{}"}) {
    EXPECT_FALSE(decode(text, T("int")).has_value()) << text;
  }
}

TEST(JsonDecodeTest, FloatRule) {
  // An integer is accepted and takes the nearest double: 2^64 - 1 has no exact double, so
  // 18446744073709551615 reads as 18446744073709551616.0.
  const std::pair<const char*, double> accepted[] = {
      {"7", 7.0},
      {"-7", -7.0},
      {"0.5", 0.5},
      {"18446744073709551615", 18446744073709551616.0},
      {"\"+inf\"", std::numeric_limits<double>::infinity()},
      {"\"-inf\"", -std::numeric_limits<double>::infinity()},
  };
  for (const auto& [text, expected] : accepted) {
    auto v = decode(text, T("float"));
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(v->get_if<MessageValue::Float>()->value, expected) << text;
  }
  auto nan = decode("\"nan\"", T("float"));
  ASSERT_TRUE(nan.has_value());
  // A NaN compares unequal to itself, so the bit pattern is compared, which also fixes its sign
  // and payload.
  EXPECT_EQ(std::bit_cast<uint64_t>(nan->get_if<MessageValue::Float>()->value), 0x7FF8000000000000u);
  // The special strings must match exactly, including their case and the sign of an infinity, and
  // a number in quotes is not a float.
  for (const char* text : {"\"inf\"", "\"NaN\"", "\"Infinity\"", "\"1.5\"", "null", "false"}) {
    EXPECT_FALSE(decode(text, T("float")).has_value()) << text;
  }
}

TEST(JsonDecodeTest, ScalarKindsMustMatch) {
  EXPECT_EQ(*decode("\"x\"", T("str")), MessageValue(MessageValue::Str{"x"}));
  EXPECT_EQ(*decode("true", T("bool")), MessageValue(MessageValue::Bool{true}));
  // Nothing is converted between kinds: 1 is not true, and null is not an empty string.
  EXPECT_FALSE(decode("5", T("str")).has_value());
  EXPECT_FALSE(decode("1", T("bool")).has_value());
  EXPECT_FALSE(decode("null", T("str")).has_value());
}

// Null gives the empty option and other JSON is read directly as the parameter type. A payload
// that does not fit refuses the whole option, so 5 for an `option` of `str` does not turn into
// none.
TEST(JsonDecodeTest, PlainOption) {
  const ValueType opt = T("option", {T("str")});
  EXPECT_EQ(*decode("null", opt), none_of(opt));
  EXPECT_EQ(*decode("\"x\"", opt), some_of(opt, MessageValue::Str{"x"}));
  EXPECT_FALSE(decode("5", opt).has_value());
  // A plain option never takes the tagged form.
  EXPECT_FALSE(decode(R"({"_t":"some","value":"x"})", opt).has_value());
}

// A bare null could mean an empty outer option or a full one holding an empty inner one, so the
// outer level needs a tag. The inner option keeps the plain form, as the null and the 5 under
// "value" show.
TEST(JsonDecodeTest, OptionOfOptionTakesTheTaggedForm) {
  const ValueType inner = T("option", {T("int")});
  const ValueType opt = T("option", {inner});
  EXPECT_FALSE(decode("null", opt).has_value());
  EXPECT_FALSE(decode("5", opt).has_value());
  EXPECT_EQ(*decode(R"({"_t":"none"})", opt), none_of(opt));
  EXPECT_EQ(*decode(R"({"_t":"some","value":null})", opt), some_of(opt, none_of(inner)));
  EXPECT_EQ(*decode(R"({"_t":"some","value":5})", opt), some_of(opt, some_of(inner, MessageValue::Int{5})));
  EXPECT_FALSE(decode(R"({"_t":"some"})", opt).has_value());
  EXPECT_FALSE(decode(R"({"_t":"maybe","value":5})", opt).has_value());
}

TEST(JsonDecodeTest, RecordNeedsEveryPropertyAndIgnoresOthers) {
  // "extra" is dropped, which leaves four properties, and 845.0 passes the integer rule as 845.
  auto v = decode(R"({"user":"p1","tick-count":845.0,"solution":null,"rank":1,"extra":[1]})", T("user-rank"));
  ASSERT_TRUE(v.has_value());
  const auto* rec = v->get_if<MessageValue::Record>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->descriptor, T("user-rank"));
  EXPECT_EQ(rec->props.size(), 4u);
  EXPECT_EQ(*rec->find("tick-count"), MessageValue(MessageValue::Int{845}));
  // The null is stored as a none value under its key, so looking the property up still finds it.
  EXPECT_EQ(*rec->find("solution"), none_of(T("option", {T("str")})));
  // An option-typed property must still be present.
  EXPECT_FALSE(decode(R"({"user":"p1","tick-count":845,"rank":1})", T("user-rank")).has_value());
  // One property that does not fit refuses the whole record; no partly filled record comes back.
  EXPECT_FALSE(decode(R"({"user":"p1","tick-count":845.5,"solution":null,"rank":1})", T("user-rank")).has_value());
  EXPECT_FALSE(decode(R"(["p1"])", T("user-rank")).has_value());
}

TEST(JsonDecodeTest, GenericRecordKeepsRequestedDescriptor) {
  // `authed` is generic: its argument becomes the type of "request", so the outer record must keep
  // the argument and the inner one must come back as a `solution`.
  const ValueType authed = T("authed", {T("solution")});
  auto v = decode(R"({"token":"tk","request":{"level":"L","norm-script":"!a10","tick-count":10}})", authed);
  ASSERT_TRUE(v.has_value());
  const auto& rec = *v->get_if<MessageValue::Record>();
  EXPECT_EQ(rec.descriptor, authed);
  EXPECT_EQ(rec.find("request")->get_if<MessageValue::Record>()->descriptor, T("solution"));
}

TEST(JsonDecodeTest, Variants) {
  const ValueType result = T("result", {T("str"), T("err")});
  // The tag stands after the payload here, so its position must not matter. The quoted 2.0 stays
  // text because the payload type is `str`.
  auto ok = decode(R"({"value":"2.0","_t":"ok"})", result);
  ASSERT_TRUE(ok.has_value());
  const auto& var = *ok->get_if<MessageValue::Variant>();
  EXPECT_EQ(var.name, "ok");
  EXPECT_EQ(var.enum_type, result);
  // The record type has the enum's argument filled in: here the first argument of `result`, which
  // is `str`.
  EXPECT_EQ(var.record.descriptor, T("some", {T("str")}));
  EXPECT_EQ(*var.record.find("value"), MessageValue(MessageValue::Str{"2.0"}));

  auto unauthorized = decode(R"({"_t":"err","value":{"_t":"unauthorized"}})", result);
  ASSERT_TRUE(unauthorized.has_value());
  const auto& err = *unauthorized->get_if<MessageValue::Variant>()->record.find("value")->get_if<MessageValue::Variant>();
  EXPECT_EQ(err.name, "unauthorized");
  // The tag becomes the variant's name and is not kept as a property.
  EXPECT_TRUE(err.record.props.empty());

  // In order: a tag that is not a string, an unknown tag, no tag, no payload, a tag in the wrong
  // case, and two texts that are not objects.
  for (const char* text : {R"({"_t":5,"value":"x"})", R"({"_t":"maybe","value":"x"})", R"({"value":"x"})",
                           R"({"_t":"ok"})", R"({"_t":"OK","value":"x"})", R"("ok")", "null"}) {
    EXPECT_FALSE(decode(text, result).has_value()) << text;
  }
}

TEST(JsonDecodeTest, Lists) {
  const ValueType list = T("list", {T("int")});
  auto empty = decode("[]", list);
  ASSERT_TRUE(empty.has_value());
  // With no elements to show it, the element type is still kept in the list's own type.
  EXPECT_EQ(*empty, MessageValue(MessageValue::List{{}, list}));
  auto two = decode("[1,2.0]", list);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->get_if<MessageValue::List>()->values.size(), 2u);
  EXPECT_FALSE(decode("[1,2.5]", list).has_value());
  EXPECT_FALSE(decode("null", list).has_value());
  EXPECT_FALSE(decode("{}", list).has_value());
}

// An unknown type name stops the program when the JSON is an object, as ProgrammingErrorsStop
// shows with {}. These texts are not objects and just give nothing.
TEST(JsonDecodeTest, UnknownTypeNameWithNonObjectGivesNothing) {
  EXPECT_FALSE(decode("\"x\"", T("no-such-type")).has_value());
  EXPECT_FALSE(decode("null", T("no-such-type")).has_value());
}

TEST(JsonDecodeTest, NameThatIsBothRecordAndEnumResolvesAsRecord) {
  DecodeContext ctx = test_family::context(R"({"_t":"unauthorized","id":"a","password":"b"})", T("err"));
  // Now "err" names a record as well as an enum. The text has a tag that fits the enum and
  // properties for the record, so the kind of the result shows which lookup came first.
  ctx.registry.records.emplace("err", ctx.registry.records.at("secret"));
  auto v = json::decode_value(ctx, *ctx.json, ctx.root);
  ASSERT_TRUE(v.has_value());
  EXPECT_NE(v->get_if<MessageValue::Record>(), nullptr);
}

using JsonDecodeDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, so the suite name matters
// here.
TEST_F(JsonDecodeDeathTest, ProgrammingErrorsStop) {
  EXPECT_DEATH(decode("{}", T("no-such-type")), "incorrect value type name");
  // An empty list has no element that would need the parameter, yet leaving it out still stops the
  // program; the null option below is the same case.
  EXPECT_DEATH(decode("[]", T("list")), "missing type parameter");
  EXPECT_DEATH(decode("null", T("option")), "missing type parameter");
  EXPECT_DEATH(decode(R"({"token":"t","request":1})", T("authed")), "not enough type arguments");
  // An enum known to `enums` but without variant records.
  DecodeContext ctx = test_family::context(R"({"_t":"x"})", T("err"));
  // This leaves "err" known as an enum but with no variants to look the tag up in, a state the
  // decoder treats as a broken registry and not as bad input.
  ctx.registry.variants.erase("err");
  EXPECT_DEATH(json::decode_value(ctx, *ctx.json, ctx.root), "enum without variant records");
}

}  // namespace
