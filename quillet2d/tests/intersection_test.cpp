// The sensor overlap test through the dispatcher: balls against balls, polygons and polylines, the
// separating-axis rows for cuboids and triangles, and GJK for other convex pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// The box walk that rules balls out before the nearest-segment search must never rule out one the
// search accepts: centres all around bumpy chains (near, far, on the segments, at vertices) with radii
// at the projection's own distance and its float neighbours, where the answer turns.
TEST(IntersectionTest, BallAgainstPolylineAgreesWithThePointProjectionAtTheBoundary) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::size_t hits = 0;
  std::size_t misses = 0;
  for (int run = 0; run < 60; ++run) {
    const float scale = run % 3 == 0 ? 1000.0f : 1.0f;
    std::vector<Point2> points;
    const int n = 2 + run % 20;
    for (int k = 0; k < n; ++k) {
      points.push_back({scale * (static_cast<float>(k) + 0.8f * unit(rng)), scale * (unit(rng) - 0.5f)});
    }
    const Polyline chain = Polyline::new_polyline(points).value();
    for (int probe = 0; probe < 200; ++probe) {
      Point2 c;
      if (probe % 4 == 0) {
        // On a segment, as far as rounding lets it be.
        const std::size_t k = probe / 4 % (points.size() - 1);
        const float t = unit(rng);
        c = points[k] + (points[k + 1] - points[k]) * t;
      } else {
        c = {scale * (unit(rng) * static_cast<float>(n + 2) - 1.0f), scale * (unit(rng) * 4.0f - 2.0f)};
      }
      const PointProjection proj = chain.project_local_point(c, true);
      const float d = (c - proj.point).norm();
      for (const float radius : {d, std::nextafter(d, 0.0f), std::nextafter(d, MAXF), 0.5f * d, 0.0f, scale * 0.05f}) {
        const bool expected = proj.is_inside || radius * radius >= (c - proj.point).norm_squared();
        ASSERT_EQ(intersection_test_ball_shape(Isometry::translation_of(c.x, c.y), chain, radius), expected)
            << "run " << run << " probe " << probe << " radius " << radius;
        (expected ? hits : misses) += 1;
      }
    }
  }
  EXPECT_GT(hits, 10000u);
  EXPECT_GT(misses, 10000u);
}

TEST(IntersectionTest, SeparatingAxesForCuboidsAndTriangles) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 0.5f}).value();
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

// Signed separation of two segments (shape 2 at pos12) in double precision, with its normal from
// shape 1 toward shape 2: for crossing segments, minus the depth along the better of the two segment
// normals. Only used for pairs that cross or nearly do, where those normals decide. `runner_up` is the
// separation along the next best normal, so a case can make sure its answer is not a tie.
struct Separation {
  double dist;
  double nx;
  double ny;
  double runner_up;
};

Separation segment_separation(const Segment& s1, const Segment& s2, const Isometry& pos12) {
  using Exact = std::pair<double, double>;
  auto exact = [](Point2 p) { return Exact{static_cast<double>(p.x), static_cast<double>(p.y)}; };
  const Exact rot = exact({pos12.rotation.re, pos12.rotation.im});
  const Exact shift = exact(pos12.translation);
  auto moved = [&](Point2 p) {
    const Exact q = exact(p);
    return Exact{rot.first * q.first - rot.second * q.second + shift.first,
                 rot.second * q.first + rot.first * q.second + shift.second};
  };
  const Exact one[2] = {exact(s1.a()), exact(s1.b())};
  const Exact two[2] = {moved(s2.a()), moved(s2.b())};
  Separation best{-1e300, 0.0, 0.0, -1e300};
  for (const auto* seg : {one, two}) {
    const double ex = seg[1].first - seg[0].first;
    const double ey = seg[1].second - seg[0].second;
    const double len = std::hypot(ex, ey);
    for (double sign : {1.0, -1.0}) {
      const double nx = -ey / len * sign;
      const double ny = ex / len * sign;
      auto along = [&](const Exact& p) { return nx * p.first + ny * p.second; };
      const double sep = std::min(along(two[0]), along(two[1])) - std::max(along(one[0]), along(one[1]));
      if (sep > best.dist) {
        best = {sep, nx, ny, best.dist};
      } else {
        best.runner_up = std::max(best.runner_up, sep);
      }
    }
  }
  return best;
}

