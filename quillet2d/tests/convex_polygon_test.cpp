// Convex polygon: construction, support point and face, facing feature, bounds and the GJK/EPA-backed
// ray and point queries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/dmath/dmath.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shared_shape.hpp"
#include "quillet2d/utils/point_cloud_support_point.hpp"

namespace quillet2d {
namespace {

// Counter-clockwise. Edge i runs from vertex i to the next one, so edges 0 to 3 are the bottom,
// right, top and left sides; the feature numbers expected below rely on this order.
const std::vector<Point2> SQUARE = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// For lists that must be accepted. It returns a value, so it can use EXPECT but not ASSERT, which
// needs a void function. Lists that should be refused go to from_convex_polyline directly.
ConvexPolygon polygon(std::vector<Point2> points) {
  auto p = ConvexPolygon::from_convex_polyline(std::move(points));
  EXPECT_TRUE(p);
  return *p;
}

// Built during static initialisation, which follows the order of definition within a file, so it
// must stay below SQUARE.
const ConvexPolygon UNIT_SQUARE = polygon(SQUARE);

TEST(ConvexPolygonBuild, UnitSquareNormals) {
  EXPECT_EQ(UNIT_SQUARE.points(), SQUARE);
  // An edge (dx, dy) has the normal (dy, -dx), which points outward for a counter-clockwise list:
  // the bottom edge (1, 0) gives (0, -1).
  const std::vector<Vector2> normals = {{0.0f, -1.0f}, {1.0f, -0.0f}, {0.0f, 1.0f}, {-1.0f, -0.0f}};
  EXPECT_EQ(UNIT_SQUARE.normals(), normals);
}

TEST(ConvexPolygonBuild, CollinearVerticesAreRemoved) {
  // The edges on both sides of (0.5, 0) have the same normal, so that vertex goes and one edge
  // remains.
  const ConvexPolygon with_midpoint = polygon({{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
  EXPECT_EQ(with_midpoint.points(), SQUARE);
  EXPECT_EQ(with_midpoint.normals(), UNIT_SQUARE.normals());

  // At index 0: the result starts at (1, 0) and the last edge, (0, 0) back to (1, 0), keeps its normal.
  const ConvexPolygon first = polygon({{0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}});
  const std::vector<Point2> expected = {{1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};
  EXPECT_EQ(first.points(), expected);
  EXPECT_EQ(first.normals().back(), Vector2(0.0f, -1.0f));

  // Two consecutive collinear vertices, the second of them the last one.
  const ConvexPolygon run = polygon({{1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}});
  // Both extra vertices must go, including the one whose following edge wraps round to index 0.
  EXPECT_EQ(run.points(), expected);

  // Normals whose dot product is exactly the threshold are not merged; only a larger one is.
  const ConvexPolygon at_threshold = polygon({{0.0f, 0.0f}, {3.0f, 0.0f}, {6.0f, 0x1.42f94cp-4f}, {0.0f, 3.0f}});
  // Guards the literal above: the second edge must climb just enough, about 1.5 degrees, for the
  // dot product to land exactly on the threshold. Were it slightly off, the vertex count below
  // would no longer test the strict comparison.
  EXPECT_EQ(at_threshold.normals()[1].dot(at_threshold.normals()[0]), 1.0f - std::sqrt(EPS_F32));
  EXPECT_EQ(at_threshold.points().size(), 4u);
  // A slightly lower third vertex flattens the bend, which lifts the dot product above the
  // threshold, so (3, 0) is dropped and three vertices remain.
  EXPECT_EQ(polygon({{0.0f, 0.0f}, {3.0f, 0.0f}, {6.0f, 0x1.42f900p-4f}, {0.0f, 3.0f}}).points().size(), 3u);
}

TEST(ConvexPolygonBuild, DegenerateListsGiveNothing) {
  const std::vector<std::vector<Point2>> refused = {
      {},
      {{1.0f, 2.0f}},
      {{0.0f, 0.0f}, {1.0f, 0.0f}},
      {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}},                          // collinear
      {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}},            // repeated point
      {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}},  // closed by repeating the first
  };
  // Both ways of building must refuse the same lists, with an empty result and no abort.
  for (const auto& points : refused) {
    EXPECT_FALSE(ConvexPolygon::from_convex_polyline(points));
    EXPECT_FALSE(SharedShape::convex_polyline(points));
  }
  const auto shared = SharedShape::convex_polyline(SQUARE);
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)->shape_type(), ShapeType::ConvexPolygon);
}

// The winding is neither checked nor corrected, so a caller who needs outward normals has to pass
// the points counter-clockwise.
TEST(ConvexPolygonBuild, ClockwiseListIsKeptWithInwardNormals) {
  const ConvexPolygon cw = polygon({{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}});
  // The edge (0, 0) -> (0, 1) is the left side; its normal points right, into the square.
  EXPECT_EQ(cw.normals()[0], Vector2(1.0f, -0.0f));
  // The top edge (0, 1) -> (1, 1) has its normal pointing down, again into the square.
  EXPECT_EQ(cw.normals()[1], Vector2(0.0f, -1.0f));
}

TEST(ConvexPolygonSupport, PointAndFace) {
  EXPECT_EQ(UNIT_SQUARE.local_support_point({1.0f, 1.0f}), Point2(1.0f, 1.0f));
  // Ties go to the lowest index.
  EXPECT_EQ(UNIT_SQUARE.local_support_point({1.0f, 0.0f}), Point2(1.0f, 0.0f));
  // Vertices 0 and 1 both score 0 toward (0, -1); the free function breaks the tie as the polygon
  // does.
  EXPECT_EQ(point_cloud_support_point(SQUARE, {0.0f, -1.0f}), Point2(0.0f, 0.0f));
  // A quarter turn followed by a shift of 5 along x. Locally, vertex 1 at (1, 0) wins its tie; it
  // turns to (0, 1) and moves to (5, 1).
  const Isometry pose{Rotation::from_cos_sin(0.0f, 1.0f), Vector2(5.0f, 0.0f)};
  // The world direction (0, 1) is (1, 0) in the polygon's frame.
  EXPECT_EQ(UNIT_SQUARE.support_point(pose, {0.0f, 1.0f}), Point2(5.0f, 1.0f));

  // Toward (1, 1) edges 1 and 2 tie: the first one wins.
  const PolygonalFeature face = UNIT_SQUARE.support_face({1.0f, 1.0f});
  EXPECT_EQ(face.vertices[0], Point2(1.0f, 0.0f));
  EXPECT_EQ(face.vertices[1], Point2(1.0f, 1.0f));
  // Packed ids interleave around the outline: vertex i becomes 2i and edge i becomes 2i + 1. Edge
  // 1 therefore has id 3 and lies between vertex ids 2 and 4.
  EXPECT_EQ(face.vids[0], FeatureId::pack_vertex(2));
  EXPECT_EQ(face.vids[1], FeatureId::pack_vertex(4));
  EXPECT_EQ(face.fid, FeatureId::pack_face(3));
  EXPECT_EQ(face.num_vertices, 2u);
  // The last edge wraps to vertex 0.
  const PolygonalFeature left = UNIT_SQUARE.local_support_feature({-1.0f, 0.0f});
  EXPECT_EQ(left.vids[1], FeatureId::pack_vertex(0));
  EXPECT_EQ(left.fid, FeatureId::pack_face(7));
}

// A direction within one degree of an edge normal names that face; beyond that the answer is the
// support vertex. These ids hold plain indices, not the doubled numbers of the packed form, so the
// right side is face 1.
TEST(ConvexPolygonSupport, FeatureTowardADirection) {
  const float half_degree = 0.5f * 0.017453292f;
  const float two_degrees = 2.0f * 0.017453292f;
  EXPECT_EQ(UNIT_SQUARE.support_feature_id_toward({platform::dmath::cos(half_degree), platform::dmath::sin(half_degree)}),
            FeatureId::face(1));
  EXPECT_EQ(UNIT_SQUARE.support_feature_id_toward({platform::dmath::cos(two_degrees), platform::dmath::sin(two_degrees)}),
            FeatureId::vertex(2));
  const float h = std::sqrt(0.5f);
  // 45 degrees away from both neighbouring normals, so only the corner is left.
  EXPECT_EQ(UNIT_SQUARE.support_feature_id_toward({-h, -h}), FeatureId::vertex(0));
  // Exactly one degree off the face normal still names the face.
  const float cos_one_degree = platform::dmath::cos(0.017453292f);
  // The dot product with the normal (1, 0) is the cosine itself, so the direction sits exactly on
  // the limit. Taking y from the square root keeps its length at 1.
  EXPECT_EQ(UNIT_SQUARE.support_feature_id_toward({cos_one_degree, std::sqrt(1.0f - cos_one_degree * cos_one_degree)}),
            FeatureId::face(1));
}

TEST(ConvexPolygonShape, BoundsAndFeatureNormals) {
  const ConvexPolygon wide = polygon({{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 1.0f}, {0.0f, 1.0f}});
  EXPECT_EQ(wide.local_aabb(), Aabb::new_box({0.0f, 0.0f}, {4.0f, 1.0f}));
  // Half of the shorter extent of the 4 by 1 rectangle.
  EXPECT_EQ(wide.ccd_thickness(), 0.5f);
  const Isometry quarter{Rotation::from_cos_sin(0.0f, 1.0f), Vector2(1.0f, 1.0f)};
  // The quarter turn sends (x, y) to (-y, x), and the shift adds (1, 1): the corner (4, 1) lands
  // on (0, 5), which gives the box 0..1 by 1..5.
  EXPECT_EQ(wide.aabb(quarter), Aabb::new_box({0.0f, 1.0f}, {1.0f, 5.0f}));
  EXPECT_EQ(wide.local_bounding_sphere().center, Point2(2.0f, 0.5f));
  // Distance from the centre (2, 0.5) to a corner: 2 squared plus 0.5 squared is 4.25.
  EXPECT_EQ(wide.local_bounding_sphere().radius, std::sqrt(4.25f));
  // Density 2 times area 4.
  EXPECT_FLOAT_EQ(wide.mass_properties(2.0f).mass(), 8.0f);

  EXPECT_EQ(UNIT_SQUARE.feature_normal_at_point(FeatureId::face(2), {}), Vector2(0.0f, 1.0f));
  // A corner's normal lies midway between those of its two edges, here (0, -1) and (-1, 0), scaled
  // to unit length.
  const auto corner = UNIT_SQUARE.feature_normal_at_point(FeatureId::vertex(0), {});
  ASSERT_TRUE(corner);
  EXPECT_FLOAT_EQ(corner->x, -1.0f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(corner->y, -1.0f / std::sqrt(2.0f));
  EXPECT_FALSE(UNIT_SQUARE.feature_normal_at_point(FeatureId::unknown(), {}));

  const auto copy = UNIT_SQUARE.clone_shape();
  EXPECT_EQ(copy->local_aabb(), UNIT_SQUARE.local_aabb());
  EXPECT_EQ(UNIT_SQUARE.as_polygonal_feature_map()->border_radius, 0.0f);
}

// The posed box must be the point-cloud box of the moved vertices bit for bit: the first of equal
// bounds kept (so -0 against +0 depends on the order), a NaN coordinate skipped, and a NaN first
// vertex replaced by the next number.
TEST(ConvexPolygonShape, PosedBoundsMatchThePointCloudBoxBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ConvexPolygon wide = polygon({{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 1.0f}, {0.0f, 1.0f}});
  // This shape and the next hold both zeros as their lowest x, in opposite order. Under the first
  // pose the sign bit of the lower bound therefore shows which of the two equal values was kept.
  const ConvexPolygon minus_zero_first = polygon({{-0.0f, 0.0f}, {2.0f, -0.0f}, {2.0f, 2.0f}, {0.0f, 2.0f}});
  const ConvexPolygon plus_zero_first = polygon({{0.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 2.0f}, {-0.0f, 2.0f}});
  // Starts at the corner (1, 1), so with an infinite cosine the first moved vertex is infinite and
  // the NaNs come later, unlike in the shapes that start at the origin.
  const ConvexPolygon rotated_start = polygon({{1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}});
  const std::vector<Isometry> poses = {
      // A -0 survives only a -0 translation.
      Isometry{Rotation::from_cos_sin(1.0f, 0.0f), Vector2(-0.0f, -0.0f)},
      Isometry{Rotation::from_cos_sin(-1.0f, 0.0f), Vector2(-0.0f, -0.0f)},
      Isometry{Rotation::from_cos_sin(0.0f, -1.0f), Vector2(-0.0f, 0.0f)},
      Isometry{Rotation::from_cos_sin(0.6f, 0.8f), Vector2(3.5f, -2.25f)},
      // Every vertex moved to NaN or an infinity: the first vertex is (NaN, NaN).
      Isometry{Rotation::from_cos_sin(inf, 0.0f), Vector2(0.0f, 0.0f)},
      Isometry{Rotation::from_cos_sin(0.0f, inf), Vector2(0.0f, 0.0f)},
      Isometry{Rotation::from_cos_sin(1.0f, 0.0f), Vector2(nan, 0.0f)},
  };
  // Compares bit patterns, because == treats -0 and +0 as equal and a NaN as different from
  // itself.
  const auto bits = [](const Aabb& b) {
    return std::vector<uint32_t>{std::bit_cast<uint32_t>(b.mins.x), std::bit_cast<uint32_t>(b.mins.y),
                                 std::bit_cast<uint32_t>(b.maxs.x), std::bit_cast<uint32_t>(b.maxs.y)};
  };
  for (const ConvexPolygon* shape : {&wide, &minus_zero_first, &plus_zero_first, &rotated_start}) {
    for (std::size_t i = 0; i < poses.size(); ++i) {
      std::vector<Point2> moved;
      for (const Point2 p : shape->points()) moved.push_back(poses[i].transform_point(p));
      // The reference moves every vertex first and then boxes the results. Any shortcut in aabb()
      // has to reproduce it for all four shapes under all seven poses.
      EXPECT_EQ(bits(shape->aabb(poses[i])), bits(Aabb::from_points(moved))) << "pose " << i;
    }
  }
}

TEST(ConvexPolygonShapeDeathTest, FeatureIndexOutOfRangeStops) {
  // The square has faces 0 to 3, so 4 is the first index past the end.
  EXPECT_DEATH((void)UNIT_SQUARE.feature_normal_at_point(FeatureId::face(4), {}), "index out of bounds");
  // An empty cloud has no vertex 0 to start from, so it stops with the same message and returns no
  // point.
  EXPECT_DEATH((void)point_cloud_support_point({}, {1.0f, 0.0f}), "index out of bounds");
}

TEST(ConvexPolygonQueries, ProjectionFromOutsideInsideAndOnTheBoundary) {
  // The flag says whether the polygon counts as solid. With false an inner point is moved to the
  // boundary; with true it projects onto itself.
  const PointProjection outside = UNIT_SQUARE.project_local_point({2.0f, 0.5f}, false);
  EXPECT_FALSE(outside.is_inside);
  EXPECT_NEAR(outside.point.x, 1.0f, 1e-6f);
  EXPECT_NEAR(outside.point.y, 0.5f, 1e-6f);
  EXPECT_EQ(UNIT_SQUARE.project_local_point({-1.0f, -1.0f}, true).point, Point2(0.0f, 0.0f));

  // The right side is nearest at 0.1; the bottom, top and left sides are 0.4, 0.6 and 0.9 away.
  const PointProjection inside = UNIT_SQUARE.project_local_point({0.9f, 0.4f}, false);
  EXPECT_TRUE(inside.is_inside);
  EXPECT_NEAR(inside.point.x, 1.0f, 1e-6f);
  EXPECT_NEAR(inside.point.y, 0.4f, 1e-6f);
  EXPECT_EQ(UNIT_SQUARE.project_local_point({0.9f, 0.4f}, true).point, Point2(0.9f, 0.4f));
  // The distance is negative inside when the polygon is not solid, and exactly 0 when it is.
  EXPECT_NEAR(UNIT_SQUARE.distance_to_local_point({0.9f, 0.4f}, false), -0.1f, 1e-6f);
  EXPECT_EQ(UNIT_SQUARE.distance_to_local_point({0.9f, 0.4f}, true), 0.0f);
  EXPECT_TRUE(UNIT_SQUARE.contains_local_point({0.5f, 0.5f}));
  EXPECT_FALSE(UNIT_SQUARE.contains_local_point({1.5f, 0.5f}));

  // A point exactly on a vertex projects onto that vertex, whichever vertex it is.
  for (const Point2& v : SQUARE) {
    const PointProjection on_vertex = UNIT_SQUARE.project_local_point(v, false);
    // The boundary belongs to the polygon, so a vertex counts as inside.
    EXPECT_TRUE(on_vertex.is_inside);
    EXPECT_NEAR(on_vertex.point.x, v.x, 1e-6f);
    EXPECT_NEAR(on_vertex.point.y, v.y, 1e-6f);
  }
  const PointProjection on_edge = UNIT_SQUARE.project_local_point({0.5f, 0.0f}, false);
  EXPECT_TRUE(on_edge.is_inside);
  EXPECT_NEAR(on_edge.point.y, 0.0f, 1e-6f);

  const Isometry pose = Isometry::translation_of(10.0f, 0.0f);
  // The point is (2, 0.5) locally and projects to (1, 0.5), which the pose moves back to x = 11.
  const PointProjection world = UNIT_SQUARE.project_point(pose, {12.0f, 0.5f}, false);
  EXPECT_NEAR(world.point.x, 11.0f, 1e-6f);
}

TEST(ConvexPolygonQueries, ProjectionWithFeature) {
  EXPECT_EQ(UNIT_SQUARE.project_local_point_with_feature({2.0f, 0.5f}).second, FeatureId::face(1));
  EXPECT_EQ(UNIT_SQUARE.project_local_point_with_feature({2.0f, 2.0f}).second, FeatureId::vertex(2));
  // Inside: the feature faces outward from the boundary point.
  EXPECT_EQ(UNIT_SQUARE.project_local_point_with_feature({0.5f, 0.1f}).second, FeatureId::face(0));
  // The point already is its own projection, so the offset between them has no direction, and the
  // answer is unknown, not vertex 2.
  EXPECT_EQ(UNIT_SQUARE.project_local_point_with_feature({1.0f, 1.0f}).second, FeatureId::unknown());
}

TEST(ConvexPolygonQueries, RayCasts) {
  const auto hit = UNIT_SQUARE.ray_intersection(Ray{{-1.0f, 0.5f}, {1.0f, 0.0f}}, 10.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->time_of_impact, 1.0f, 1e-6f);
  EXPECT_NEAR(hit->normal.x, -1.0f, 1e-6f);
  // The ray enters through the left side, face 3, yet this cast reports no feature; callers must
  // not expect one.
  EXPECT_EQ(hit->feature, FeatureId::unknown());
  EXPECT_FALSE(UNIT_SQUARE.cast_local_ray(Ray{{-1.0f, 2.0f}, {1.0f, 0.0f}}, 10.0f, true));

  const Ray from_inside{{0.5f, 0.25f}, {1.0f, 0.0f}};
  // A solid polygon is hit at once by a ray that starts inside it, hence time 0, and a time limit
  // of 0 is still enough below.
  EXPECT_EQ(UNIT_SQUARE.cast_local_ray(from_inside, 10.0f, true), 0.0f);
  EXPECT_TRUE(UNIT_SQUARE.intersects_local_ray(from_inside, 0.0f));
  const auto exit = UNIT_SQUARE.ray_intersection(from_inside, 10.0f, false);
  ASSERT_TRUE(exit);
  // Not solid, so the ray runs on from x = 0.5 to the right side at x = 1.
  EXPECT_NEAR(exit->time_of_impact, 0.5f, 1e-5f);
  EXPECT_NEAR(exit->normal.x, -1.0f, 1e-6f);  // back into the polygon

  // The quarter turn moves the square to x in -1..0 and y in 0..1. The ray falling from y = 3
  // meets the top at y = 1 after 2, and the normal comes back in world space.
  const Isometry pose{Rotation::from_cos_sin(0.0f, 1.0f), Vector2(0.0f, 0.0f)};
  const auto world = UNIT_SQUARE.ray_intersection_at(pose, Ray{{-0.5f, 3.0f}, {0.0f, -1.0f}}, 10.0f, true);
  ASSERT_TRUE(world);
  EXPECT_NEAR(world->time_of_impact, 2.0f, 1e-6f);
  EXPECT_NEAR(world->normal.y, 1.0f, 1e-6f);
}

// A gap far smaller than the shapes must be measured as separation and not taken for contact.
TEST(ConvexPolygonPairs, SquareAndSegmentAMillimetreApart) {
  const Segment segment({0.0f, 0.0f}, {0.0f, 1.0f});
  const Isometry pos12 = Isometry::translation_of(1.001f, 0.0f);
  VoronoiSimplex simplex;
  // Seeds the simplex with one support point from each shape, taken in opposite directions so that
  // they face each other across the gap.
  simplex.reset(MinkowskiPoint::new_point(UNIT_SQUARE.local_support_point({1.0f, 0.0f}),
                                          segment.support_point(pos12, {-1.0f, 0.0f})));
  const GjkResult r = gjk::closest_points(pos12, UNIT_SQUARE, segment, 0.01f, true, simplex);
  // The gap of 0.001 is below the 0.01 limit, so the query must return a pair of points.
  ASSERT_EQ(r.kind, GjkResult::Kind::ClosestPair);
  // Both points are in the square's frame, so they can be subtracted directly.
  EXPECT_NEAR((r.point2 - r.point1).norm(), 0.001f, 1e-6f);
  // The normal points from the first shape toward the second.
  EXPECT_NEAR(r.normal.x, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace quillet2d
