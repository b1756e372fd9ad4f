// Encoding message values as compact JSON text: shapes of every kind, sorted keys, escapes, the
// float form, and round trips through the decoder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/encoders/zel.hpp"
#include "test_family.hpp"

namespace {

using namespace gameplay_sim::messages;
using test_family::T;
using zel::to_message_value;

// A record used both alone and nested in `authed`, so the same text must appear in both places.
MessageValue solution() {
  return zel::record_value(T("solution"), {{"level", to_message_value("5GmYypClzGsYQcCiL3zSR2")},
                                           {"norm-script", to_message_value("!ab120a35b40")},
                                           {"tick-count", to_message_value(int64_t{1234})}});
}

MessageValue flt(double v) { return MessageValue::Float{v}; }

// Nothing comes back both for text that does not parse and for JSON that does not fit, so the
// round trips check for a value before they read it.
std::optional<MessageValue> decode(std::string_view text, const ValueType& type) {
  const DecodeContext ctx = test_family::context(text, type);
  if (!ctx.json) return std::nullopt;
  return json::decode_value(ctx, *ctx.json, ctx.root);
}

TEST(JsonEncodeTest, RecordsAndVariants) {
  EXPECT_EQ(json::encode_value(solution()),
            R"({"level":"5GmYypClzGsYQcCiL3zSR2","norm-script":"!ab120a35b40","tick-count":1234})");
  // Keys in byte order, not in schema order ("token" is declared first).
  EXPECT_EQ(json::encode_value(zel::record_value(T("authed", {T("solution")}),
                                                 {{"token", to_message_value("tk")}, {"request", solution()}})),
            R"({"request":{"level":"5GmYypClzGsYQcCiL3zSR2","norm-script":"!ab120a35b40","tick-count":1234},"token":"tk"})");

  const ValueType err = T("err");
  const ValueType result = T("result", {T("str"), err});
  // A variant carries two types: that of its record, here `none`, and that of the enum it belongs
  // to. Neither is written out; the text shows just the variant's name as "_t".
  const MessageValue unauthorized = zel::variant_value("unauthorized", T("none"), {}, err);
  EXPECT_EQ(json::encode_value(unauthorized), R"({"_t":"unauthorized"})");
  EXPECT_EQ(json::encode_value(zel::variant_value("message", T("some", {T("str")}),
                                                  {{"value", to_message_value("boom")}}, err)),
            R"({"_t":"message","value":"boom"})");
  // Each variant level writes its own tag, so the inner error becomes a tagged object under the
  // outer "value".
  EXPECT_EQ(json::encode_value(zel::variant_value("err", T("some", {err}), {{"value", unauthorized}}, result)),
            R"({"_t":"err","value":{"_t":"unauthorized"}})");
  // An empty string is still a payload and must be written, since the decoder refuses an "ok"
  // without "value".
  EXPECT_EQ(json::encode_value(zel::variant_value("ok", T("some", {T("str")}), {{"value", to_message_value("")}}, result)),
            R"({"_t":"ok","value":""})");
}

TEST(JsonEncodeTest, KeysSortByBytesAndVariantNameReplacesTProperty) {
  // The byte order is Z (5A), _ (5F), a (61), z (7A), then the two-byte letter (C3 A9), and "a"
  // comes before "ab" as its prefix. Bytes must compare as unsigned, or C3 would sort first.
  const MessageValue rec = zel::record_value(
      T("r"), {{"\xC3\xA9", to_message_value(int64_t{1})}, {"z", to_message_value(int64_t{2})},
               {"Z", to_message_value(int64_t{3})}, {"ab", to_message_value(int64_t{4})},
               {"a", to_message_value(int64_t{5})}, {"_t", to_message_value(int64_t{6})}});
  EXPECT_EQ(json::encode_value(rec), "{\"Z\":3,\"_t\":6,\"a\":5,\"ab\":4,\"z\":2,\"\xC3\xA9\":1}");
  // In the plain record above "_t" is a property like the others. In a variant that key belongs to
  // the tag, so the 6 is lost and the name is written.
  const MessageValue var = zel::variant_value("v", T("r"), {{"_t", to_message_value(int64_t{6})}}, T("e"));
  EXPECT_EQ(json::encode_value(var), R"({"_t":"v"})");
}

TEST(JsonEncodeTest, Options) {
  const ValueType int_t = T("int");
  auto build_int = [](int64_t v) { return to_message_value(v); };
  // The parameter type is passed separately because an empty option has no value from which it
  // could be told.
  EXPECT_EQ(json::encode_value(zel::option_to_message_value(std::optional<int64_t>{}, int_t, build_int)), "null");
  EXPECT_EQ(json::encode_value(zel::option_to_message_value(std::optional<int64_t>{5}, int_t, build_int)), "5");

  const ValueType inner = T("option", {int_t});
  // Converts the inner option by the same helper, so the outer call can treat it as an ordinary
  // payload.
  auto build_inner = [&](const std::optional<int64_t>& v) { return zel::option_to_message_value(v, int_t, build_int); };
  using Nested = std::optional<std::optional<int64_t>>;
  // Nested{} is an empty outer option, while Nested holding an empty optional is a full outer one
  // with nothing inside. Plain null for both would lose that difference, so the outer level is
  // tagged.
  EXPECT_EQ(json::encode_value(zel::option_to_message_value(Nested{}, inner, build_inner)), R"({"_t":"none"})");
  EXPECT_EQ(json::encode_value(zel::option_to_message_value(Nested{std::optional<int64_t>{}}, inner, build_inner)),
            R"({"_t":"some","value":null})");
  EXPECT_EQ(json::encode_value(zel::option_to_message_value(Nested{5}, inner, build_inner)),
            R"({"_t":"some","value":5})");
}

TEST(JsonEncodeTest, ScalarsAndEmptyContainers) {
  const std::pair<MessageValue, const char*> cases[] = {
      {MessageValue::List{{}, T("list", {T("int")})}, "[]"},
      {zel::record_value(T("none"), {}), "{}"},
      {to_message_value(""), "\"\""},
      {to_message_value(true), "true"},
      {to_message_value(false), "false"},
      {to_message_value(int64_t{0}), "0"},
      {to_message_value(int64_t{-1}), "-1"},
      {to_message_value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {to_message_value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {to_message_value("\"\\\n\t\x01\xC3\xA9"), R"("\"\\\n\t\u0001é")"},
      {to_message_value("\b\f\r\x1B\x1F/\x7F"), "\"\\b\\f\\r\\u001b\\u001f/\x7F\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::encode_value(value), text);
}

TEST(JsonEncodeTest, FloatForm) {
  // Plain notation runs from 0.00001 up to just below 1e16; outside it an exponent is used. The
  // edges are tested from both sides: 9999999999999998.0 is the last double below 1e16, and
  // 0.0000099 becomes 9.9e-6. Whole numbers in plain notation keep ".0", and NaN and the
  // infinities are quoted because JSON has no number for them.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.00001, "0.00001"},
      {0.0000099, "9.9e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e20, "-2.5e20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-0.25, "-0.25"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "\"nan\""},
      {std::numeric_limits<double>::infinity(), "\"+inf\""},
      {-std::numeric_limits<double>::infinity(), "\"-inf\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::encode_value(flt(value)), text) << value;
}

TEST(JsonEncodeTest, EncodedTextDecodesBackToEqualValue) {
  const ValueType scores = T("scores");
  // The values cover both notations, a whole number, the quoted infinities and negative zero.
  for (double d : {0.1, -3.25e-300, 1e16, 7.0, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), -0.0}) {
    // Iterating a std::vector<bool> yields proxy objects, so the converter takes a plain bool by
    // value.
    const MessageValue v = zel::record_value(
        scores, {{"best", flt(d)},
                 {"flags", zel::list_to_message_value(std::vector<bool>{true, false}, T("bool"),
                                                      [](bool b) { return to_message_value(b); })}});
    auto back = decode(json::encode_value(v), scores);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
    // 0.0 and -0.0 are equal as doubles, so a lost sign needs its own check.
    EXPECT_EQ(std::signbit(back->get_if<MessageValue::Record>()->find("best")->get_if<MessageValue::Float>()->value),
              std::signbit(d));
  }
  // Any NaN comes back as the quiet NaN.
  auto nan = decode(json::encode_value(flt(std::bit_cast<double>(uint64_t{0xFFF0000000000001}))), T("float"));
  ASSERT_TRUE(nan.has_value());
  // The NaN that went in had its sign bit and a payload bit set. The text is just "nan", so
  // neither can survive, and the exact bits of the result are known.
  EXPECT_EQ(std::bit_cast<uint64_t>(nan->get_if<MessageValue::Float>()->value), 0x7FF8000000000000u);

  const ValueType inner = T("option", {T("str")});
  const ValueType nested = T("option", {inner});
  const ValueType result = T("result", {nested, T("err")});
  // Both option levels are full, with "a" at the centre; the lambda builds the inner level and the
  // outer call wraps it.
  auto some_some = zel::option_to_message_value(
      std::optional<std::optional<std::string>>{"a"}, inner, [&](const std::optional<std::string>& s) {
        return zel::option_to_message_value(s, T("str"), [](const std::string& t) { return to_message_value(t); });
      });
  // Both sides are message values already, so the converters return them unchanged. The types of
  // both sides are passed because a result holds just one of them.
  const MessageValue ok = zel::result_to_message_value(
      zel::ResultValue<MessageValue, MessageValue>::ok(some_some), nested, T("err"),
      [](const MessageValue& v) { return v; }, [](const MessageValue& v) { return v; });
  // There are three levels but two tags: one for the result and one for the outer option. The
  // inner option is plain and shows up as the bare "a".
  EXPECT_EQ(json::encode_value(ok), R"({"_t":"ok","value":{"_t":"some","value":"a"}})");
  auto back = decode(json::encode_value(ok), result);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, ok);
}

using JsonEncodeDeathTest = ::testing::Test;

TEST_F(JsonEncodeDeathTest, MalformedOptionValuesStop) {
  // Whether none is written as null or as a tagged object depends on the option's parameter, so
  // even an empty option cannot be encoded without it.
  EXPECT_DEATH(json::encode_value(zel::variant_value("none", T("none"), {}, T("option"))), "missing type parameter");
  // Here the parameter is present but the `some` record has no "value" property, so there is
  // nothing to write for the payload.
  EXPECT_DEATH(json::encode_value(zel::variant_value("some", T("some", {T("int")}), {}, T("option", {T("int")}))),
               "option value without");
}

}  // namespace
