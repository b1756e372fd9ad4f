// Layer depth, region width and cell keys of the broad phase's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tavorn2d/geometry/broad_phase_multi_sap/grid.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/size_class.hpp"

namespace bp = tavorn2d::geometry::broad_phase_multi_sap;
using quillet2d::Aabb;

namespace {

// The arguments are half extents, so |h| in the depth formula is their length: (20, 15) gives |h|
// = 25, scaled extent 500, and ln 500 / ln 5 = 3.86 rounds to depth 4.
Aabb centred_box(float hx, float hy) { return {{-hx, -hy}, {hx, hy}}; }

}  // namespace

TEST(BroadPhaseSizeClass, WorkedDepthsAndWidths) {
  struct Case {
    float hx, hy;
    int depth;
    float width;
  };
  // 2 |h| 10 = 14.14 for (0.5, 0.5): ln / ln 5 = 1.65, depth 2.
  const Case cases[] = {
      {0.5f, 0.5f, 2, 25.0f},     {0.05f, 0.0f, 0, 1.0f},    {0.01f, 0.01f, -1, 0.2f},
      {5.0f, 0.0f, 3, 125.0f},    {20.0f, 15.0f, 4, 625.0f}, {0.001f, 0.0f, -2, 0.04f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hx << ", " << c.hy);
    const int8_t depth = bp::layer_depth_of(centred_box(c.hx, c.hy));
    EXPECT_EQ(depth, c.depth);
    // Exact comparison: even the fractional widths 0.2 and 0.04 must come out as the float nearest
    // to the power of five.
    EXPECT_EQ(bp::region_width(depth), c.width);
  }
}

TEST(BroadPhaseSizeClass, HalvesRoundAwayFromZeroAtExactThresholds) {
  // Between depth 0 and 1 lies e^(0.5 * 1.609438) = 2.23606809...; the float at or above it is the
  // first of depth 1.
  EXPECT_EQ(bp::depth_for_scaled_extent(0x1.1e377cp+1f), 1);
  // One float step down must already change the depth, so a logarithm that is off in its last bit
  // fails here.
  EXPECT_EQ(bp::depth_for_scaled_extent(std::nextafter(0x1.1e377cp+1f, 0.0f)), 0);
  // Below 1 halves round down: e^(-0.5 * 1.609438) = 0.44721358...; the float at or below it has
  // depth -1 and the next one up depth 0.
  EXPECT_EQ(bp::depth_for_scaled_extent(0x1.c9f25ap-2f), -1);
  EXPECT_EQ(bp::depth_for_scaled_extent(std::nextafter(0x1.c9f25ap-2f, 1.0f)), 0);
  EXPECT_EQ(bp::depth_for_scaled_extent(1.0f), 0);
}

TEST(BroadPhaseSizeClass, DepthAgreesWithTheLogarithmAwayFromThresholds) {
  // The rounded float constant, not the exact ln 5, sets where the thresholds lie, so the
  // reference divides by the same value widened to double.
  const double divisor = static_cast<double>(1.609438f);
  int checked = 0;
  for (float v = 1e-40f; v < 3e38f; v *= 1.37f) {
    const double x = std::log(static_cast<double>(v)) / divisor;
    // x - trunc(x) is the signed fraction. Within 1e-6 of a half, the rounding error of the
    // reference itself could pick the wrong side.
    if (std::fabs(std::fabs(x - std::trunc(x)) - 0.5) < 1e-6) continue;
    const double rounded = std::round(x);  // halves away from zero
    EXPECT_EQ(bp::depth_for_scaled_extent(v), static_cast<int>(rounded)) << v;
    ++checked;
  }
  // Keeps the skip above from quietly emptying the test; the loop makes well over 500 steps.
  EXPECT_GT(checked, 200);
}

