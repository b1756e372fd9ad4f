// Mass records: building, reading back, sums, rescaling and the per-shape formulas.
#include "quillet2d/mass_properties/mass_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace quillet2d {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// Vector2 and not in the anonymous one below; failed comparisons then show coordinates instead of
// raw bytes. Being static, it cannot collide at link time with the same helper in another test
// file.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
}  // namespace quillet2d

namespace quillet2d {
namespace {

// Compares representations, not values: == would accept -0 for 0 and reject a NaN against itself,
// while memcmp does the opposite. The fields are copied into plain arrays first, so padding in the
// record can never decide the result.
bool same_bits(const MassProperties& a, const MassProperties& b) {
  const float fa[4] = {a.local_com.x, a.local_com.y, a.inv_mass, a.inv_inertia_sqrt};
  const float fb[4] = {b.local_com.x, b.local_com.y, b.inv_mass, b.inv_inertia_sqrt};
  return std::memcmp(fa, fb, sizeof fa) == 0;
}

TEST(MassProperties, BuildsInversesOnlyOfNonZeroValues) {
  // The record stores 1/4 = 0.25 and 1/sqrt(16) = 0.25. Powers of two survive the inversion and
  // the way back without rounding, which is why exact equality is used here.
  const MassProperties m = MassProperties::from_com_mass_inertia({1.0f, 2.0f}, 4.0f, 16.0f);
  EXPECT_EQ(m.local_com, Point2(1.0f, 2.0f));
  EXPECT_EQ(m.inv_mass, 0.25f);
  EXPECT_EQ(m.inv_inertia_sqrt, 0.25f);
  EXPECT_EQ(m.mass(), 4.0f);
  EXPECT_EQ(m.principal_inertia(), 16.0f);

  // A zero is stored as a zero inverse instead of 1/0 = infinity, and reading it back gives 0
  // again.
  const MassProperties none = MassProperties::from_com_mass_inertia({0.0f, 0.0f}, 0.0f, 0.0f);
  EXPECT_EQ(none, MassProperties::zero());
  EXPECT_EQ(none.mass(), 0.0f);
  EXPECT_EQ(none.principal_inertia(), 0.0f);

  // NaN is not equal to zero, so it is inverted like an ordinary value and stays visible. A guard
  // written as "value > 0" would silently turn it into the zero record.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MassProperties broken = MassProperties::from_com_mass_inertia({0.0f, 0.0f}, nan, nan);
  EXPECT_TRUE(std::isnan(broken.inv_mass));
  EXPECT_TRUE(std::isnan(broken.inv_inertia_sqrt));
}

TEST(MassProperties, BallFormula) {
  const MassProperties m = MassProperties::from_ball(1.0f, 1.0f);
  EXPECT_EQ(m.local_com, Point2(0.0f, 0.0f));
  // With density 1 and radius 1 the mass is pi * r^2 = pi and the inertia m * r^2 / 2 = pi / 2.
  EXPECT_FLOAT_EQ(m.mass(), 3.1415927f);
  EXPECT_FLOAT_EQ(m.inv_mass, 0.31830987f);
  EXPECT_FLOAT_EQ(m.principal_inertia(), 1.5707964f);
  // The stored field can be compared exactly, whereas principal_inertia() inverts and squares it
  // again and is only good to a few ulps.
  EXPECT_EQ(m.inv_inertia_sqrt, 1.0f / std::sqrt(1.5707964f));
  EXPECT_EQ(MassProperties::from_ball(1.0f, 0.0f), MassProperties::zero());
}

TEST(MassProperties, CuboidFormula) {
  // The vector holds half extents: the box is 2 x 1, so its mass is 2 * 2 = 4 and its inertia 4 *
  // (1^2 + 0.5^2) / 3 = 5/3.
  const MassProperties m = MassProperties::from_cuboid(2.0f, {1.0f, 0.5f});
  EXPECT_EQ(m.local_com, Point2(0.0f, 0.0f));
  EXPECT_EQ(m.mass(), 4.0f);
  EXPECT_FLOAT_EQ(m.principal_inertia(), 5.0f / 3.0f);
  // One vanishing half extent is enough to lose the area, and with it both mass and inertia.
  EXPECT_EQ(MassProperties::from_cuboid(2.0f, {1.0f, 0.0f}), MassProperties::zero());
}

TEST(MassProperties, CapsuleFormula) {
  // Core segment of length 2 along x centred at (2, 0), radius 0.5.
  const MassProperties m = MassProperties::from_capsule(1.0f, {1.0f, 0.0f}, {3.0f, 0.0f}, 0.5f);
  EXPECT_EQ(m.local_com, Point2(2.0f, 0.0f));
  // The two round ends make one full disk of radius 0.5, and the middle is a 2 x 1 rectangle of
  // area 2, so the mass is about 2.785.
  const double disk = 3.1415927 * 0.25;
  const double rect = 0.5 * 1.0 * 4.0;
  EXPECT_FLOAT_EQ(m.mass(), static_cast<float>(disk + rect));
  const double caps = (4.0 * 0.25 + 0.5 * 2.0 * 3.0 * 0.125) * disk;
  // The disk's own term is r^2 / 2 = 0.125 per unit mass, the rectangle's (1^2 + 0.5^2) / 3 from
  // its half extents 1 and 0.5.
  const double rest = 0.25 * 0.5 * disk + (1.0 / 3.0 + 0.25 / 3.0) * rect;
  EXPECT_FLOAT_EQ(m.principal_inertia(), static_cast<float>(caps + rest));
  // A capsule without length is a disk.
  const MassProperties disk_like = MassProperties::from_capsule(1.0f, {0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
  // Compared exactly, so the terms that depend on the length must vanish without leaving any
  // rounding behind.
  EXPECT_EQ(disk_like, MassProperties::from_ball(1.0f, 1.0f));
}

TEST(MassProperties, AddWithTheZeroRecordIsBitExact) {
  // Values such as 0.1, 0.7 and 1/3 have no exact float, so any trip through mass() and back could
  // disturb the last bits. Adding zero therefore has to hand back the other record untouched.
  const MassProperties m = MassProperties::from_com_mass_inertia({0.1f, -0.3f}, 3.0f, 0.7f);
  EXPECT_TRUE(same_bits(m.add(MassProperties::zero()), m));
  EXPECT_TRUE(same_bits(MassProperties::zero().add(m), m));
  // -0 counts as zero too.
  const MassProperties negative_zero{{-0.0f, -0.0f}, -0.0f, 0.0f};
  EXPECT_TRUE(same_bits(negative_zero.add(m), m));

  MassProperties sum = MassProperties::zero();
  // The in-place form needs the same shortcut, so that a running sum started from zero holds its
  // first part unchanged.
  sum.add_assign(m);
  EXPECT_TRUE(same_bits(sum, m));
}

TEST(MassProperties, AddMovesInertiaToTheCombinedCentre) {
  // Both records are point masses without inertia of their own. The result comes entirely from
  // moving them to the common centre: 1 * 1^2 + 1 * 1^2 = 2.
  const MassProperties left = MassProperties::from_com_mass_inertia({-1.0f, 0.0f}, 1.0f, 0.0f);
  const MassProperties right = MassProperties::from_com_mass_inertia({1.0f, 0.0f}, 1.0f, 0.0f);
  const MassProperties both = left.add(right);
  EXPECT_EQ(both.mass(), 2.0f);
  EXPECT_EQ(both.local_com, Point2(0.0f, 0.0f));
  EXPECT_FLOAT_EQ(both.principal_inertia(), 2.0f);

  // Unequal masses: centre (1*0 + 3*4) / 4 = 3, inertia 1 + 2 + 1*9 + 3*1 = 15.
  const MassProperties a = MassProperties::from_com_mass_inertia({0.0f, 0.0f}, 1.0f, 1.0f);
  const MassProperties b = MassProperties::from_com_mass_inertia({4.0f, 0.0f}, 3.0f, 2.0f);
  const MassProperties ab = a.add(b);
  // A mass of 3 is stored as a rounded 1/3, so results derived from it are compared within a few
  // ulps.
  EXPECT_FLOAT_EQ(ab.mass(), 4.0f);
  EXPECT_FLOAT_EQ(ab.local_com.x, 3.0f);
  EXPECT_EQ(ab.local_com.y, 0.0f);
  EXPECT_FLOAT_EQ(ab.principal_inertia(), 15.0f);
}

TEST(MassProperties, SetMassRescalesInertiaWhenAsked) {
  const MassProperties unit = MassProperties::from_com_mass_inertia({1.0f, 1.0f}, 1.0f, 1.0f);
  // Doubling the mass doubles the inertia, from 1 to 2; the centre does not depend on the mass.
  const MassProperties adjusted = unit.set_mass(2.0f, true);
  EXPECT_EQ(adjusted.local_com, unit.local_com);
  EXPECT_EQ(adjusted.mass(), 2.0f);
  EXPECT_FLOAT_EQ(adjusted.principal_inertia(), 2.0f);

  const MassProperties kept = unit.set_mass(2.0f, false);
  EXPECT_EQ(kept.mass(), 2.0f);
  // Without rescaling the stored field is carried over as it is, so it matches exactly.
  EXPECT_EQ(kept.inv_inertia_sqrt, unit.inv_inertia_sqrt);

  EXPECT_EQ(unit.set_mass(0.0f, false).inv_mass, 0.0f);
  // Without a mass to scale from, the inertia cannot be rescaled and drops to zero.
  const MassProperties massless{{0.0f, 0.0f}, 0.0f, 0.5f};
  EXPECT_EQ(massless.set_mass(2.0f, true).inv_inertia_sqrt, 0.0f);
}

TEST(MassProperties, TransformMovesOnlyTheCentre) {
  const MassProperties m = MassProperties::from_com_mass_inertia({1.0f, 0.0f}, 2.0f, 3.0f);
  // The quarter turn takes (1, 0) to (0, 1), and the translation then gives (5, 6). Inertia is
  // about the centre of mass and a single number in 2D, so a rigid motion leaves it alone.
  const MassProperties moved = m.transform_by({Rotation::from_cos_sin(0.0f, 1.0f), {5.0f, 5.0f}});
  EXPECT_EQ(moved.local_com, Point2(5.0f, 6.0f));
  EXPECT_EQ(moved.inv_mass, m.inv_mass);
  EXPECT_EQ(moved.inv_inertia_sqrt, m.inv_inertia_sqrt);
}

TEST(TriangleArea, StableHeronRule) {
  EXPECT_FLOAT_EQ(triangle_area({0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 3.0f}), 6.0f);
  // The same 3-4-5 triangle with its corners in another order, so the side lengths arrive in a
  // different order too.
  EXPECT_FLOAT_EQ(triangle_area({0.0f, 3.0f}, {0.0f, 0.0f}, {4.0f, 0.0f}), 6.0f);
  // Collinear points whose distances are exact give exactly 0; coincident points too, never NaN.
  EXPECT_EQ(triangle_area({0.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 0.0f}), 0.0f);
  // Here the last point lies between the others: the sides are 3, 1.5 and 1.5, and the longest
  // equals the sum of the other two.
  EXPECT_EQ(triangle_area({0.0f, 2.0f}, {0.0f, -1.0f}, {0.0f, 0.5f}), 0.0f);
  EXPECT_EQ(triangle_area({1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}), 0.0f);
  // Otherwise the rounded side lengths leave a sliver; the square root is never taken of a negative.
  EXPECT_NEAR(triangle_area({0.0f, 0.0f}, {1.0f, 1.0f}, {3.0f, 3.0f}), 0.0f, 2e-3f);
  // These points are collinear only up to rounding, so the product under the root may come out
  // slightly below zero.
  EXPECT_FALSE(std::isnan(triangle_area({0.1f, 0.7f}, {0.3f, 2.1f}, {0.2f, 1.4f})));
}

TEST(MassProperties, UnitSquareAsConvexPolygon) {
  const std::vector<Point2> square{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  const AreaAndCenter ac = convex_polygon_area_and_center(square);
  EXPECT_FLOAT_EQ(ac.area, 1.0f);
  EXPECT_FLOAT_EQ(ac.center.x, 0.5f);
  EXPECT_FLOAT_EQ(ac.center.y, 0.5f);

  const MassProperties m = MassProperties::from_convex_polygon(1.0f, square);
  EXPECT_FLOAT_EQ(m.mass(), 1.0f);
  EXPECT_FLOAT_EQ(m.local_com.x, 0.5f);
  EXPECT_FLOAT_EQ(m.local_com.y, 0.5f);
  // (1^2 + 1^2) / 12 = 1/6, taken about the centre of the square and not about its corner at the
  // origin.
  EXPECT_FLOAT_EQ(m.principal_inertia(), 0.16666667f);
}

TEST(MassProperties, ConvexPolygonAgreesWithTheCuboidUpToPlacement) {
  // A 4 x 2 rectangle away from the origin with density 2: same mass and inertia as the cuboid.
  const std::vector<Point2> rect{{10.0f, 5.0f}, {14.0f, 5.0f}, {14.0f, 7.0f}, {10.0f, 7.0f}};
  const MassProperties polygon = MassProperties::from_convex_polygon(2.0f, rect);
  const MassProperties cuboid = MassProperties::from_cuboid(2.0f, {2.0f, 1.0f});
  EXPECT_FLOAT_EQ(polygon.local_com.x, 12.0f);
  EXPECT_FLOAT_EQ(polygon.local_com.y, 6.0f);
  EXPECT_FLOAT_EQ(polygon.mass(), cuboid.mass());
  // The mass is 16 and the inertia 16 * (2^2 + 1^2) / 3, about 26.67. Left about the origin it
  // would be larger by 16 * (12^2 + 6^2) = 2880, so this catches a missing shift to the centre.
  EXPECT_NEAR(polygon.principal_inertia(), cuboid.principal_inertia(), 1e-4f);
}

TEST(MassProperties, RightTriangle) {
  const Point2 a{0.0f, 0.0f}, b{1.0f, 0.0f}, c{0.0f, 1.0f};
  EXPECT_FLOAT_EQ(triangle_area(a, b, c), 0.5f);
  const MassProperties m = MassProperties::from_triangle(1.0f, a, b, c);
  EXPECT_FLOAT_EQ(m.mass(), 0.5f);
  EXPECT_FLOAT_EQ(m.local_com.x, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(m.local_com.y, 1.0f / 3.0f);
  // For legs of length 1 the inertia about the centroid is m * (1 + 1) / 18 = 0.5 * 2 / 18 = 1/18.
  EXPECT_NEAR(m.principal_inertia(), 1.0f / 18.0f, 1e-6f);

  // The same triangle as a polygon gives the same distribution.
  const std::vector<Point2> polygon{a, b, c};
  const MassProperties p = MassProperties::from_convex_polygon(1.0f, polygon);
  EXPECT_FLOAT_EQ(p.mass(), 0.5f);
  EXPECT_FLOAT_EQ(p.local_com.x, 1.0f / 3.0f);
  EXPECT_NEAR(p.principal_inertia(), 1.0f / 18.0f, 1e-6f);
}

TEST(MassProperties, DegenerateShapesHaveNoMass) {
  const MassProperties flat = MassProperties::from_triangle(1.0f, {0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f});
  EXPECT_EQ(flat.inv_mass, 0.0f);
  EXPECT_EQ(flat.inv_inertia_sqrt, 0.0f);
  // The centre is still defined without an area: the mean of the corners, (0 + 1 + 2) / 3 = 1.
  EXPECT_FLOAT_EQ(flat.local_com.x, 1.0f);

  // Collinear polygon: no area, the centre falls back to the mean of the points.
  const std::vector<Point2> line{{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}};
  const MassProperties m = MassProperties::from_convex_polygon(1.0f, line);
  EXPECT_EQ(m.inv_mass, 0.0f);
  EXPECT_EQ(m.inv_inertia_sqrt, 0.0f);
  EXPECT_EQ(m.local_com, Point2(1.5f, 0.0f));

  // A single point spans no triangle, so its own position is the mean.
  const std::vector<Point2> one{{2.0f, -1.0f}};
  const AreaAndCenter single = convex_polygon_area_and_center(one);
  EXPECT_EQ(single.area, 0.0f);
  EXPECT_EQ(single.center, Point2(2.0f, -1.0f));
}

TEST(MassPropertiesDeathTest, PolygonWithoutPointsHasNoMean) {
  // An empty polygon would need a division by a count of zero, so the call must abort instead.
  // EXPECT_DEATH runs it in a child process and looks for the text in its error output.
  EXPECT_DEATH(convex_polygon_area_and_center({}), "internal error");
}

}  // namespace
}  // namespace quillet2d
