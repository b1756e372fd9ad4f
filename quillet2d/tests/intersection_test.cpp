// The sensor overlap test through the dispatcher: balls against balls, polygons and polylines, the
// separating-axis rows for cuboids and triangles, and GJK for other convex pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/intersection_test.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

Isometry pose(float x, float y, float degrees = 0.0f) {
  return {Rotation::from_angle(degrees * 0.017453292f), {x, y}};
}

bool overlaps(const Isometry& pos12, const Shape& s1, const Shape& s2) {
  const QueryResult<bool> r = DefaultQueryDispatcher{}.intersection_test(pos12, s1, s2);
  EXPECT_TRUE(r.is_ok());
  return r.is_ok() && *r;
}

TEST(IntersectionTest, BallAgainstBall) {
  const Ball a(1.0f);
  const Ball b(0.5f);
  EXPECT_TRUE(overlaps(pose(1.5f, 0.0f), a, b));  // touching exactly
  EXPECT_TRUE(overlaps(pose(0.9f, 1.2f), a, b));
  EXPECT_FALSE(overlaps(pose(1.2f, 0.9f + 0.01f), a, b));
  EXPECT_TRUE(overlaps(pose(0.0f, 0.0f), a, b));
  EXPECT_TRUE(intersection_test_ball_ball({3.0f, 4.0f}, 2.0f, 3.0f));
}

TEST(IntersectionTest, BallAgainstPolygonEitherWayRound) {
  const Ball sensor(0.25f);
  const ConvexPolygon hull = *ConvexPolygon::from_convex_polyline({{-1.0f, -0.5f}, {1.0f, -0.5f}, {0.0f, 1.0f}});
  struct Case {
    std::string name;
    Point2 centre;  // the ball's centre in the hull's frame
    bool expected;
  };
  const std::vector<Case> cases = {
      {"inside", {0.0f, 0.0f}, true},
      {"crossing the bottom edge", {0.3f, -0.7f}, true},
      {"just below", {0.3f, -0.76f}, false},
      {"near the apex", {0.0f, 1.2f}, true},
      {"beyond the apex", {0.0f, 1.3f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlaps(pose(c.centre.x, c.centre.y), hull, sensor), c.expected) << c.name;
    EXPECT_EQ(overlaps(pose(-c.centre.x, -c.centre.y), sensor, hull), c.expected) << c.name << " (ball first)";
  }
}

TEST(IntersectionTest, BallAgainstPolylineUsesItsPointProjection) {
  const Ball sensor(0.2f);
  const Polyline platform =
      Polyline::new_polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {3.0f, 1.0f}}).value();
  EXPECT_TRUE(overlaps(pose(-1.0f, 0.19f), platform, sensor));
  EXPECT_FALSE(overlaps(pose(-1.0f, 0.21f), platform, sensor));
  EXPECT_TRUE(overlaps(pose(1.0f, 1.19f), platform, sensor));
  // Between the chain's ends, far from every segment: a polyline has no inside.
  EXPECT_FALSE(overlaps(pose(1.5f, 0.5f), platform, sensor));
  // The ball first: the polyline's pose in the ball's frame.
  EXPECT_TRUE(overlaps(pose(-1.0f, 0.19f).inverse(), sensor, platform));
  EXPECT_FALSE(overlaps(pose(-1.0f, 0.6f).inverse(), sensor, platform));
}

TEST(IntersectionTest, SeparatingAxesForCuboidsAndTriangles) {
  const Cuboid box({1.0f, 0.5f});
  EXPECT_TRUE(overlaps(pose(2.0f, 0.0f), box, box));  // touching faces
  EXPECT_FALSE(overlaps(pose(2.01f, 0.0f), box, box));
  EXPECT_TRUE(overlaps(pose(1.9f, 0.0f, 45.0f), box, box));
  EXPECT_FALSE(overlaps(pose(2.1f, 0.9f, 45.0f), box, box));

  const Triangle tri({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f});
  EXPECT_TRUE(overlaps(pose(0.0f, 0.5f), box, tri));
  EXPECT_FALSE(overlaps(pose(0.0f, 0.51f), box, tri));
  EXPECT_TRUE(overlaps(pose(0.0f, -0.5f), tri, box));
  EXPECT_FALSE(overlaps(pose(0.0f, -0.51f), tri, box));
  // Only the triangle's slanted edge separates these two.
  EXPECT_FALSE(overlaps(pose(1.3f, 1.3f), box, Triangle({-1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f})));
}

TEST(IntersectionTest, OtherConvexPairsUseGjk) {
  const ConvexPolygon hull = *ConvexPolygon::from_convex_polyline({{-1.0f, -0.5f}, {1.0f, -0.5f}, {0.0f, 1.0f}});
  const Segment seg({-1.0f, 0.0f}, {1.0f, 0.0f});
  EXPECT_TRUE(overlaps(pose(0.0f, -0.5f), hull, seg));
  EXPECT_FALSE(overlaps(pose(0.0f, -0.52f), hull, seg));
}

TEST(IntersectionTest, CompositeAgainstNonBallIsNotCarriedYet) {
  const ConvexPolygon hull = *ConvexPolygon::from_convex_polyline({{-1.0f, -0.5f}, {1.0f, -0.5f}, {0.0f, 1.0f}});
  const Polyline platform = Polyline::new_polyline({{-2.0f, 0.0f}, {2.0f, 0.0f}}).value();
  EXPECT_TRUE(DefaultQueryDispatcher{}.intersection_test(pose(0.0f, 0.0f), hull, platform).is_unsupported());
  EXPECT_TRUE(DefaultQueryDispatcher{}.intersection_test(pose(0.0f, 0.0f), platform, hull).is_unsupported());
}

}  // namespace
}  // namespace quillet2d
