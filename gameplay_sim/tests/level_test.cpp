// Conversion of levels from level units to simulation units, checked bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "gameplay_sim/level.hpp"

namespace {

using namespace gameplay_sim;

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
// differ here.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

Vector2dMsg v2(int64_t x, int64_t y) { return Vector2dMsg{F1Msg{x}, F1Msg{y}}; }

TEST(LevelConversionTest, Lengths) {
  // Lengths arrive as whole thousandths, so 1500 becomes 1.5 and -2300 becomes -2.3. Each result
  // must be the very float that the decimal literal gives.
  const std::pair<int64_t, float> cases[] = {
      {1500, 1.5f}, {1000, 1.0f}, {1, 0.001f}, {0, 0.0f}, {-2300, -2.3f}, {4619, 4.619f},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(bits(length_from_msg(n)), bits(expected)) << n;
}

TEST(LevelConversionTest, AnglesDivideThenMultiply) {
  // Angles are thousandths of a degree: 90000 is 90 degrees, or 1.5707964 radians. The order of
  // the operations matters because each float operation rounds, and another order could change the
  // last bit.
  EXPECT_EQ(bits(radians_from_msg(90000)), bits(1.5707964f));
  EXPECT_EQ(bits(radians_from_msg(-180000)), bits(-3.1415927f));
  EXPECT_EQ(bits(radians_from_msg(360000)), bits(6.2831855f));
  EXPECT_EQ(bits(radians_from_msg(0)), bits(0.0f));
}

TEST(LevelConversionTest, RotationsThroughSoftwareSinCos) {
  const Iso2d zero = iso_from_msg(Iso2dMsg{v2(-5021, 2030), A1Msg{0}});
  EXPECT_EQ(zero, (Iso2d{1.0f, 0.0f, -5.021f, 2.03f}));

  const Iso2d half_turn = iso_from_msg(Iso2dMsg{v2(0, 0), A1Msg{-180000}});
  EXPECT_EQ(half_turn.cos, -1.0f);
  // The float nearest to pi is about 8.7e-8 larger than pi, so the sine of its negative is a small
  // positive number.
  EXPECT_GT(half_turn.sin, 8.6e-8f);  // about 8.7e-8, not 0
  EXPECT_LT(half_turn.sin, 8.8e-8f);

  // Whole turns are not removed before the conversion.
  const Iso2d full_turn = iso_from_msg(Iso2dMsg{v2(0, 0), A1Msg{360000}});
  EXPECT_EQ(full_turn.cos, 1.0f);
  // The angle stays at 6.2831855, about 1.75e-7 above two pi; reducing it to 0 first would give a
  // sine of exactly 0.
  EXPECT_GT(full_turn.sin, 1.7e-7f);  // about 1.75e-7
  EXPECT_LT(full_turn.sin, 1.8e-7f);

  const Iso2d quarter = iso_from_msg(Iso2dMsg{v2(0, 0), A1Msg{90000}});
  EXPECT_EQ(quarter.sin, 1.0f);
  EXPECT_LT(quarter.cos < 0 ? -quarter.cos : quarter.cos, 1e-7f);
}

TEST(LevelConversionTest, SegmentIndicesKeepTheirLow32Bits) {
  // Indices wrap modulo 2^32 instead of being refused: -1 becomes 4294967295, 2^32 becomes 0 and
  // 2^32 + 7 becomes 7. The casts make the shifts 64-bit, as a 32-bit int cannot hold the result.
  const auto segs = LevelItem::segments_from_msg({{0, 1}, {-1, int64_t{1} << 32}, {(int64_t{1} << 32) + 7, 4294967295}});
  EXPECT_EQ(segs, (std::vector<SegmentIndices>{{0u, 1u}, {4294967295u, 0u}, {7u, 4294967295u}}));
}

TEST(LevelConversionTest, LevelKeepsItemOrderAndEmptyLists) {
  LevelMsg msg;
  msg.id = "id0";
  msg.name = "Mixed";
  msg.rocket = Iso2dMsg{v2(1000, -1000), A1Msg{0}};
  // The empty platform sits between other items to show that it is neither dropped nor moved, and
  // that its empty lists stay empty.
  msg.items = {
      {LevelItemMsg::Trap{v2(1, 2)}},
      {LevelItemMsg::Platform{PlatformMsg{}}},
      {LevelItemMsg::BoxPlatform{BoxPlatformMsg{Iso2dMsg{v2(-5000, 0), A1Msg{0}}, BoxSizeMsg{F1Msg{500}, F1Msg{250}}}}},
      {LevelItemMsg::LevelExit{v2(2929, 3071)}},
      {LevelItemMsg::Platform{PlatformMsg{{v2(0, 0), v2(1500, 0)}, {{0, 1}}, {v2(0, 0), v2(1500, 0), v2(0, 1500)}}}},
      {LevelItemMsg::Crystal{v2(-1015, 3987)}},
  };
  const Level level = Level::from_msg(msg);
  // The box sizes 500 and 250 become 0.5 and 0.25: they are scaled like any length and not halved.
  const Level expected{
      "id0",
      "Mixed",
      Iso2d{1.0f, 0.0f, 1.0f, -1.0f},
      {
          {LevelItem::Trap{{0.001f, 0.002f}}},
          {LevelItem::Platform{}},
          {LevelItem::BoxPlatform{Iso2d{1.0f, 0.0f, -5.0f, 0.0f}, 0.5f, 0.25f}},
          {LevelItem::LevelExit{{2.929f, 3.071f}}},
          {LevelItem::Platform{{{0.0f, 0.0f}, {1.5f, 0.0f}}, {{0u, 1u}}, {{0.0f, 0.0f}, {1.5f, 0.0f}, {0.0f, 1.5f}}}},
          {LevelItem::Crystal{{-1.015f, 3.987f}}},
      },
  };
  EXPECT_EQ(level, expected);

  // With the items cleared, the same message must still convert, giving a level with an empty item
  // list.
  msg.items.clear();
  EXPECT_TRUE(Level::from_msg(msg).items.empty());
}

}  // namespace
