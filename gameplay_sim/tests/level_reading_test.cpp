// Reading level JSON texts: the level schema, the level readers and level_from_json.
#include <gtest/gtest.h>

#include <string>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level/messages/encoders/zel.hpp"
#include "gameplay_sim/level/messages/value_type.hpp"

namespace {

using namespace gameplay_sim;
namespace lvt = gameplay_sim::level::messages::value_type;
namespace lzel = gameplay_sim::level::messages::zel;
using gameplay_sim::messages::MessageValue;
using gameplay_sim::messages::ValueType;

// Compact, keys sorted, one item of every kind.
const std::string kCompact =
    R"({"id":"t0Level000000000000001","items":[)"
    R"({"_t":"box-platform","iso":{"r":{"value":0},"t":{"x":{"value":1500},"y":{"value":-2300}}},"size":{"hh":{"value":250},"hw":{"value":1000}}},)"
    R"({"_t":"platform","indices":[{"a":0,"b":1},{"a":2,"b":3}],"points":[{"x":{"value":0},"y":{"value":0}},{"x":{"value":1000},"y":{"value":0}},{"x":{"value":1000},"y":{"value":0}},{"x":{"value":1000},"y":{"value":1000}}],"visual-shape":[{"x":{"value":0},"y":{"value":0}},{"x":{"value":1000},"y":{"value":0}},{"x":{"value":1000},"y":{"value":1000}}]},)"
    R"({"_t":"crystal","x":{"value":-1015},"y":{"value":3987}},)"
    R"({"_t":"trap","x":{"value":1},"y":{"value":-1}},)"
    R"({"_t":"level-exit","x":{"value":4619},"y":{"value":1000}}],)"
    R"("name":"Compact","rocket":{"r":{"value":0},"t":{"x":{"value":-2300},"y":{"value":5400}}}})";

// Stored thousandths become metres: 1500 reads as 1.5f and -2300 as -2.3f. An angle of 0 becomes
// the cosine and sine pair 1, 0 at the front of Iso2d. The box takes its half width first, so the
// values appear as 1.0f, 0.25f although the text has "hh" before "hw".
Level compact_expected() {
  return Level{
      "t0Level000000000000001",
      "Compact",
      Iso2d{1.0f, 0.0f, -2.3f, 5.4f},
      {
          {LevelItem::BoxPlatform{Iso2d{1.0f, 0.0f, 1.5f, -2.3f}, 1.0f, 0.25f}},
          {LevelItem::Platform{{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}},
                               {{0u, 1u}, {2u, 3u}},
                               {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}}},
          {LevelItem::Crystal{{-1.015f, 3.987f}}},
          {LevelItem::Trap{{0.001f, -0.001f}}},
          {LevelItem::LevelExit{{4.619f, 1.0f}}},
      },
  };
}

// Changes the first occurrence only. A pattern that is not found is reported, because the
// unchanged text would otherwise be tested in place of the intended variant. The check is EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LevelSchemaTest, RegistryHoldsTheLevelEntries) {
  const auto records = lvt::record_registry();
  // The count includes "none" and "some", so adding a record to the schema means updating this
  // number.
  EXPECT_EQ(records.size(), 11u);
  EXPECT_TRUE(records.contains("none"));
  EXPECT_TRUE(records.contains("some"));
  const auto& platform = records.at("platform").props;
  // Fatal, since platform[2] is read next. Property order is part of what is pinned here, with
  // "visual-shape" last.
  ASSERT_EQ(platform.size(), 3u);
  EXPECT_EQ(platform[2].name, "visual-shape");
  EXPECT_EQ(platform[2].type, ValueType("list", {ValueType("vector-2d")}));

  const auto enums = lvt::enum_registry();
  EXPECT_EQ(enums.size(), 3u);
  EXPECT_EQ(enums.at("level-item").variants.size(), 5u);

  const auto variants = lvt::variant_registry();
  EXPECT_EQ(variants.size(), 3u);
  ASSERT_EQ(variants.at("level-item").size(), 5u);
  // The crystal's payload is a vector-2d whose properties are also listed on the variant itself.
  // This matches the text form, where "x" and "y" stand beside "_t" and not under a "value" key.
  const auto& crystal = variants.at("level-item").at("crystal");
  EXPECT_EQ(crystal.enum_name, "level-item");
  EXPECT_EQ(crystal.payload, ValueType("vector-2d"));
  EXPECT_TRUE(crystal.params.empty());
  ASSERT_EQ(crystal.props.size(), 2u);
  EXPECT_EQ(crystal.props[0].name, "x");
  EXPECT_EQ(crystal.props[1].type, ValueType("f1"));
  EXPECT_EQ(lvt::root_type(), ValueType("level"));
}

TEST(LevelReadingTest, CompactTextReadsToExactFloats) {
  auto level = level_from_json(kCompact);
  ASSERT_TRUE(level.has_value());
  // Compares the whole level without a tolerance, so -1015 has to become exactly the float
  // -1.015f.
  EXPECT_EQ(*level, compact_expected());
}

TEST(LevelReadingTest, EquivalentTextsReadTheSame) {
  // Each text differs from the compact one in form but not in meaning, so all are compared with
  // the same expected level. In the repeated key row, "Other" comes first and has to lose to
  // "Compact".
  const std::string cases[] = {
      // Integral floats are integers.
      replaced(kCompact, R"("hw":{"value":1000})", R"("hw":{"value":1000.0})"),
      replaced(kCompact, R"("hw":{"value":1000})", R"("hw":{"value":1e3})"),
      // Unknown keys are ignored, at the root and in items.
      replaced(kCompact, R"({"id":)", R"({"extra":[1,{"x":null}],"id":)"),
      replaced(kCompact, R"({"_t":"trap",)", R"({"_t":"trap","colour":"red",)"),
      // A repeated key keeps its last value.
      replaced(kCompact, R"("name":"Compact")", R"("name":"Other","name":"Compact")"),
      // Key order is free and white space may surround tokens.
      replaced(kCompact, R"("x":{"value":4619},"y":{"value":1000})", "\n  \"y\" : { \"value\" : 1000 } ,\t\"x\":{\"value\":4619}"),
      " \r\n" + kCompact + "\n\n",
  };
  for (const std::string& text : cases) {
    auto level = level_from_json(text);
    ASSERT_TRUE(level.has_value()) << text;
    EXPECT_EQ(*level, compact_expected());
  }
}

