// A triangle accepts either winding, so every operation that needs its outside (the support face, the
// separation from a cuboid, and through them the cuboid-triangle manifold and overlap test) must give
// the same answer for (a, b, c) and (a, c, b).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

constexpr float kTol = 1e-5f;

Triangle reversed(const Triangle& t) { return {t.a(), t.c(), t.b()}; }

// The points of a manifold in a fixed order, so windings that number the vertices differently compare.
std::vector<TrackedContact> sorted_points(const ContactManifold& m) {
  std::vector<TrackedContact> points(m.points.begin(), m.points.end());
  std::sort(points.begin(), points.end(), [](const TrackedContact& l, const TrackedContact& r) {
    return l.local_p1.x != r.local_p1.x ? l.local_p1.x < r.local_p1.x : l.local_p1.y < r.local_p1.y;
  });
  return points;
}

void expect_near(Vector2 actual, Vector2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTol) << what;
  EXPECT_NEAR(actual.y, expected.y, kTol) << what;
}

struct WindingCase {
  std::string name;
  Vector2 half_extents;
  Triangle ccw;  // counter-clockwise; the case also runs it clockwise
  Isometry pos;  // the triangle in the cuboid's frame
  bool triangle_first;
  float prediction;
  std::size_t points;
  float deepest;  // the smallest distance of the points
  Vector2 n1;  // cuboid frame, pointing toward the triangle
};

TEST(TriangleWinding, CuboidManifoldsAgreeForBothWindings) {
  const std::vector<WindingCase> cases = {
      {"resting 0.05 deep on the top face", {1, 1}, Triangle({-0.5f, 0.95f}, {0.5f, 0.95f}, {0, 2}),
       Isometry::identity(), false, 0.002f, 2, -0.05f, {0, 1}},
      {"the same with the triangle first", {1, 1}, Triangle({-0.5f, 0.95f}, {0.5f, 0.95f}, {0, 2}),
       Isometry::identity(), true, 0.002f, 2, -0.05f, {0, 1}},
      {"edge just above the face, within prediction", {1, 0.5f}, Triangle({-0.3f, 0}, {0.3f, 0}, {0, 1}),
       Isometry::translation_of(0.2f, 0.501f), false, 0.002f, 2, 0.001f, {0, 1}},
      {"under the box, turned half a turn", {1, 0.5f}, Triangle({-0.3f, 0}, {0.3f, 0}, {0, 1}),
       Isometry{Rotation::from_cos_sin(-1, 0), {0.1f, -0.49f}}, false, 0.002f, 2, -0.01f, {0, -1}},
      {"beside the box, a quarter turn", {0.5f, 1}, Triangle({-0.4f, 0}, {0.4f, 0}, {0, 0.8f}),
       Isometry{Rotation::from_cos_sin(0, -1), {0.48f, 0.3f}}, true, 0.002f, 2, -0.02f, {1, 0}},
      // The flatter slanted edge is clipped whole: its far end is kept, far above the face.
      {"apex down into the top face", {1, 1}, Triangle({0, 0.97f}, {0.8f, 1.8f}, {-0.5f, 1.8f}),
       Isometry::identity(), false, 0.002f, 2, -0.03f, {0, 1}},
      {"edge of the triangle against a box corner", {0.5f, 0.5f}, Triangle({0, 1}, {-1, 0}, {1, 0}),
       Isometry::translation_of(0, 0.499f), false, 0.002f, 2, -0.001f, {0, 1}},
      {"too far apart", {1, 1}, Triangle({-0.5f, 1.1f}, {0.5f, 1.1f}, {0, 2}), Isometry::identity(), false, 0.002f,
       0, 0, {0, 0}},
  };
  const DefaultQueryDispatcher dispatcher;
  for (const WindingCase& c : cases) {
    const Cuboid box = Cuboid::new_cuboid(c.half_extents).value();
    ContactManifold by_winding[2];
    for (int w = 0; w < 2; ++w) {
      const Triangle tri = w == 0 ? c.ccw : reversed(c.ccw);
      const std::string what = c.name + (w == 0 ? " (counter-clockwise)" : " (clockwise)");
      ContactManifold& m = by_winding[w];
      if (c.triangle_first) {
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(c.pos.inverse(), tri, box, nullptr, nullptr,
                                                              c.prediction, m).is_ok());
        // Seen from the cuboid again, so both orders share the expectations.
        for (TrackedContact& p : m.points) p.flip();
        std::swap(m.local_n1, m.local_n2);
      } else {
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(c.pos, box, tri, nullptr, nullptr, c.prediction, m)
                        .is_ok());
      }
      ASSERT_EQ(m.points.size(), c.points) << what;
      float deepest = MAXF;
      for (const TrackedContact& p : m.points) {
        deepest = std::min(deepest, p.dist);
        // Both points of a contact are where the manifold says, in their own frames.
        EXPECT_NEAR((c.pos.transform_point(p.local_p2) - p.local_p1).dot(c.n1), p.dist, kTol) << what;
      }
      if (c.points > 0) {
        EXPECT_NEAR(deepest, c.deepest, kTol) << what;
        expect_near(m.local_n1, c.n1, what);
      }

      const bool overlapping = c.points > 0 && c.deepest <= 0.0f;
      EXPECT_EQ(*dispatcher.intersection_test(c.pos, box, tri), overlapping) << what;
      EXPECT_EQ(*dispatcher.intersection_test(c.pos.inverse(), tri, box), overlapping) << what;
    }
    const auto ccw_points = sorted_points(by_winding[0]);
    const auto cw_points = sorted_points(by_winding[1]);
    for (std::size_t i = 0; i < ccw_points.size(); ++i) {
      expect_near(cw_points[i].local_p1, ccw_points[i].local_p1, c.name);
      expect_near(cw_points[i].local_p2, ccw_points[i].local_p2, c.name);
      EXPECT_NEAR(cw_points[i].dist, ccw_points[i].dist, kTol) << c.name;
    }
    expect_near(by_winding[1].local_n2, by_winding[0].local_n2, c.name);
  }
}

TEST(TriangleWinding, SupportFaceAndSeparationFaceOutward) {
  const Triangle ccw({0, 0}, {1, 0}, {0, 1});
  const Triangle cw = reversed(ccw);
  // Toward (0, -1) the bottom edge: edge 0 counter-clockwise, edge 2 ((1, 0) to (0, 0)) clockwise.
  const PolygonalFeature down_ccw = ccw.local_support_feature({0, -1});
  const PolygonalFeature down_cw = cw.local_support_feature({0, -1});
  EXPECT_EQ(down_ccw.fid, FeatureId::pack_face(0));
  EXPECT_EQ(down_cw.fid, FeatureId::pack_face(2));
  EXPECT_EQ(down_cw.vertices[0], (Point2{1, 0}));
  EXPECT_EQ(down_cw.vertices[1], (Point2{0, 0}));

  // A box below the triangle is 0.5 away along (0, -1) whichever way the triangle is wound.
  for (const Triangle& t : {ccw, cw}) {
    const auto [sep, normal] = t.face_separation_from_cuboid({0.5f, 0.5f}, Isometry::translation_of(0.5f, -1.0f));
    EXPECT_EQ(sep, 0.5f);
    EXPECT_EQ(normal, Vector2(0.0f, -1.0f));
  }
}

}  // namespace
}  // namespace quillet2d