// Positive finite floats stay between -64 (ln 2^-149 / 1.609 = -64.17) and 55 (88.72 / 1.609 =
// 55.13), so only zero and infinity reach the ends of int8_t.
TEST(BroadPhaseSizeClass, DepthClampsAndDegenerateInputs) {
  EXPECT_EQ(bp::depth_for_scaled_extent(0.0f), -128);
  EXPECT_EQ(bp::depth_for_scaled_extent(std::numeric_limits<float>::infinity()), 127);
  EXPECT_EQ(bp::depth_for_scaled_extent(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(bp::depth_for_scaled_extent(quillet2d::MAXF), 55);
  EXPECT_EQ(bp::depth_for_scaled_extent(std::numeric_limits<float>::denorm_min()), -64);
  // The widest clamped box overflows 2 |h| 10 to infinity.
  EXPECT_EQ(bp::layer_depth_of({{-8.507059e37f, -8.507059e37f}, {8.507059e37f, 8.507059e37f}}), 127);
}

TEST(BroadPhaseSizeClass, WidthsAreRoundedPowersOfFiveCappedAtAQuarterOfTheLargestFloat) {
  for (int d = -40; d <= 38; ++d) {
    EXPECT_EQ(bp::region_width(static_cast<int8_t>(d)), static_cast<float>(std::pow(5.0, d))) << d;
  }
  // 5^54 = 5.55e37 is the last power below the cap of about 8.5e37; 5^55 = 2.78e38 would still fit
  // a float but exceeds it.
  EXPECT_EQ(bp::region_width(54), static_cast<float>(std::pow(5.0, 54)));
  EXPECT_EQ(bp::region_width(55), bp::MAX_REGION_WIDTH);
  EXPECT_EQ(bp::region_width(127), bp::MAX_REGION_WIDTH);
  EXPECT_EQ(bp::region_width(-64), std::numeric_limits<float>::denorm_min());
  // 5^-65 is about 0.26 of the smallest subnormal and rounds to zero, so callers can meet a region
  // width of 0.
  EXPECT_EQ(bp::region_width(-65), 0.0f);
  EXPECT_EQ(bp::region_width(-128), 0.0f);
}

// The short answer may say no to a box in range, never yes to one out of it. Boxes are drawn around
// both of its edges: a scaled extent near 1 (half diagonal near 0.05) and coordinates near the reach
// of depth-0 regions, as well as far from both.
TEST(BroadPhaseSizeClass, SureReachNeverAdmitsABoxItsOwnClassLeavesOut) {
  // The seed fixes the engine's sequence, but the mapping to floats is up to the standard library,
  // so the boxes can differ between toolchains.
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float reach0 = bp::MAX_CELLS_FROM_ORIGIN;
  const auto coordinate = [&]() {
    const float sign = unit(rng) < 0.5f ? -1.0f : 1.0f;
    switch (rng() % 3) {
      case 0: return sign * reach0 * (0.999f + 0.002f * unit(rng));
      case 1: return sign * std::ldexp(unit(rng), static_cast<int>(rng() % 30) - 6);
      default: return sign * std::nextafter(reach0, unit(rng) < 0.5f ? 0.0f : 1e30f);
    }
  };
  const auto half_extent = [&]() {
    switch (rng() % 3) {
      // A half extent of 0.05 on one axis alone gives 2 * 0.05 * 10 = 1, the scaled extent of
      // depth 0.
      case 0: return 0.05f * (0.99f + 0.02f * unit(rng));
      case 1: return std::ldexp(unit(rng), static_cast<int>(rng() % 40) - 30);
      default: return 0.0f;
    }
  };
  int admitted = 0;
  int refused = 0;
  for (int i = 0; i < 200000; ++i) {
    const float cx = coordinate();
    const float cy = coordinate();
    const float hx = half_extent();
    const float hy = half_extent();
    // Rounding can swallow a small half extent: near 2^22 floats are 0.5 apart, so 0.05 vanishes.
    // The checks therefore measure the finished box.
    const Aabb box{{cx - hx, cy - hy}, {cx + hx, cy + hy}};
    if (!bp::surely_within_reach(box)) {
      ++refused;
      continue;
    }
    ++admitted;
    const int8_t depth = bp::layer_depth_of(box);
    const float reach = bp::MAX_CELLS_FROM_ORIGIN * bp::region_width(depth);
    // Below depth 0 the regions are narrower and the reach shrinks with them, to a fifth at depth
    // -1.
    ASSERT_GE(depth, 0) << box;
    ASSERT_TRUE(std::fabs(box.mins.x) <= reach && std::fabs(box.mins.y) <= reach &&
                std::fabs(box.maxs.x) <= reach && std::fabs(box.maxs.y) <= reach)
        << box;
  }
  // Refusals go unchecked in the loop, so a function that always said no would pass without this
  // count.
  EXPECT_GT(admitted, 1000);
  EXPECT_GT(refused, 1000);
  // Not finite: never admitted.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so the check has to admit on a passed comparison, not refuse
  // on a failed one.
  EXPECT_FALSE(bp::surely_within_reach({{nan, 0.0f}, {1.0f, 1.0f}}));
  EXPECT_FALSE(bp::surely_within_reach({{0.0f, 0.0f}, {1.0f, std::numeric_limits<float>::infinity()}}));
}

TEST(BroadPhaseGrid, CellKeysFloorAndSaturate) {
  EXPECT_EQ(bp::point_key({25.0f, 0.0f}, 25.0f), (bp::Cell{1, 0}));
  // -0.5 / 25 = -0.02 must floor to -1; truncation would merge the cells on both sides of zero.
  EXPECT_EQ(bp::point_key({-0.5f, 24.999f}, 25.0f), (bp::Cell{-1, 0}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(bp::point_key({nan, 1e30f}, 1.0f), (bp::Cell{0, 2147483647}));
  // Dividing by width 0 gives minus infinity, which saturates to the lowest key.
  EXPECT_EQ(bp::point_key({-1e30f, -3.0f}, 0.0f), (bp::Cell{-2147483647 - 1, -2147483647 - 1}));
  const Aabb box = bp::cell_box({-1, 2}, 25.0f);
  EXPECT_EQ(box, (Aabb{{-25.0f, 50.0f}, {0.0f, 75.0f}}));
}

TEST(BroadPhaseGrid, CellKeyEqualsTheSaturatedFloorAcrossTheRangeEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  // This is 2147483520, the largest float that still fits int32_t. -2147483648 fits exactly, but
  // the next float below it does not.
  const float below_limit = std::nextafter(2147483648.0f, 0.0f);
  for (const float q : {0.0f, -0.0f, 0.25f, -0.25f, -1.0f, 1.0f, -1.5f, 7.999999f, -7.999999f, 8388607.5f,
                        -8388607.5f, below_limit, -below_limit, 2147483648.0f, -2147483648.0f,
                        std::nextafter(-2147483648.0f, -inf), 1e30f, -1e30f, inf, -inf}) {
    SCOPED_TRACE(q);
    // Whole negatives matter here: -1.0 must stay -1, while -1.5 becomes -2.
    EXPECT_EQ(bp::floor_key(q), quillet2d::saturating_cast<int32_t>(std::floor(q)));
  }
}
