// Basic math: rotations, poses and their inverses, NaN-ignoring min/max, saturating casts, ulps.
#include "quillet2d/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace quillet2d {
// Has to be in the namespace of Vector2 for GoogleTest to find it by argument-dependent lookup.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
}  // namespace quillet2d

namespace quillet2d {
namespace {

// Built from cosine 0 and sine 1 instead of an angle, so that products with small integers are
// exact and the tests below may compare with ==.
constexpr Rotation QUARTER_TURN = Rotation::from_cos_sin(0.0f, 1.0f);
const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Rotation, QuarterTurnRotatesCounterClockwiseAndInverseUndoesIt) {
  EXPECT_EQ(QUARTER_TURN * Vector2(1.0f, 0.0f), Vector2(0.0f, 1.0f));
  // The turn maps (x, y) to (-y, x), so (2, 3) becomes (-3, 2).
  EXPECT_EQ(QUARTER_TURN * Vector2(2.0f, 3.0f), Vector2(-3.0f, 2.0f));
  EXPECT_EQ(QUARTER_TURN.inverse_transform(Vector2(-3.0f, 2.0f)), Vector2(2.0f, 3.0f));
  EXPECT_EQ(QUARTER_TURN.inverse() * Vector2(0.0f, 1.0f), Vector2(1.0f, 0.0f));
  // Composition is a complex product: re = 0 * 0 - 1 * 1 = -1 and im = 0 * 1 + 1 * 0 = 0.
  const Rotation half = QUARTER_TURN * QUARTER_TURN;
  EXPECT_EQ(half.re, -1.0f);
  EXPECT_EQ(half.im, 0.0f);
}

TEST(Rotation, AngleRoundTripsThroughTheDeterministicTrig) {
  const Rotation r = Rotation::from_angle(FRAC_PI_2);
  // The float nearest to pi/2 is not pi/2 itself, and its cosine is about -4.4e-8. An ulp
  // comparison against 0 would reject that, so an absolute tolerance is used.
  EXPECT_NEAR(r.re, 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(r.im, 1.0f);
  EXPECT_FLOAT_EQ(QUARTER_TURN.angle(), FRAC_PI_2);
  EXPECT_FLOAT_EQ(Rotation::from_angle(0.5f).angle(), 0.5f);
  // At -2.5 both cosine and sine are negative. An angle recovered from their ratio alone would
  // land in the wrong quadrant, at about 0.64.
  EXPECT_FLOAT_EQ(Rotation::from_angle(-2.5f).angle(), -2.5f);
  EXPECT_EQ(Rotation::from_angle(0.0f), Rotation::identity());
}

TEST(Isometry, RotatesThenTranslates) {
  const Isometry pose{QUARTER_TURN, {10.0f, 20.0f}};
  // (1, 2) turns into (-2, 1) and moves to (8, 21). Translating first would give (-22, 11)
  // instead.
  EXPECT_EQ(pose * Point2(1.0f, 2.0f), Point2(8.0f, 21.0f));
  // Directions are only rotated; the translation applies to points.
  EXPECT_EQ(pose.transform_vector(Vector2(1.0f, 2.0f)), Vector2(-2.0f, 1.0f));
  EXPECT_EQ(pose.inverse_transform_point(Point2(8.0f, 21.0f)), Point2(1.0f, 2.0f));
  EXPECT_EQ(pose.inverse_transform_vector(Vector2(-2.0f, 1.0f)), Vector2(1.0f, 2.0f));
}

TEST(Isometry, InverseAndCompositionAgree) {
  const Isometry a{QUARTER_TURN, {10.0f, 20.0f}};
  const Isometry b{QUARTER_TURN.inverse(), {1.0f, -2.0f}};
  const Point2 p{3.0f, 5.0f};

  // a takes p to (5, 23); its inverse turns that into (23, -5) and adds (-20, 10), which is (3, 5)
  // again.
  EXPECT_EQ(a.inverse() * (a * p), p);
  EXPECT_EQ(a * a.inverse(), Isometry::identity());
  // (a * b)(p) = a(b(p))
  EXPECT_EQ((a * b) * p, a * (b * p));
  // inv_mul is a^-1 * b without forming the inverse first; exact here because the numbers are.
  EXPECT_EQ(a.inv_mul(b), a.inverse() * b);
  EXPECT_EQ(a.inv_mul(a), Isometry::identity());
}

TEST(Isometry, InvMulMatchesInverseTimesUpToRounding) {
  const Isometry a = Isometry::new_pose({1.5f, -0.25f}, 0.7f);
  const Isometry b = Isometry::new_pose({-3.0f, 2.0f}, -1.9f);
  // With arbitrary angles the two routes round differently. The translations are several units
  // long, so they get a wider tolerance than the rotation parts.
  const Isometry direct = a.inv_mul(b);
  const Isometry composed = a.inverse() * b;
  EXPECT_NEAR(direct.rotation.re, composed.rotation.re, 1e-6f);
  EXPECT_NEAR(direct.rotation.im, composed.rotation.im, 1e-6f);
  EXPECT_NEAR(direct.translation.x, composed.translation.x, 1e-5f);
  EXPECT_NEAR(direct.translation.y, composed.translation.y, 1e-5f);
}

TEST(MinMaxNum, ANanOperandYieldsTheOther) {
  struct Case {
    float a, b, min, max;
  };
  const Case cases[] = {
      {1.0f, 2.0f, 1.0f, 2.0f},
      {2.0f, 1.0f, 1.0f, 2.0f},
      {NaN, 2.0f, 2.0f, 2.0f},
      {2.0f, NaN, 2.0f, 2.0f},
      {-MAXF, NaN, -MAXF, -MAXF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(min_num(c.a, c.b), c.min);
    EXPECT_EQ(max_num(c.a, c.b), c.max);
  }
  // With no number on either side the result stays NaN, which EXPECT_EQ could not check because
  // NaN differs from itself.
  EXPECT_TRUE(std::isnan(min_num(NaN, NaN)));
  EXPECT_TRUE(std::isnan(max_num(NaN, NaN)));
  // The choice is made for each component: x takes the only number, y the ordinary minimum of 3
  // and 2.
  EXPECT_EQ(inf(Vector2(NaN, 3.0f), Vector2(1.0f, 2.0f)), Vector2(1.0f, 2.0f));
  EXPECT_EQ(sup(Vector2(NaN, 3.0f), Vector2(1.0f, 2.0f)), Vector2(1.0f, 3.0f));
}

TEST(SaturatingCast, NanIsZeroAndOutOfRangeSaturates) {
  // Converting NaN or an out-of-range float to an integer with a plain cast is undefined behaviour
  // in C++, so these cases must be decided before the conversion.
  EXPECT_EQ(saturating_cast<int32_t>(NaN), 0);
  EXPECT_EQ(saturating_cast<int32_t>(3.7f), 3);
  EXPECT_EQ(saturating_cast<int32_t>(-3.7f), -3);
  EXPECT_EQ(saturating_cast<int32_t>(1e10f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturating_cast<int32_t>(-1e10f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturating_cast<int32_t>(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
  // 2^31 itself is out of range; the float just below it converts exactly.
  EXPECT_EQ(saturating_cast<int32_t>(2147483648.0f), std::numeric_limits<int32_t>::max());
  // Floats just below 2^31 are 128 apart, so this is 2^31 - 128. The int32_t maximum itself rounds
  // up to 2^31 as a float, which makes a check with > instead of >= let 2^31 through.
  EXPECT_EQ(saturating_cast<int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(saturating_cast<uint32_t>(-0.5f), 0u);
  EXPECT_EQ(saturating_cast<uint32_t>(-1e10f), 0u);
  EXPECT_EQ(saturating_cast<uint32_t>(5e9f), std::numeric_limits<uint32_t>::max());
}

TEST(Ulps, CountsFloatsBetweenValuesAcrossZero) {
  const float one_up = std::nextafter(1.0f, 2.0f);
  EXPECT_EQ(ulps_between(1.0f, one_up), 1u);
  EXPECT_EQ(ulps_between(one_up, 1.0f), 1u);
  EXPECT_EQ(ulps_between(0.0f, -0.0f), 0u);
  const float smallest = std::numeric_limits<float>::denorm_min();
  // One step leads from -smallest to zero and one from zero to smallest. Raw bit patterns do not
  // count this way, since the sign bit sets the negative floats far apart.
  EXPECT_EQ(ulps_between(-smallest, smallest), 2u);

  float four_up = 1.0f;
  for (int i = 0; i < 4; ++i) four_up = std::nextafter(four_up, 2.0f);
  // The default tolerance includes its limit: four steps still match, the fifth does not.
  EXPECT_TRUE(ulps_eq(1.0f, four_up));
  EXPECT_FALSE(ulps_eq(1.0f, std::nextafter(four_up, 2.0f)));
  EXPECT_TRUE(ulps_eq(0.0f, -0.0f));
  EXPECT_FALSE(ulps_eq(smallest, -smallest));  // opposite signs never match unless equal
  EXPECT_FALSE(ulps_eq(NaN, NaN));
  EXPECT_FALSE(ulps_eq(1.0f, NaN));
}

TEST(Vector2Ops, PerpOrthogonalAndNormalize) {
  const Vector2 a{1.0f, 2.0f};
  const Vector2 b{3.0f, -1.0f};
  // The perp product is the 2D cross product, here -1 - 6 = -7; its sign depends on the order of
  // the operands.
  EXPECT_EQ(a.perp(b), 1.0f * -1.0f - 2.0f * 3.0f);
  EXPECT_EQ(a.orthogonal(), Vector2(-2.0f, 1.0f));
  EXPECT_EQ(a.dot(b), 1.0f);

  const MaybeUnit u = try_normalize({3.0f, 4.0f});
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(u.norm, 5.0f);
  EXPECT_FLOAT_EQ(u.dir.x, 0.6f);
  EXPECT_FLOAT_EQ(u.dir.y, 0.8f);
  // A squared length of exactly 2^-46 still counts as zero; just above it does not.
  EXPECT_FALSE(try_normalize({std::sqrt(EPS_SQ_LENGTH), 0.0f}).ok);
  // The factor 1.001 raises the squared length by about 0.2 percent, enough to pass the strict
  // limit despite rounding.
  EXPECT_TRUE(try_normalize({std::sqrt(EPS_SQ_LENGTH) * 1.001f, 0.0f}).ok);
  // A NaN length fails every ordered comparison, so the test has to be one that accepts long
  // vectors, not one that rejects short ones.
  EXPECT_FALSE(try_normalize({NaN, 0.0f}).ok);
}

}  // namespace
}  // namespace quillet2d
