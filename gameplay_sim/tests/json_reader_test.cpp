// The strict JSON reader: one value, white space only around it, bounded nesting, valid UTF-8,
// last duplicate key wins, number kinds kept apart.
#include <gtest/gtest.h>

#include <string>

#include "gameplay_sim/messages/encoders/json.hpp"

namespace {

using gameplay_sim::messages::JsonValue;
using gameplay_sim::messages::json::parse_text;
using value_t = JsonValue::value_t;

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(size_t depth) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"k\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

TEST(JsonReaderTest, AcceptsOneValueWithSurroundingWhiteSpace) {
  for (const char* text : {"{}", " \t\r\n{\"a\":1} \t\r\n", "0", "\"x\"", "null", "[1,2]"}) {
    EXPECT_TRUE(parse_text(text).has_value()) << text;
  }
}

TEST(JsonReaderTest, RefusesTextThatIsNotExactlyOneValue) {
  const std::string cases[] = {
      "",
      "   ",
      "{\"a\":1}x",
      "{\"a\":1} 1",
      "1 2",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\":1}\f",
      "\xEF\xBB\xBF{}",
      // The underlying reader stops at a zero byte; what follows must not slip through.
      std::string("{}\0", 3),
      std::string("1\0x", 3),
      std::string("\"a\0\"", 4),
      "1 // c",
      "/* c */ 1",
      "nul",
      "'a'",
      "NaN",
      "Infinity",
      "+1",
      "01",
      ".5",
      "1.",
      "{a:1}",
  };
  for (const std::string& text : cases) EXPECT_FALSE(parse_text(text).has_value()) << text;
}

TEST(JsonReaderTest, NestingIsBoundedAt127) {
  EXPECT_TRUE(parse_text(nested_arrays(127)).has_value());
  EXPECT_FALSE(parse_text(nested_arrays(128)).has_value());
  EXPECT_TRUE(parse_text(nested_objects(127)).has_value());
  EXPECT_FALSE(parse_text(nested_objects(128)).has_value());
  // Far too deep must fail quickly and without exhausting the stack.
  EXPECT_FALSE(parse_text(nested_arrays(1000000)).has_value());
}

// Tightened limits refuse a text at the first value beyond them; at the limit it still reads. A
// repeated key counts each time it is read, so it cannot be used to slip past the member limit.
TEST(JsonReaderTest, TightenedLimitsRefuseWhileReading) {
  using gameplay_sim::messages::json::ReadLimits;
  const ReadLimits limits{3, 2, 6};
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {"[[[]]]", true},                 // depth 3
      {"[[[[]]]]", false},              // depth 4
      {"[1,2]", true},                  // two elements
      {"[1,2,3]", false},               // three
      {R"({"a":1,"b":2})", true},       // two members
      {R"({"a":1,"b":2,"c":3})", false},
      {R"({"a":1,"a":2,"a":3})", false},  // repeated keys count each time
      {"[[1,2],[3]]", true},            // six values
      {"[[1,2],[3,4]]", false},         // seven
      {"7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text, limits).has_value(), c.reads) << c.text;
  // The default limits are those of every other reader.
  EXPECT_TRUE(parse_text("[1,2,3]").has_value());
}

TEST(JsonReaderTest, RepeatedKeyKeepsLastValue) {
  auto j = parse_text(R"({"id":1,"x":{"a":1,"a":[2]},"id":"second"})");
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ((*j)["id"], "second");
  EXPECT_EQ((*j)["x"]["a"], JsonValue::array({2}));
  EXPECT_EQ(j->size(), 2u);
}

TEST(JsonReaderTest, RefusesInvalidUtf8) {
  const char* cases[] = {
      "\"\xFF\"",              // never valid
      "\"\xC3\"",              // truncated two-byte sequence
      "\"\xC3",                // truncated at the end of the text
      "\"\xC0\xAF\"",          // overlong
      "\"\xE0\x80\xAF\"",      // overlong three-byte
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xE2\x82\"",          // missing continuation
      "\"a\x80\"",             // stray continuation
      "\xC3\xA9",              // non-ASCII outside a string
  };
  for (const char* text : cases) EXPECT_FALSE(parse_text(text).has_value()) << text;
  auto ok = parse_text("\"\xC3\xA9\xF0\x9F\x98\x80\"");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonReaderTest, RefusesLoneSurrogatesAndControlCharacters) {
  for (const char* text : {R"("\ud800")", R"("\udc00")", R"("\ud800x")", R"("\ud800\u0041")", R"("\udc00\ud800")",
                           "\"a\nb\"", "\"\x01\"", R"("\x")"}) {
    EXPECT_FALSE(parse_text(text).has_value()) << text;
  }
  auto pair = parse_text(R"("\ud83d\ude00\u00e9\u0000")");
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->get<std::string>(), std::string("\xF0\x9F\x98\x80\xC3\xA9\0", 7));
}

TEST(JsonReaderTest, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    value_t kind;
  };
  const Case cases[] = {
      {"5", value_t::number_unsigned},
      {"0", value_t::number_unsigned},
      {"18446744073709551615", value_t::number_unsigned},
      {"-5", value_t::number_integer},
      {"-9223372036854775808", value_t::number_integer},
      {"5.0", value_t::number_float},
      {"1e3", value_t::number_float},
      {"-0.0", value_t::number_float},
      {"18446744073709551616", value_t::number_float},
      {"-9223372036854775809", value_t::number_float},
  };
  for (const Case& c : cases) {
    auto j = parse_text(c.text);
    ASSERT_TRUE(j.has_value()) << c.text;
    EXPECT_EQ(j->type(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_text("18446744073709551615")->get<uint64_t>(), 18446744073709551615u);
  // Beyond the double range the text is refused rather than read as an infinity.
  EXPECT_FALSE(parse_text("1e400").has_value());
  EXPECT_FALSE(parse_text("-1e400").has_value());
}

}  // namespace
