// Boxes and bounding circles: construction, loosening, rotation, the slab ray test and the point
// projection with shift.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/query/ray.hpp"
#include "quillet2d/utils/center.hpp"

namespace quillet2d {
// Pins boxes, bounding circles and point averages to hand-worked values, comparing exactly where
// the arithmetic allows it and within a few float steps elsewhere. The printers sit in the types'
// own namespace because GoogleTest finds PrintTo by argument-dependent lookup; they only shape
// failure messages. Case tables run through one loop, with a scoped trace naming the failing case.
// Refused input, such as a negative margin or an empty point list, must end the process with a
// fixed message, so those checks are death tests.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
static void PrintTo(const Aabb& b, std::ostream* os) {
  *os << "Aabb { mins: (" << b.mins.x << ", " << b.mins.y << "), maxs: (" << b.maxs.x << ", " << b.maxs.y << ") }";
}
}  // namespace quillet2d

namespace quillet2d {
namespace {

const Aabb UNIT_BOX{{-1.0f, -1.0f}, {1.0f, 1.0f}};
const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(AabbRayToi, SlabTestCases) {
  struct Case {
    const char* name;
    Point2 origin;
    Vector2 dir;
    float max_toi;
    bool solid;
    std::optional<float> expected;
  };
  // Each axis gives a time interval, and the ray hits while both overlap. From (-3, 0) along (1,
  // 2), x is entered at 2 but y is left at 0.5, so it misses. From (0.5, 0) along (1, 1), x is
  // left at 0.5 and y at 1, so the hollow exit is 0.5. An axis with no motion only asks whether
  // the origin lies in its closed slab. A NaN limit acts as no limit.
  const Case cases[] = {
      {"hit from outside", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 2.0f},
      {"hit from outside, hollow", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 2.0f},
      {"hit from the max side", {3.0f, 0.5f}, {-2.0f, 0.0f}, 10.0f, true, 1.0f},
      {"hit beyond max toi", {-3.0f, 0.0f}, {1.0f, 0.0f}, 1.5f, true, std::nullopt},
      {"inside, solid", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f},
      {"inside, hollow exits", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 1.0f},
      {"inside, hollow exit beyond max toi", {0.0f, 0.0f}, {1.0f, 0.0f}, 0.5f, false, std::nullopt},
      {"inside, hollow exit along a diagonal", {0.5f, 0.0f}, {1.0f, 1.0f}, 10.0f, false, 0.5f},
      {"parallel outside the y slab", {0.0f, 2.0f}, {1.0f, 0.0f}, 10.0f, true, std::nullopt},
      {"parallel on the boundary", {-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 2.0f},
      {"pointing away", {-3.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, true, std::nullopt},
      {"missing diagonally", {-3.0f, 0.0f}, {1.0f, 2.0f}, 10.0f, true, std::nullopt},
      {"zero direction inside", {0.5f, 0.5f}, {0.0f, 0.0f}, 10.0f, true, 0.0f},
      {"zero direction outside", {2.0f, 0.5f}, {0.0f, 0.0f}, 10.0f, true, std::nullopt},
      {"NaN max toi keeps the box exit", {-3.0f, 0.0f}, {1.0f, 0.0f}, NaN, true, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals are compared whole and exactly: a miss must be empty, and a time must match
    // without tolerance.
    EXPECT_EQ(UNIT_BOX.ray_toi(Ray{c.origin, c.dir}, c.max_toi, c.solid), c.expected);
  }
}

TEST(Aabb, LoosenedGrowsBothCorners) {
  EXPECT_EQ(UNIT_BOX.loosened(0.0f), UNIT_BOX);
  EXPECT_EQ(UNIT_BOX.loosened(0.5f), (Aabb{{-1.5f, -1.5f}, {1.5f, 1.5f}}));
}

TEST(AabbDeathTest, LoosenedRefusesANegativeOrNanMargin) {
  EXPECT_DEATH(UNIT_BOX.loosened(-0.1f), "The loosening margin must be positive\\.");
  // NaN needs its own case because any ordered comparison with it is false, so a test for margin <
  // 0 alone would let it through.
  EXPECT_DEATH(UNIT_BOX.loosened(NaN), "The loosening margin must be positive\\.");
}

TEST(Aabb, TransformByQuarterTurnSwapsExtentsAroundTheMovedCentre) {
  const Isometry quarter_turn{Rotation::from_cos_sin(0.0f, 1.0f), {2.0f, 3.0f}};
  const Aabb centred{{-1.0f, -0.5f}, {1.0f, 0.5f}};
  // Half extents (1, 0.5) become (0.5, 1) around the moved centre (2, 3), so x spans 1.5 to 2.5
  // and y spans 2 to 4.
  EXPECT_EQ(centred.transform_by(quarter_turn), (Aabb{{1.5f, 2.0f}, {2.5f, 4.0f}}));
  // Off-centre: the centre (1, 0.5) turns to (-0.5, 1) before the translation.
  const Aabb off_centre{{0.0f, 0.0f}, {2.0f, 1.0f}};
  EXPECT_EQ(off_centre.transform_by(quarter_turn), (Aabb{{1.0f, 3.0f}, {2.0f, 5.0f}}));
}

TEST(Aabb, TransformByEighthTurnEnclosesTheRotatedCorners) {
  const float h = 0.70710677f;
  const Aabb box{{-1.0f, -1.0f}, {1.0f, 1.0f}};
  const Aabb moved = box.transform_by({Rotation::from_cos_sin(h, h), {0.0f, 0.0f}});
  // A corner of the box turns onto each axis at distance sqrt(2), which is 2 * h, so the enclosing
  // box grows from half extent 1 to about 1.414.
  EXPECT_FLOAT_EQ(moved.maxs.x, 2.0f * h);
  EXPECT_FLOAT_EQ(moved.maxs.y, 2.0f * h);
  EXPECT_EQ(moved.mins, -moved.maxs);
}

TEST(Aabb, FromPointsTakesComponentwiseExtremes) {
  // The corners mix coordinates from different points: the least x comes from the second, the
  // least y from the first and both maxima from the third. No input point need be a corner.
  const std::vector<Point2> points{{1.0f, -2.0f}, {-3.0f, 0.5f}, {2.0f, 4.0f}};
  EXPECT_EQ(Aabb::from_points(points), (Aabb{{-3.0f, -2.0f}, {2.0f, 4.0f}}));
  const std::vector<Point2> one{{1.0f, 2.0f}};
  EXPECT_EQ(Aabb::from_points(one), (Aabb{{1.0f, 2.0f}, {1.0f, 2.0f}}));
}

TEST(AabbDeathTest, FromPointsRefusesAnEmptyList) {
  EXPECT_DEATH(Aabb::from_points({}),
               "Point cloud Aabb construction: the input iterator should yield at least one point\\.");
}

TEST(Aabb, TouchingBoxesIntersectAndInvalidIsNeutral) {
  // Bounds are closed: sharing the line x = 1, or just the corner point (1, 1), counts as
  // intersecting, while a gap of 0.001 does not.
  const Aabb right{{1.0f, -0.5f}, {2.0f, 0.5f}};
  EXPECT_TRUE(UNIT_BOX.intersects(right));
  EXPECT_TRUE(right.intersects(UNIT_BOX));
  const Aabb corner{{1.0f, 1.0f}, {2.0f, 2.0f}};
  EXPECT_TRUE(UNIT_BOX.intersects(corner));
  const Aabb apart{{1.001f, 0.0f}, {2.0f, 0.5f}};
  EXPECT_FALSE(UNIT_BOX.intersects(apart));
  // Merging into the invalid box returns the other box unchanged, which makes it a fit starting
  // value for accumulating a union.
  EXPECT_EQ(Aabb::new_invalid().merged(right), right);
  EXPECT_EQ(UNIT_BOX.merged(right), (Aabb{{-1.0f, -1.0f}, {2.0f, 1.0f}}));
}

TEST(Aabb, DebugTextNamesBothFields) {
  std::ostringstream text;
  text << Aabb{{-1.0f, -2.5f}, {3.0f, 4.0f}};
  // The square brackets belong to the box's stream output; PrintTo above writes parentheses and is
  // not what this test covers.
  EXPECT_EQ(text.str(), "Aabb { mins: [-1, -2.5], maxs: [3, 4] }");
}

TEST(AabbProjectLocalPointAndShift, Cases) {
  // Wider than tall.
  const Aabb box{{-2.0f, -1.0f}, {2.0f, 1.0f}};
  struct Case {
    const char* name;
    Point2 p;
    bool solid;
    Point2 projected;
    bool inside;
    Vector2 shift;
  };
  // The shift is the projected point minus the query point. Inside, the nearest face wins: (1.5,
  // 0.25) is 0.5 from the right face and 0.75 from the top, so it moves by (0.5, 0). The centre is
  // 1 from both y faces but 2 from the x faces, and that tie goes to the lower side. Beyond a
  // corner both components shift.
  const Case cases[] = {
      {"centre, hollow: a y face, min side on a tie", {0.0f, 0.0f}, false, {0.0f, -1.0f}, true, {0.0f, -1.0f}},
      {"centre, solid", {0.0f, 0.0f}, true, {0.0f, 0.0f}, true, {0.0f, 0.0f}},
      {"near the top face", {0.5f, 0.8f}, false, {0.5f, 1.0f}, true, {0.0f, 0.2f}},
      {"near the left face", {-1.75f, 0.0f}, false, {-2.0f, 0.0f}, true, {-0.25f, 0.0f}},
      {"near the right face", {1.5f, 0.25f}, false, {2.0f, 0.25f}, true, {0.5f, 0.0f}},
      {"on the right face, hollow", {2.0f, 0.5f}, false, {2.0f, 0.5f}, true, {0.0f, 0.0f}},
      {"on the right face, solid", {2.0f, 0.5f}, true, {2.0f, 0.5f}, true, {0.0f, 0.0f}},
      {"outside on x", {-3.0f, 0.5f}, false, {-2.0f, 0.5f}, false, {1.0f, 0.0f}},
      {"outside a corner", {3.0f, 2.0f}, true, {2.0f, 1.0f}, false, {-1.0f, -1.0f}},
      {"outside below", {0.5f, -4.0f}, false, {0.5f, -1.0f}, false, {0.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectionWithShift r = box.project_local_point_and_shift(c.p, c.solid);
    EXPECT_FLOAT_EQ(r.projection.point.x, c.projected.x);
    EXPECT_FLOAT_EQ(r.projection.point.y, c.projected.y);
    EXPECT_EQ(r.projection.is_inside, c.inside);
    // Subtraction can round, since values such as 0.8 have no exact float form, so the shift is
    // compared with tolerance.
    EXPECT_FLOAT_EQ(r.shift.x, c.shift.x);
    EXPECT_FLOAT_EQ(r.shift.y, c.shift.y);
  }
}

TEST(Center, WeightIsRoundedOnceToSinglePrecision) {
  const std::vector<Point2> two{{0.0f, 0.0f}, {3.0f, 1.0f}};
  EXPECT_EQ(utils::center(two), Point2(1.5f, 0.5f));
  // 1/3 rounds to 0.33333334, so the centre of one unit point and two zeros is that weight exactly.
  const std::vector<Point2> three{{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}};
  EXPECT_EQ(utils::center(three), Point2(0.33333334f, 0.33333334f));
}

TEST(CenterDeathTest, EmptySetHasNoCentre) {
  EXPECT_DEATH(utils::center({}), "Cannot compute the center of less than 1 point\\.");
}

TEST(BoundingSphere, FromPointsReachesTheFarthestPoint) {
  const std::vector<Point2> two{{-1.0f, 2.0f}, {3.0f, 2.0f}};
  const BoundingSphere s2 = BoundingSphere::from_points(two);
  EXPECT_EQ(s2.center, Point2(1.0f, 2.0f));
  EXPECT_EQ(s2.radius, 2.0f);

  const std::vector<Point2> three{{0.0f, 0.0f}, {3.0f, 0.0f}, {0.0f, 3.0f}};
  const BoundingSphere s3 = BoundingSphere::from_points(three);
  // The centre is the mean of the points, about (1, 1), not that of the smallest enclosing circle.
  // The farthest points are (3, 0) and (0, 3), at offset (2, 1) or its mirror, hence the radius
  // sqrt(5).
  EXPECT_EQ(s3.center, utils::center(three));
  EXPECT_FLOAT_EQ(s3.radius, std::sqrt(5.0f));
  // Containment is checked without tolerance, so the radius may not round below the distance of
  // any input point.
  for (const Point2& p : three) EXPECT_LE((p - s3.center).norm(), s3.radius);

  const std::vector<Point2> one{{4.0f, 5.0f}};
  EXPECT_EQ(BoundingSphere::from_points(one), BoundingSphere::new_sphere({4.0f, 5.0f}, 0.0f));
}

TEST(BoundingSphereDeathTest, EmptySetHasNoCentre) {
  // The expected message is the one utils::center gives for an empty set.
  EXPECT_DEATH(BoundingSphere::from_points({}), "Cannot compute the center of less than 1 point\\.");
}

}  // namespace
}  // namespace quillet2d
