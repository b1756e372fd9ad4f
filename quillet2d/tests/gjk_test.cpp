// GJK: the Voronoi simplex, the distance iteration, the ray cast and the overlap test.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/tests/test_hull.hpp"

namespace quillet2d {
namespace {

using testing::Hull;

Cuboid box(float hx, float hy) { return Cuboid::new_cuboid({hx, hy}).value(); }

// Starts a simplex the way the pair queries do: one Minkowski point toward the second shape.
VoronoiSimplex seeded(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2) {
  const MaybeUnit u = try_normalize(pos12.translation);
  const Vector2 dir = u.ok ? u.dir : Vector2(1.0f, 0.0f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(g1.local_support_point(dir), g2.support_point(pos12, -dir)));
  return simplex;
}

GjkResult run(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2, float max_distance, bool exact) {
  VoronoiSimplex simplex = seeded(pos12, g1, g2);
  return gjk::closest_points(pos12, g1, g2, max_distance, exact, simplex);
}

MinkowskiPoint at(float x, float y) { return MinkowskiPoint::new_point({x, y}, {0.0f, 0.0f}); }

// --- the simplex ---

TEST(VoronoiSimplex, RefusesAVertexWithinTheDuplicateTolerance) {
  VoronoiSimplex s;
  s.reset(at(1.0f, 0.0f));
  // 0.001^2 = 1e-6 < 1.1920929e-6: the same vertex.
  EXPECT_FALSE(s.push_vertex(at(1.001f, 0.0f)));
  EXPECT_EQ(s.dim(), 0u);
  EXPECT_TRUE(s.push_vertex(at(1.0f, 0.002f)));
  EXPECT_EQ(s.dim(), 1u);

  // A squared distance of exactly the tolerance (2^-22 + 2^-20) is not a repeat.
  VoronoiSimplex edge;
  edge.reset(at(1.0f, 0.0f));
  EXPECT_TRUE(edge.push_vertex(at(1.0f + 0x1p-11f, 0x1p-10f)));
}

TEST(VoronoiSimplex, SegmentReductionKeepsTheNearEndAndTracksTheSavedOrder) {
  VoronoiSimplex s;
  s.reset(MinkowskiPoint::new_point({3.0f, 1.0f}, {0.0f, 0.0f}));
  s.reduce_to_origin_feature();
  ASSERT_TRUE(s.push_vertex(MinkowskiPoint::new_point({1.0f, 5.0f}, {0.0f, 5.0f})));
  // The origin projects on the second end (1, 0): it moves to the front.
  EXPECT_EQ(s.reduce_to_origin_feature(), Point2(1.0f, 0.0f));
  EXPECT_EQ(s.dim(), 0u);
  EXPECT_EQ(s.vertex(0).support1, Point2(1.0f, 5.0f));
  // The previous state was the first vertex alone, wherever it now lies.
  auto [p1, p2] = s.witness_points(true);
  EXPECT_EQ(p1, Point2(3.0f, 1.0f));
  EXPECT_EQ(p2, Point2(0.0f, 0.0f));
  auto [q1, q2] = s.witness_points(false);
  EXPECT_EQ(q1, Point2(1.0f, 5.0f));
  EXPECT_EQ(q2, Point2(0.0f, 5.0f));
}

TEST(VoronoiSimplex, SegmentInteriorGivesWeights) {
  VoronoiSimplex s;
  s.reset(at(-1.0f, 2.0f));
  ASSERT_TRUE(s.push_vertex(at(3.0f, 2.0f)));
  EXPECT_EQ(s.reduce_to_origin_feature(), Point2(0.0f, 2.0f));
  EXPECT_EQ(s.dim(), 1u);
  EXPECT_FLOAT_EQ(s.weights()[0], 0.75f);
  EXPECT_FLOAT_EQ(s.weights()[1], 0.25f);
  EXPECT_EQ(s.witness_points(false).first, Point2(0.0f, 2.0f));
}

TEST(VoronoiSimplex, TriangleReductionByRegion) {
  struct Case {
    Point2 a, b, c;
    Point2 projection;
    uint32_t dim;
    Point2 first;  // vertex 0 after the reduction
  };
  const Case cases[] = {
      {{1, 1}, {3, 1}, {1, 3}, {1, 1}, 0, {1, 1}},      // vertex a
      {{3, 1}, {1, 1}, {1, 3}, {1, 1}, 0, {1, 1}},      // vertex b moves to the front
      {{-1, 1}, {1, 1}, {0, 3}, {0, 1}, 1, {-1, 1}},    // edge ab
      {{0, 3}, {-1, 1}, {1, 1}, {0, 1}, 1, {1, 1}},     // edge bc: kept as (c, b)
      {{-1, 1}, {0, 3}, {1, 1}, {0, 1}, 1, {-1, 1}},    // edge ca: kept as (a, c)
      {{-1, -1}, {2, -1}, {-1, 2}, {0, 0}, 2, {-1, -1}},  // holds the origin
      // Unequal weights: the kept pair and its weights must stay matched.
      {{-1, 1}, {3, 1}, {0, 3}, {0, 1}, 1, {-1, 1}},  // edge ab, (0.75, 0.25)
      {{0, 3}, {-1, 1}, {3, 1}, {0, 1}, 1, {3, 1}},   // edge bc: (c, b) with (0.25, 0.75)
      {{-1, 1}, {0, 3}, {3, 1}, {0, 1}, 1, {-1, 1}},  // edge ca: (a, c) with (0.75, 0.25)
  };
  for (const Case& k : cases) {
    VoronoiSimplex s;
    s.reset(at(k.a.x, k.a.y));
    ASSERT_TRUE(s.push_vertex(at(k.b.x, k.b.y)));
    ASSERT_TRUE(s.push_vertex(at(k.c.x, k.c.y)));
    EXPECT_EQ(s.reduce_to_origin_feature(), k.projection);
    EXPECT_EQ(s.dim(), k.dim);
    EXPECT_EQ(s.vertex(0).point, k.first);
    if (k.dim == 1) {
      EXPECT_EQ(s.witness_points(false).first, k.projection);
    }
  }
}

TEST(VoronoiSimplexDeathTest, VertexBeyondTheSimplexStops) {
  VoronoiSimplex s;
  s.reset(at(1.0f, 0.0f));
  EXPECT_DEATH((void)s.vertex(1), "Index out of bounds.");
}

// --- closest points ---

TEST(GjkClosestPoints, SeparatedBoxesBeyondTheMaximumDistance) {
  const Cuboid b = box(1.0f, 1.0f);
  const GjkResult r = run(Isometry::translation_of(3.0f, 0.0f), b, b, 0.002f, false);
  EXPECT_EQ(r.kind, GjkResult::Kind::Apart);
  EXPECT_GT(r.normal.x, 0.0f);
}

TEST(GjkClosestPoints, OverlappingBoxes) {
  const Cuboid b = box(1.0f, 1.0f);
  for (bool exact : {false, true}) {
    EXPECT_EQ(run(Isometry::translation_of(1.5f, 0.3f), b, b, 0.0f, exact).kind, GjkResult::Kind::Overlap);
    // Exactly touching faces count as touching.
    EXPECT_EQ(run(Isometry::translation_of(2.0f, 0.5f), b, b, 0.0f, exact).kind, GjkResult::Kind::Overlapping);
  }
}

TEST(GjkClosestPoints, BoxesAMillimetreApart) {
  const Cuboid b = box(1.0f, 1.0f);
  const Isometry pos12 = Isometry::translation_of(2.001f, 0.25f);
  const GjkResult near = run(pos12, b, b, 0.002f, false);
  EXPECT_EQ(near.kind, GjkResult::Kind::Near);

  const GjkResult closest = run(pos12, b, b, 0.002f, true);
  ASSERT_EQ(closest.kind, GjkResult::Kind::Closest);
  EXPECT_NEAR((closest.point2 - closest.point1).norm(), 0.001f, 1e-5f);
  EXPECT_NEAR(closest.point1.x, 1.0f, 1e-6f);
  EXPECT_NEAR(closest.normal.x, 1.0f, 1e-5f);
  EXPECT_NEAR(closest.normal.y, 0.0f, 1e-5f);
}

TEST(GjkClosestPoints, ClosestPairOfRotatedShapes) {
  // A square turned 45 degrees, corner toward a box face 0.5 away.
  const Cuboid b = box(1.0f, 1.0f);
  const float c = std::sqrt(0.5f);
  const Isometry pos12{Rotation::from_cos_sin(c, c), Vector2(1.5f + std::sqrt(2.0f), 0.0f)};
  const GjkResult r = run(pos12, b, b, 10.0f, true);
  ASSERT_EQ(r.kind, GjkResult::Kind::ClosestPair);
  EXPECT_NEAR(r.point2.x - r.point1.x, 0.5f, 1e-5f);
  EXPECT_NEAR(r.point2.y, 0.0f, 1e-5f);
  EXPECT_NEAR(r.point1.x, 1.0f, 1e-6f);
}

TEST(GjkClosestPoints, WithinDistanceWithoutExactDistanceUsesThePreviousDirection) {
  // The first support already shows the shapes within the maximum distance (w < 0 and max >= t).
  const Cuboid b = box(1.0f, 1.0f);
  const GjkResult r = run(Isometry::translation_of(2.5f, 0.0f), b, b, 5.0f, false);
  EXPECT_EQ(r.kind, GjkResult::Kind::WithinDistance);
  EXPECT_NEAR(r.normal.x, 1.0f, 1e-6f);

  // Seeded from the far corner, the test only passes in the second iteration, where the previous
  // direction (from the seed) and the current one differ.
  const Hull point{{0.0f, 0.0f}};
  const Isometry pos12 = Isometry::translation_of(3.0f, 0.5f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point({-1.0f, -1.0f}, {3.0f, 0.5f}));
  const GjkResult second = gjk::closest_points(pos12, b, point, 3.0f, false, simplex);
  EXPECT_EQ(second.kind, GjkResult::Kind::WithinDistance);
  EXPECT_EQ(second.normal, Vector2(4.0f, 1.5f) / std::sqrt(18.25f));
}

TEST(GjkClosestPoints, SimplexSeededWithTheOriginOverlapsAtOnce) {
  const Cuboid b = box(1.0f, 1.0f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point({1.0f, 1.0f}, {1.0f, 1.0f}));
  EXPECT_EQ(gjk::closest_points(Isometry::translation_of(50.0f, 0.0f), b, b, 1.0f, true, simplex).kind,
            GjkResult::Kind::Overlap);
}

TEST(GjkClosestPoints, CollinearSegmentsTerminate) {
  // Flat shapes: the Minkowski difference is itself a segment, the simplex can only be collinear.
  const Hull seg{{0.0f, 0.0f}, {2.0f, 0.0f}};
  EXPECT_EQ(run(Isometry::translation_of(1.0f, 0.0f), seg, seg, 0.0f, true).kind, GjkResult::Kind::Overlapping);
  const GjkResult apart = run(Isometry::translation_of(3.0f, 0.0f), seg, seg, 5.0f, true);
  ASSERT_EQ(apart.kind, GjkResult::Kind::ClosestPair);
  EXPECT_EQ(apart.point1, Point2(2.0f, 0.0f));
  EXPECT_EQ(apart.point2, Point2(3.0f, 0.0f));
  EXPECT_EQ(apart.normal, Vector2(1.0f, 0.0f));
  // Crossing segments: the difference is a parallelogram around the origin.
  const Hull cross{{-1.0f, 0.0f}, {1.0f, 0.0f}};
  const Isometry turned{Rotation::from_cos_sin(0.0f, 1.0f), Vector2::zeros()};
  EXPECT_EQ(run(turned, cross, cross, 0.0f, false).kind, GjkResult::Kind::Overlapping);
}

TEST(GjkClosestPoints, PointInsideADegenerateTriangleSimplex) {
  // A simplex of three collinear points whose vertex regions miss the origin is kept as a triangle.
  VoronoiSimplex s;
  s.reset(at(-1.0f, 0.0f));
  ASSERT_TRUE(s.push_vertex(at(1.0f, 0.0f)));
  ASSERT_TRUE(s.push_vertex(at(0.5f, 0.0f)));
  EXPECT_EQ(s.reduce_to_origin_feature(), Point2(0.0f, 0.0f));
  EXPECT_EQ(s.dim(), 2u);
}

TEST(GjkClosestPoints, NonFiniteSupportCountsAsApart) {
  // Only a shape built past the checked constructors has such support points; nothing may stop.
  const float inf = std::numeric_limits<float>::infinity();
  const Cuboid b = box(1.0f, 1.0f);
  const Hull bad{{inf, 0.0f}, {-inf, 0.0f}};
  VoronoiSimplex simplex;
  simplex.reset(at(5.0f, 5.0f));
  EXPECT_EQ(gjk::closest_points(Isometry::identity(), b, bad, 1.0f, true, simplex),
            GjkResult::separated(Vector2(1.0f, 0.0f)));
}

TEST(IntersectionTestSupportMaps, TouchingOverlappingAndApart) {
  const Cuboid b = box(1.0f, 1.0f);
  EXPECT_TRUE(intersection_test_support_map_support_map(Isometry::translation_of(1.0f, 1.0f), b, b));
  EXPECT_TRUE(intersection_test_support_map_support_map(Isometry::identity(), b, b));
  EXPECT_FALSE(intersection_test_support_map_support_map(Isometry::translation_of(2.1f, 0.0f), b, b));
  EXPECT_FALSE(intersection_test_support_map_support_map(Isometry::translation_of(0.0f, -3.0f), b, b));
}

// --- ray casts ---

TEST(GjkRayCast, HitsFromOutsideWithTheFaceNormal) {
  const Cuboid b = box(1.0f, 1.0f);
  VoronoiSimplex simplex;
  const auto hit = gjk::cast_local_ray(b, simplex, Ray{{-3.0f, 0.2f}, {2.0f, 0.0f}}, 10.0f);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->time_of_impact, 1.0f, 1e-6f);  // in units of the direction
  EXPECT_NEAR(hit->normal.x, -1.0f, 1e-6f);
  EXPECT_NEAR(hit->normal.y, 0.0f, 1e-6f);
  EXPECT_FALSE(gjk::cast_local_ray(b, simplex, Ray{{-3.0f, 0.2f}, {2.0f, 0.0f}}, 0.9f));
}

TEST(GjkRayCast, MissesAndTinyDirections) {
  const Cuboid b = box(1.0f, 1.0f);
  VoronoiSimplex simplex;
  EXPECT_FALSE(gjk::cast_local_ray(b, simplex, Ray{{-3.0f, 2.0f}, {1.0f, 0.0f}}, 10.0f));
  EXPECT_FALSE(gjk::cast_local_ray(b, simplex, Ray{{-3.0f, 0.0f}, {-1.0f, 0.0f}}, 10.0f));
  // A direction of length 2^-23 or less never hits, even from inside.
  EXPECT_FALSE(gjk::cast_local_ray(b, simplex, Ray{{0.0f, 0.0f}, {EPS_F32, 0.0f}}, 10.0f));
  EXPECT_FALSE(gjk::cast_local_ray(b, simplex, Ray{{0.0f, 0.0f}, {0.0f, 0.0f}}, 10.0f));
}

TEST(SupportMapRayIntersection, RayFromInside) {
  const Cuboid b = box(1.0f, 1.0f);
  VoronoiSimplex simplex;
  const Ray ray{{0.2f, 0.1f}, {0.0f, 1.0f}};
  const auto solid = ray_intersection_with_support_map(b, simplex, ray, 10.0f, true);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->time_of_impact, 0.0f);
  EXPECT_EQ(solid->normal, Vector2(-0.0f, -1.0f));
  EXPECT_EQ(solid->feature, FeatureId::unknown());

  const auto exit = ray_intersection_with_support_map(b, simplex, ray, 10.0f, false);
  ASSERT_TRUE(exit);
  EXPECT_NEAR(exit->time_of_impact, 0.9f, 1e-5f);
  // Back into the shape.
  EXPECT_NEAR(exit->normal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(exit->normal.y, -1.0f, 1e-6f);
  EXPECT_FALSE(ray_intersection_with_support_map(b, simplex, ray, 0.8f, false));
}

TEST(SupportMapRayIntersection, ExitTimeIsInUnitsOfTheDirection) {
  const Cuboid b = box(1.0f, 1.0f);
  VoronoiSimplex simplex;
  const auto exit = ray_intersection_with_support_map(b, simplex, Ray{{-0.5f, 0.0f}, {4.0f, 0.0f}}, 10.0f, false);
  ASSERT_TRUE(exit);
  EXPECT_NEAR(exit->time_of_impact, 0.375f, 1e-5f);
  EXPECT_NEAR(exit->normal.x, -1.0f, 1e-6f);
}

}  // namespace
}  // namespace quillet2d
