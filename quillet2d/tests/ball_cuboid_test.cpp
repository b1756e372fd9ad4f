// Ball and cuboid: ray casts, point projection with features, support routines, bounding volumes
// and mass properties.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"

namespace quillet2d {
namespace {

// Checks the ball and the cuboid against hand-worked answers, largely as tables of named cases run
// through one loop. Presence of an optional hit is asserted before its value is read, and the case
// name goes into the failure message. Where a shape offers two routes to an answer, such as a bare
// cast time and a full intersection, both run on the same input to pin where they agree. The
// rotated cuboid queries share one exact quarter turn, which keeps their expected values round.
constexpr float kTol = 1e-6f;
// Cosine 0 and sine 1 send a local point (x, y) to (1 - y, x); for example (-3, 0) lands on (1,
// -3).
constexpr Isometry kQuarterTurn{Rotation{0.0f, 1.0f}, {1.0f, 0.0f}};  // exact 90 degrees, moved by (1, 0)

// The tolerance is absolute and applies to each component. The checks are non-fatal, so a failing
// case does not stop the cases after it.
void expect_vec_near(Vector2 actual, Vector2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTol) << what;
  EXPECT_NEAR(actual.y, expected.y, kTol) << what;
}

// ---------------------------------------------------------------------------------------------
// Ball

struct BallRayCase {
  std::string name;
  Ray ray;
  float max_toi;
  bool solid;
  std::optional<float> toi;  // none: miss
  // A hit from outside expects the outward normal; one from inside expects the normal toward the
  // centre.
  Vector2 normal;
};

TEST(Ball, RayIntersectionCases) {
  const Ball ball(1.0f);
  // At height 0.5 the unit circle lies at x = sqrt(1 - 0.25), about 0.866. A ray starting at x = 0
  // with speed 1 leaves the ball at that same time.
  const float exit_t = std::sqrt(0.75f);
  const Vector2 exit_q{exit_t, 0.5f};
  // Times count in lengths of the direction vector, not in distance: from x = -3 with direction
  // (2, 0) the surface at x = -1 is 2 away and is reached at time 1. A zero direction hits at time
  // 0 when the origin is inside, even when hollow, and misses when it is outside.
  const std::vector<BallRayCase> cases = {
      {"enters from outside", {{-2, 0}, {1, 0}}, 10, true, 1.0f, {-1, 0}},
      {"entry beyond max toi", {{-2, 0}, {1, 0}}, 0.5f, true, std::nullopt, {}},
      {"entry exactly at max toi", {{-2, 0}, {1, 0}}, 1.0f, true, 1.0f, {-1, 0}},
      {"inside, hollow: exit", {{0, 0.5f}, {1, 0}}, 10, false, exit_t, -(exit_q / exit_q.norm())},
      {"inside, solid: at once", {{0, 0.5f}, {1, 0}}, 10, true, 0.0f, -(Vector2{0, 0.5f} / 0.5f)},
      {"outside moving away", {{2, 0}, {1, 0}}, 10, true, std::nullopt, {}},
      {"passes beside", {{-2, 2}, {1, 0}}, 10, true, std::nullopt, {}},
      {"zero direction inside", {{0.5f, 0}, {0, 0}}, 10, false, 0.0f, {-1, 0}},
      {"zero direction outside", {{2, 0}, {0, 0}}, 10, true, std::nullopt, {}},
      {"unnormalised direction", {{-3, 0}, {2, 0}}, 10, true, 1.0f, {-1, 0}},
  };
  for (const auto& c : cases) {
    auto hit = ball.ray_intersection(c.ray, c.max_toi, c.solid);
    // A fatal check, because the loop goes on to dereference both optionals; a mismatch ends the
    // whole test, not just this case.
    ASSERT_EQ(hit.has_value(), c.toi.has_value()) << c.name;
    auto toi = ball.cast_local_ray(c.ray, c.max_toi, c.solid);
    ASSERT_EQ(toi.has_value(), c.toi.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_NEAR(hit->time_of_impact, *c.toi, kTol) << c.name;
    // Exact equality on purpose: the two queries must report the same time, not merely times
    // within kTol of each other.
    EXPECT_EQ(*toi, hit->time_of_impact) << c.name;
    expect_vec_near(hit->normal, c.normal, c.name);
    EXPECT_EQ(hit->feature, FeatureId::face(0)) << c.name;
  }
}

TEST(Ball, PointQueries) {
  const Ball ball(1.0f);
  // The hollow distance is signed: a point 0.5 from the centre of a unit ball gives 0.5 - 1 =
  // -0.5. The solid form reports 0 for the same point.
  EXPECT_FLOAT_EQ(ball.distance_to_local_point({3, 0}, false), 2.0f);
  EXPECT_FLOAT_EQ(ball.distance_to_local_point({0.5f, 0}, false), -0.5f);
  EXPECT_FLOAT_EQ(ball.distance_to_local_point({0.5f, 0}, true), 0.0f);

  // Solid leaves an inside point where it is, hollow pushes it out to the circle, and both still
  // report it as inside.
  auto solid = ball.project_local_point({0.5f, 0}, true);
  EXPECT_EQ(solid.point, (Point2{0.5f, 0}));
  EXPECT_TRUE(solid.is_inside);
  auto hollow = ball.project_local_point({0.5f, 0}, false);
  EXPECT_EQ(hollow.point, (Point2{1, 0}));
  EXPECT_TRUE(hollow.is_inside);
  auto outside = ball.project_local_point({0, -3}, true);
  EXPECT_EQ(outside.point, (Point2{0, -1}));
  EXPECT_FALSE(outside.is_inside);

  // This query takes no solid flag and answers as the hollow form does: (0, 0.25) moves out to (0,
  // 1) instead of staying put.
  auto [proj, feature] = ball.project_local_point_with_feature({0, 0.25f});
  EXPECT_EQ(proj.point, (Point2{0, 1}));
  EXPECT_TRUE(proj.is_inside);
  EXPECT_EQ(feature, FeatureId::face(0));

  EXPECT_TRUE(ball.contains_local_point({1, 0}));  // closed disc
  EXPECT_FALSE(ball.contains_local_point({1.0001f, 0}));
}

TEST(Ball, FeatureNormalNeedsADirection) {
  const Ball ball(2.0f);
  // The normal follows from the direction of the point alone, so even an unknown feature gets an
  // answer. At the centre, or as near to it as 1e-8, there is no usable direction and the result
  // is empty.
  expect_vec_near(*ball.feature_normal_at_point(FeatureId::unknown(), {0, -3}), {0, -1}, "any feature");
  EXPECT_FALSE(ball.feature_normal_at_point(FeatureId::face(0), {0, 0}).has_value());
  EXPECT_FALSE(ball.feature_normal_at_point(FeatureId::face(0), {1e-8f, 0}).has_value());
}

TEST(Ball, SupportPointsIgnoreTheRotation) {
  const Ball ball(2.0f);
  // The direction's length must not matter here: (0, 5) still gives a point at radius 2.
  EXPECT_EQ(ball.local_support_point({0, 5}), (Point2{0, 2}));
  EXPECT_EQ(ball.local_support_point_toward({1, 0}), (Point2{2, 0}));
  // At a pose the direction is used as given: the result is the translation plus the local answer.
  const Isometry pose{Rotation::from_angle(0.3f), {5, -1}};
  const SupportMap& map = ball;
  EXPECT_EQ(map.support_point(pose, {3, 4}), (Point2{5, -1} + ball.local_support_point({3, 4})));
  // Translation (5, -1) plus radius 2 along (0, -1); the turn by 0.3 leaves no trace in the
  // result.
  EXPECT_EQ(map.support_point_toward(pose, {0, -1}), (Point2{5, -3}));
}

TEST(Ball, BoundingVolumes) {
  const Ball ball(0.5f);
  EXPECT_EQ(ball.local_aabb(), (Aabb{{-0.5f, -0.5f}, {0.5f, 0.5f}}));
  // The turn by 1.0 must change nothing, so the box stays exactly 0.5 to each side of (2, 3).
  const Isometry pose{Rotation::from_angle(1.0f), {2, 3}};
  EXPECT_EQ(ball.aabb(pose), (Aabb{{1.5f, 2.5f}, {2.5f, 3.5f}}));
  EXPECT_EQ(ball.local_bounding_sphere(), (BoundingSphere{{0, 0}, 0.5f}));
  EXPECT_EQ(ball.bounding_sphere(pose), (BoundingSphere{{2, 3}, 0.5f}));
}

// ---------------------------------------------------------------------------------------------
// Cuboid

struct CuboidProjectionCase {
  std::string name;
  Point2 p;
  Point2 hollow;  // projection with solid false
  bool inside;
  // Faces are numbered 0 to 3 as +x, +y, -x, -y. In a vertex number bit 0 stands for the -x side
  // and bit 1 for the -y side, so (-1, -1) is vertex 3.
  FeatureId feature;
};

TEST(Cuboid, ProjectionWithFeatures) {
  const Cuboid cuboid = Cuboid::new_cuboid({1, 1}).value();
  // Inside points go to the nearest face: (0.1, -0.8) is 0.2 from the bottom and moves there. The
  // tie cases pin the order of choice: (0.5, 0.5) is 0.5 from both +x and +y and takes x, while
  // the centre is 1 from all four faces and takes -x. Points on the boundary count as inside and
  // do not move.
  const std::vector<CuboidProjectionCase> cases = {
      {"inside, nearest +y", {0.2f, 0.5f}, {0.2f, 1}, true, FeatureId::face(1)},
      {"inside, x/y tie goes to x", {0.5f, 0.5f}, {1, 0.5f}, true, FeatureId::face(0)},
      {"centre: lower x face on the tie", {0, 0}, {-1, 0}, true, FeatureId::face(2)},
      {"inside, nearest -y", {0.1f, -0.8f}, {0.1f, -1}, true, FeatureId::face(3)},
      {"outside a corner", {2, 3}, {1, 1}, false, FeatureId::vertex(0)},
      {"outside the (-,+) corner", {-2, 3}, {-1, 1}, false, FeatureId::vertex(1)},
      {"outside the (+,-) corner", {2, -3}, {1, -1}, false, FeatureId::vertex(2)},
      {"outside the (-,-) corner", {-2, -3}, {-1, -1}, false, FeatureId::vertex(3)},
      {"outside the -x face", {-2, 0.5f}, {-1, 0.5f}, false, FeatureId::face(2)},
      {"outside the +y face", {0.3f, 4}, {0.3f, 1}, false, FeatureId::face(1)},
      {"on the +x face", {1, 0.3f}, {1, 0.3f}, true, FeatureId::face(0)},
      {"on the -y face", {0.3f, -1}, {0.3f, -1}, true, FeatureId::face(3)},
  };
  for (const auto& c : cases) {
    auto [proj, feature] = cuboid.project_local_point_with_feature(c.p);
    expect_vec_near(proj.point, c.hollow, c.name);
    EXPECT_EQ(proj.is_inside, c.inside) << c.name;
    EXPECT_EQ(feature, c.feature) << c.name;
    EXPECT_EQ(feature.packed(), c.feature.packed()) << c.name;

    auto hollow = cuboid.project_local_point(c.p, false);
    EXPECT_EQ(hollow.point, proj.point) << c.name;
    auto solid = cuboid.project_local_point(c.p, true);
    EXPECT_EQ(solid.is_inside, c.inside) << c.name;
    // The solid point is compared just for inside cases, where it must equal the query point
    // exactly; outside, the flag alone is checked.
    if (c.inside) {
      EXPECT_EQ(solid.point, c.p) << c.name;
    }
    EXPECT_EQ(cuboid.contains_local_point(c.p), c.inside) << c.name;
  }
}

TEST(Cuboid, Distance) {
  const Cuboid cuboid = Cuboid::new_cuboid({1, 1}).value();
  EXPECT_FLOAT_EQ(cuboid.distance_to_local_point({0.5f, 0}, false), -0.5f);
  EXPECT_FLOAT_EQ(cuboid.distance_to_local_point({0.5f, 0}, true), 0.0f);
  // The nearest point to (3, 4) is the corner (1, 1), an offset of (2, 3), hence sqrt(4 + 9).
  // Outside the box the solid flag has no bearing on the distance, as the next line shows with 3 -
  // 1 = 2.
  EXPECT_FLOAT_EQ(cuboid.distance_to_local_point({3, 4}, false), std::sqrt(13.0f));
  EXPECT_FLOAT_EQ(cuboid.distance_to_local_point({-3, 0}, true), 2.0f);
}

struct CuboidRayCase {
  std::string name;
  Ray ray;
  float max_toi;
  bool solid;
  std::optional<float> slab_toi;  // cast_local_ray
  std::optional<float> clip_toi;  // ray_intersection
  Vector2 normal;
  FeatureId feature;
};

TEST(Cuboid, RayCastsSlabAndClipForms) {
  const Cuboid cuboid = Cuboid::new_cuboid({1, 1}).value();
  // Entry times divide distance by speed: from y = 4 with direction (0, -2) the face at y = 1 is
  // met after 3 / 2 = 1.5. On a hollow exit the feature names the face being crossed while the
  // normal points back inside, so leaving through +x gives face 0 with normal (-1, 0). A solid hit
  // from inside has time 0 and a zero normal.
  const std::vector<CuboidRayCase> cases = {
      {"enters the -x face", {{-3, 0}, {1, 0}}, 10, true, 2.0f, 2.0f, {-1, 0}, FeatureId::face(2)},
      {"enters the +y face", {{0.5f, 4}, {0, -2}}, 10, false, 1.5f, 1.5f, {0, 1}, FeatureId::face(1)},
      {"enters the +x face", {{5, 0.2f}, {-1, 0}}, 10, true, 4.0f, 4.0f, {1, 0}, FeatureId::face(0)},
      {"enters the -y face", {{0, -2}, {0, 1}}, 10, true, 1.0f, 1.0f, {0, -1}, FeatureId::face(3)},
      {"entry beyond max toi", {{-3, 0}, {1, 0}}, 1.5f, true, std::nullopt, std::nullopt, {}, {}},
      {"inside, hollow, exit beyond max", {{0, 0}, {1, 0}}, 0.5f, false, std::nullopt, std::nullopt, {}, {}},
      {"inside, hollow: exit", {{0, 0}, {1, 0}}, 10, false, 1.0f, 1.0f, {-1, 0}, FeatureId::face(0)},
      {"inside, solid: at once", {{0, 0}, {1, 0}}, 10, true, 0.0f, 0.0f, {0, 0}, FeatureId::face(0)},
      {"box behind the origin", {{-3, 0}, {-1, 0}}, 10, true, std::nullopt, std::nullopt, {}, {}},
      {"y slab excludes the origin", {{0, 2}, {1, 0}}, 10, true, std::nullopt, std::nullopt, {}, {}},
      // The one place the two forms part: on the boundary pointing inward, not solid. The slab test
      // counts the origin as inside and reports the exit; the clip reports the entry at time 0.
      {"on the boundary, pointing in", {{-1, 0}, {1, 0}}, 10, false, 2.0f, 0.0f, {-1, 0}, FeatureId::face(2)},
  };
  for (const auto& c : cases) {
    auto toi = cuboid.cast_local_ray(c.ray, c.max_toi, c.solid);
    ASSERT_EQ(toi.has_value(), c.slab_toi.has_value()) << c.name;
    if (toi) {
      EXPECT_FLOAT_EQ(*toi, *c.slab_toi) << c.name;
    }

    auto hit = cuboid.ray_intersection(c.ray, c.max_toi, c.solid);
    ASSERT_EQ(hit.has_value(), c.clip_toi.has_value()) << c.name;
    // Reached only when both optionals matched their expectation, so an empty hit here is an
    // expected miss with no normal or feature to compare.
    if (!hit) continue;
    EXPECT_FLOAT_EQ(hit->time_of_impact, *c.clip_toi) << c.name;
    expect_vec_near(hit->normal, c.normal, c.name);
    EXPECT_EQ(hit->feature, c.feature) << c.name;
  }
}

TEST(Cuboid, RayAtARotatedPoseReturnsTheRotatedNormal) {
  const Cuboid cuboid = Cuboid::new_cuboid({1, 1}).value();
  const Ray local{{-3, 0}, {1, 0}};
  const Ray world = local.transform_by(kQuarterTurn);  // from (1, -3) along (0, 1)
  expect_vec_near(world.origin, {1, -3}, "world origin");

  // The pose keeps lengths, so the time is the 2.0 of the same cast in the local frame. The local
  // normal (-1, 0) turns into (0, -1), without the translation.
  auto hit = cuboid.ray_intersection_at(kQuarterTurn, world, 10, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_FLOAT_EQ(hit->time_of_impact, 2.0f);
  expect_vec_near(hit->normal, {0, -1}, "normal rotated by a quarter turn");
  EXPECT_EQ(hit->feature, FeatureId::face(2));  // features stay in the shape's numbering
  EXPECT_EQ(cuboid.cast_ray(kQuarterTurn, world, 10, true), std::optional<float>(2.0f));
}

TEST(Cuboid, SupportPointTakesTheSignBit) {
  const Cuboid cuboid = Cuboid::new_cuboid({2, 1}).value();
  EXPECT_EQ(cuboid.local_support_point({1, 1}), (Point2{2, 1}));
  // Negative zero must choose the negative side. An implementation testing x < 0 would treat -0.0
  // as positive and return (2, 1) here.
  EXPECT_EQ(cuboid.local_support_point({-0.0f, 0.0f}), (Point2{-2, 1}));
  EXPECT_EQ(cuboid.local_support_point({0.0f, -0.0f}), (Point2{2, -1}));
  EXPECT_EQ(cuboid.local_support_point_toward({-1, -1}), (Point2{-2, -1}));
  // At a pose: direction into the box frame, corner, back out.
  const SupportMap& map = cuboid;
  // World direction (1, 0) becomes (0, -1) in the box frame, which selects the corner (2, -1); the
  // pose then carries that corner to (2, 2).
  expect_vec_near(map.support_point(kQuarterTurn, {1, 0}), kQuarterTurn.transform_point({2, -1}), "posed");
}

struct SupportFaceCase {
  std::string name;
  Vector2 dir;
  Point2 v0, v1;
  uint32_t id0, id1;
};

TEST(Cuboid, SupportFaceIds) {
  const Cuboid cuboid = Cuboid::new_cuboid({2, 1}).value();
  // The larger component of the direction selects the face axis, without weighting by the half
  // extents: (1, 1) counts as a tie although the box is twice as wide as it is tall. Vertices come
  // with the lower id first.
  const std::vector<SupportFaceCase> cases = {
      {"tie picks the +y face", {1, 1}, {2, 1}, {-2, 1}, 0, 1},
      {"+y", {0.1f, 3}, {2, 1}, {-2, 1}, 0, 1},
      {"-y", {0, -1}, {2, -1}, {-2, -1}, 2, 3},
      {"+x", {3, 0.5f}, {2, 1}, {2, -1}, 0, 2},
      {"-x", {-3, -0.5f}, {-2, 1}, {-2, -1}, 1, 3},
  };
  for (const auto& c : cases) {
    const PolygonalFeature f = cuboid.support_face(c.dir);
    EXPECT_EQ(f.num_vertices, 2u) << c.name;
    EXPECT_EQ(f.vertices[0], c.v0) << c.name;
    EXPECT_EQ(f.vertices[1], c.v1) << c.name;
    EXPECT_EQ(f.vids[0], 0x40000000u | c.id0) << c.name;
    EXPECT_EQ(f.vids[1], 0x40000000u | c.id1) << c.name;
    // Sorting the two ids makes the expected face id independent of vertex order. For the -x face,
    // ids 1 and 3 give 48 + 1 + 4 * 3 = 61.
    const uint32_t lo = std::min(c.id0, c.id1), hi = std::max(c.id0, c.id1);
    EXPECT_EQ(f.fid, 0xC0000000u | (48u + lo + 4u * hi)) << c.name;
    // The polygonal-feature view answers the same.
    const PolygonalFeature g = cuboid.as_polygonal_feature_map()->map->local_support_feature(c.dir);
    EXPECT_EQ(g.fid, f.fid) << c.name;
  }
  // The worked example: toward (1, 1) the +y face, ids 0 and 1, face id 48 + 0 + 4 = 52.
  EXPECT_EQ(cuboid.support_face({1, 1}).fid, 0xC0000034u);
}

TEST(Cuboid, FeatureNormals) {
  const Cuboid cuboid = Cuboid::new_cuboid({2, 1}).value();
  const Vector2 faces[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cuboid.feature_normal_at_point(FeatureId::face(i), {}), faces[i]);
  const float s = 0.70710677f;
  // A vertex normal is the bisector of its two face normals, so it stays at 45 degrees on this 2
  // by 1 box instead of pointing along the corner (2, 1).
  const Vector2 vertices[] = {{s, s}, {-s, s}, {s, -s}, {-s, -s}};
  for (uint32_t i = 0; i < 4; ++i) {
    expect_vec_near(*cuboid.feature_normal_at_point(FeatureId::vertex(i), {}), vertices[i], "vertex");
  }
  // Only numbers 0 to 3 exist for faces and vertices; the first number past them gives an empty
  // result, as does an unknown feature.
  EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::face(4), {}).has_value());
  EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::vertex(4), {}).has_value());
  EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::unknown(), {}).has_value());
}

TEST(Cuboid, BoundingVolumes) {
  const Cuboid cuboid = Cuboid::new_cuboid({2, 1}).value();
  EXPECT_EQ(cuboid.local_aabb(), (Aabb{{-2, -1}, {2, 1}}));
  // The quarter turn swaps half extents (2, 1) into (1, 2), and the centre moves to (1, 0), giving
  // x from 0 to 2 and y from -2 to 2.
  EXPECT_EQ(cuboid.aabb(kQuarterTurn), (Aabb{{0, -2}, {2, 2}}));
  EXPECT_EQ(cuboid.aabb(Isometry::translation_of(1, 1)), (Aabb{{-1, 0}, {3, 2}}));
  EXPECT_FLOAT_EQ(cuboid.local_bounding_sphere().radius, std::sqrt(5.0f));
  EXPECT_EQ(cuboid.bounding_sphere(kQuarterTurn).center, (Point2{1, 0}));
}

}  // namespace
}  // namespace quillet2d