// Segments crossing near their middles: one simplex edge of GJK (a diagonal of the Minkowski
// difference) runs through the origin, and a search direction taken from the projection on it is noise.
TEST(IntersectionTest, SegmentsCrossingNearTheirMiddles) {
  struct Case {
    std::string name;
    Segment s1;
    Segment s2;
    Isometry pos12;
  };
  const Isometry reported{Rotation{0.280893505f, 0.95973897f}, {-0.955480218f, -0.289931953f}};
  const Segment short_one({0.0496076532f, -0.036943201f}, {-0.0497278646f, 0.0592229627f});
  const Segment long_one({0.182847321f, -5.24402761f}, {0.931775272f, 3.5792985f});
  // A segment of length 0.1 at angle1 around `centre` (lifted off the other by 0.0001 so the depth is
  // not a tie) against one of length `length` lying at angle2 through `centre`.
  auto crossing = [](const std::string& name, float length, float angle1, float angle2, Point2 centre) {
    const Vector2 half = Rotation::from_angle(angle1) * Vector2{0.05f, 0.0f};
    const Point2 middle = centre + Rotation::from_angle(angle2) * Vector2{0.0f, 0.0001f};
    return Case{name, Segment(middle + half, middle - half), Segment({-0.5f * length, 0.0f}, {0.5f * length, 0.0f}),
                Isometry{Rotation::from_angle(angle2), centre}};
  };
  const std::vector<Case> cases = {
      {"reported", short_one, long_one, reported},
      crossing("at the origin", 8.8f, 2.33999991f, 5.17000008f, {0.0f, 0.0f}),
      crossing("left of the origin", 8.8f, 0.25999999f, 0.790000021f, {-0.7f, 0.4f}),
      crossing("right of the origin", 8.8f, 5.97999954f, 6.27999973f, {0.7f, -0.4f}),
      crossing("longer", 20.0f, 0.519999981f, 2.66000009f, {0.0f, 0.0f}),
      {"reported, moved clear", short_one, long_one,
       Isometry{reported.rotation, reported.translation + Vector2{-0.361058f, -0.932543f} * 0.03f}},
  };
  const DefaultQueryDispatcher dispatcher;
  for (const Case& c : cases) {
    const Separation expected = segment_separation(c.s1, c.s2, c.pos12);
    ASSERT_GT(std::fabs(expected.dist), 1e-3) << c.name << ": the reference must be clear";
    ASSERT_GT(expected.dist - expected.runner_up, 1e-5) << c.name << ": the normal must be clear";
    EXPECT_EQ(overlaps(c.pos12, c.s1, c.s2), expected.dist <= 0.0) << c.name;

    const auto contact = dispatcher.contact(c.pos12, c.s1, c.s2, 0.01f);
    ASSERT_TRUE(contact.is_ok()) << c.name;
    ASSERT_TRUE(contact->has_value()) << c.name;
    EXPECT_NEAR((*contact)->dist, expected.dist, 2e-5) << c.name;
    EXPECT_NEAR((*contact)->normal1.x, expected.nx, 1e-4) << c.name;
    EXPECT_NEAR((*contact)->normal1.y, expected.ny, 1e-4) << c.name;
  }
}

TEST(IntersectionTest, CompositeAgainstNonBallWalksTheParts) {
  const ConvexPolygon hull = *ConvexPolygon::from_convex_polyline({{-1.0f, -0.5f}, {1.0f, -0.5f}, {0.0f, 1.0f}});
  const Polyline platform = Polyline::new_polyline({{-2.0f, 0.0f}, {2.0f, 0.0f}}).value();
  EXPECT_TRUE(*DefaultQueryDispatcher{}.intersection_test(pose(0.0f, 0.0f), hull, platform));
  EXPECT_TRUE(*DefaultQueryDispatcher{}.intersection_test(pose(0.0f, 0.0f), platform, hull));
  EXPECT_FALSE(*DefaultQueryDispatcher{}.intersection_test(pose(0.0f, 2.0f), hull, platform));
  EXPECT_FALSE(*DefaultQueryDispatcher{}.intersection_test(pose(0.0f, -2.0f), platform, hull));
}

}  // namespace
}  // namespace quillet2d