TEST(LevelReadingTest, EmptyListsRead) {
  // The angle of -40616, or -40.616 degrees, also shows that a negative rotation is readable; its
  // converted value is not checked here.
  auto no_items = level_from_json(
      R"({"id":"a","name":"b","rocket":{"t":{"x":{"value":0},"y":{"value":0}},"r":{"value":-40616}},"items":[]})");
  ASSERT_TRUE(no_items.has_value());
  EXPECT_TRUE(no_items->items.empty());
  auto empty_platform = level_from_json(
      R"({"id":"a","name":"b","rocket":{"t":{"x":{"value":0},"y":{"value":0}},"r":{"value":0}},)"
      R"("items":[{"_t":"platform","points":[],"indices":[],"visual-shape":[]}]})");
  ASSERT_TRUE(empty_platform.has_value());
  ASSERT_EQ(empty_platform->items.size(), 1u);
  // A platform with three empty lists equals a default-constructed one, so empty lists are kept as
  // empty and do not make the item unreadable.
  EXPECT_EQ(empty_platform->items[0], LevelItem{LevelItem::Platform{}});
}

TEST(LevelReadingTest, TextsThatAreNotLevelsGiveNothing) {
  // Most rows make one change to a text that reads correctly, so that change is what causes the
  // refusal. The renamed "shape" key would be ignored as unknown; it is the absence of
  // "visual-shape" that counts. In the "items":null row the old list moves under "x", which keeps
  // the brackets balanced and leaves null as the only fault. The value 1000.5 is refused, whereas
  // 1000.0 is accepted above.
  const std::string cases[] = {
      "",
      "   ",
      kCompact + "x",
      kCompact + kCompact,
      "[" + kCompact + "]",
      "5",
      "null",
      kCompact.substr(0, kCompact.size() - 1),
      // A length as a bare number instead of an "f1" object.
      replaced(kCompact, R"("hw":{"value":1000})", R"("hw":1000)"),
      // A number with a fraction where an integer is needed.
      replaced(kCompact, R"("hw":{"value":1000})", R"("hw":{"value":1000.5})"),
      replaced(kCompact, R"("hw":{"value":1000})", R"("hw":{"value":"1000"})"),
      // A segment index as an object.
      replaced(kCompact, R"({"a":0,"b":1})", R"({"a":{"value":0},"b":1})"),
      // Missing properties.
      replaced(kCompact, R"("name":"Compact",)", ""),
      replaced(kCompact, R"("visual-shape":[{"x":{"value":0},"y":{"value":0}},)", R"("shape":[{"x":{"value":0},"y":{"value":0}},)"),
      // Items without a usable variant name.
      replaced(kCompact, R"("_t":"trap")", R"("_t":"spike")"),
      replaced(kCompact, R"("_t":"trap")", R"("_t":"Trap")"),
      replaced(kCompact, R"("_t":"trap")", R"("_t":7)"),
      replaced(kCompact, R"("_t":"trap",)", ""),
      replaced(kCompact, R"("items":[)", R"("items":null,"x":[)"),
      // Invalid UTF-8 in a name.
      replaced(kCompact, R"("name":"Compact")", "\"name\":\"Comp\xFF\""),
  };
  for (const std::string& text : cases) EXPECT_FALSE(level_from_json(text).has_value()) << text;
}

TEST(LevelReadingTest, DecodeContextGivesNothingForUnknownVariantInsteadOfStopping) {
  const auto ctx = lvt::context_from_text(replaced(kCompact, R"("_t":"crystal")", R"("_t":"gem")"));
  // The text is still valid JSON, so the refusal has to come from decoding and not from parsing.
  ASSERT_TRUE(ctx.json.has_value());
  EXPECT_FALSE(lzel::decode_context(ctx).has_value());
}

using LevelReaderDeathTest = ::testing::Test;

// These readers take values directly and have no way to report a misfit, so they end the process.
// The same unknown variant "gem" gives an empty result through decode_context above.
TEST_F(LevelReaderDeathTest, MismatchedValuesStop) {
  // Has the right type name but no properties, so the reader fails on a missing property. It also
  // serves as the payload of the unknown variant below.
  const MessageValue::Record empty{ValueType("level"), {}};
  EXPECT_DEATH(lzel::decode_level(empty), "unexpected value type");
  EXPECT_DEATH(lzel::decode_level_item(MessageValue::Str{"crystal"}), "unexpected value type");
  EXPECT_DEATH(lzel::decode_level_item(MessageValue::Variant{"gem", empty, ValueType("level-item")}),
               "unexpected value type");
  // The list itself is well formed; its element is an integer where a vector record is needed.
  EXPECT_DEATH(lzel::decode_vector_2d_list({MessageValue::Int{1}}), "unexpected value type");
  MessageValue::Record f1{ValueType("f1"), {}};
  // Here the property exists but holds a string, which covers the wrong kind as opposed to the
  // missing property above.
  f1.props.emplace("value", MessageValue::Str{"1"});
  EXPECT_DEATH(lzel::decode_f1(f1), "unexpected value type");
}

}  // namespace
