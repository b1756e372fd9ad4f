// EPA: penetration normal and witness points from GJK's final simplex, and the inside projection.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "quillet2d/query/epa/epa.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/tests/test_hull.hpp"



namespace quillet2d {
namespace {

using testing::Hull;

const Hull UNIT_BOX{{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};

VoronoiSimplex simplex_of(std::initializer_list<MinkowskiPoint> points) {
  VoronoiSimplex s;
  bool first = true;
  for (const MinkowskiPoint& p : points) {
    if (first) {
      s.reset(p);
      first = false;
    } else {
      EXPECT_TRUE(s.push_vertex(p));
    }
  }
  return s;
}

TEST(PolytopeFace, ProjectionNormalAndDeletion) {
  const std::vector<MinkowskiPoint> v = {MinkowskiPoint::new_point({2.0f, -1.0f}, {1.0f, 0.0f}),
                                         MinkowskiPoint::new_point({2.0f, 3.0f}, {1.0f, 0.0f}),
                                         MinkowskiPoint::new_point({1.5f, 0.5f}, {1.0f, 0.0f}),
                                         MinkowskiPoint::new_point({1.5f, 0.5f + 0x1p-23f}, {1.0f, 0.0f})};
  // The edge (1, -1) -> (1, 3): the origin projects at a quarter of it.
  auto [face, inside] = PolytopeFace::new_face(v, {0, 1});
  EXPECT_TRUE(inside);
  EXPECT_EQ(face.normal, Vector2(1.0f, -0.0f));
  EXPECT_EQ(face.origin_projection, Point2(1.0f, 0.0f));
  EXPECT_FLOAT_EQ(face.end_weights[0], 0.75f);
  EXPECT_FALSE(face.deleted);
  EXPECT_EQ(face.closest_points(v).first, Point2(2.0f, 0.0f));
  // The origin projects beyond the end of (1, 3) -> (0.5, 0.5).
  EXPECT_FALSE(PolytopeFace::new_face(v, {1, 2}).second);
  // As long as 2^-23 (squared length 2^-46): no normal, never expanded.
  const PolytopeFace tiny = PolytopeFace::new_face(v, {2, 3}).first;
  EXPECT_TRUE(tiny.deleted);
  EXPECT_EQ(tiny.normal, Vector2(0.0f, 0.0f));
}

TEST(Epa, OverlappingBoxesAfterGjk) {
  // Two boxes of half extent 1, the second 1.99 above the first: 0.01 deep.
  const Cuboid cuboid = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Isometry pos12 = Isometry::translation_of(0.0f, 1.99f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(cuboid.local_support_point({0.0f, 1.0f}),
                                          cuboid.support_point(pos12, {0.0f, -1.0f})));
  ASSERT_EQ(gjk::closest_points(pos12, cuboid, cuboid, 0.0f, true, simplex).kind, GjkResult::Kind::Overlapping);

  EPA epa;
  const auto r = epa.closest_points(pos12, cuboid, cuboid, simplex);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->normal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r->normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR((r->point2 - r->point1).dot(r->normal), -0.01f, 1e-5f);
  EXPECT_NEAR(r->point1.y, 1.0f, 1e-6f);
  EXPECT_NEAR(r->point2.y, 0.99f, 1e-6f);
}

TEST(Epa, ClockwiseStartTriangleIsTurned) {
  const Isometry pos12 = Isometry::translation_of(0.0f, 1.99f);
  const MinkowskiPoint top_right = MinkowskiPoint::new_point({1.0f, 1.0f}, {-1.0f, 0.99f});
  const MinkowskiPoint top_left = MinkowskiPoint::new_point({-1.0f, 1.0f}, {1.0f, 0.99f});
  const MinkowskiPoint bottom = MinkowskiPoint::new_point({1.0f, -1.0f}, {1.0f, 2.99f});
  for (const VoronoiSimplex& s : {simplex_of({top_right, top_left, bottom}), simplex_of({top_right, bottom, top_left})}) {
    EPA epa;
    const auto r = epa.closest_points(pos12, UNIT_BOX, UNIT_BOX, s);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r->point1.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r->point1.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r->point2.y, 0.99f, 1e-6f);
  }
}

TEST(Epa, SegmentStartWithTheOriginOnIt) {
  // Boxes touching along x = 1; the simplex is a segment of the contact face through the origin.
  const Isometry pos12 = Isometry::translation_of(2.0f, 0.0f);
  const VoronoiSimplex s = simplex_of({MinkowskiPoint::new_point({1.0f, 0.5f}, {1.0f, -0.5f}),
                                       MinkowskiPoint::new_point({1.0f, -0.5f}, {1.0f, 0.5f})});
  EPA epa;
  const auto r = epa.closest_points(pos12, UNIT_BOX, UNIT_BOX, s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->normal, Vector2(1.0f, 0.0f));
  EXPECT_EQ((r->point2 - r->point1).dot(r->normal), 0.0f);
  // Both start faces were keyed by their plain distance (0 here); the first one was expanded and lost.
  EXPECT_EQ(epa.faces()[0].normal, Vector2(-1.0f, 0.0f));
  EXPECT_EQ(epa.faces()[1].normal, Vector2(1.0f, 0.0f));
}

TEST(Epa, SegmentStartFacesAreKeyedByTheirPlainDistances) {
  // The same touching boxes, the segment passing 1e-6 to the left of the origin: face 0 (normal about
  // (-1, 0)) lies at +1e-6 along its normal, face 1 at -1e-6. Keyed by the plain distance, face 0
  // comes out first and is expanded (deep into the boxes) before face 1 settles the contact.
  const Isometry pos12 = Isometry::translation_of(2.0f, 0.0f);
  const VoronoiSimplex s = simplex_of({MinkowskiPoint::new_point({1.0f - 2e-6f, 0.5f}, {1.0f, -0.5f}),
                                       MinkowskiPoint::new_point({1.0f, -0.5f}, {1.0f, 0.5f})});
  EPA epa;
  const auto r = epa.closest_points(pos12, UNIT_BOX, UNIT_BOX, s);
  ASSERT_TRUE(r);
  ASSERT_GE(epa.faces().size(), 3u);
  EXPECT_EQ(epa.faces()[2].ends[0], 0u);
  EXPECT_EQ(r->normal, epa.faces()[1].normal);
  EXPECT_NEAR(r->normal.x, 1.0f, 1e-6f);
}

TEST(Epa, StartFacesAwayFromTheOriginGiveNothing) {
  const VoronoiSimplex above = simplex_of({MinkowskiPoint::new_point({1.0f, 1.0f}, {0.0f, 0.0f}),
                                           MinkowskiPoint::new_point({-1.0f, 1.0f}, {0.0f, 0.0f})});
  EPA epa;
  EXPECT_FALSE(epa.closest_points(Isometry::identity(), UNIT_BOX, UNIT_BOX, above));
  // The origin projects inside the edge x = 1 but lies 1 outside it.
  const VoronoiSimplex beside = simplex_of({MinkowskiPoint::new_point({1.0f, -1.0f}, {0.0f, 0.0f}),
                                            MinkowskiPoint::new_point({1.0f, 1.0f}, {0.0f, 0.0f}),
                                            MinkowskiPoint::new_point({3.0f, 0.0f}, {0.0f, 0.0f})});
  EXPECT_FALSE(epa.closest_points(Isometry::identity(), UNIT_BOX, UNIT_BOX, beside));
}

TEST(Epa, SingleVertexKeepsItsSupportPointsAndSearchesANormal) {
  // Two wedges touching tip to tip at (1, 1): shape 1 opens to +x, shape 2 (at (1, 1)) to -x.
  const Hull wedge1{{1.0f, 1.0f}, {3.0f, 2.0f}, {3.0f, 0.0f}};
  const Hull wedge2{{0.0f, 0.0f}, {-2.0f, 1.0f}, {-2.0f, -1.0f}};
  const Isometry pos12 = Isometry::translation_of(1.0f, 1.0f);
  const VoronoiSimplex s = simplex_of({MinkowskiPoint::new_point({1.0f, 1.0f}, {1.0f, 1.0f})});
  EPA epa;
  const auto r = epa.closest_points(pos12, wedge1, wedge2, s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->point1, Point2(1.0f, 1.0f));
  EXPECT_EQ(r->point2, Point2(1.0f, 1.0f));
  // (0, 1) turned once, away from wedge 1's upper corner; a separating direction of the two wedges.
  EXPECT_NEAR(r->normal.x, -1.0f / std::sqrt(5.0f), 1e-6f);
  EXPECT_NEAR(r->normal.y, 2.0f / std::sqrt(5.0f), 1e-6f);
}

TEST(Epa, ProjectOriginFromInside) {
  // The point (0.7, 0.2) inside the box: its nearest boundary point is on the right face.
  const Point2 q(0.7f, 0.2f);
  const Isometry to_point = Isometry::translation_of(-q.x, -q.y);
  EPA epa;
  // EPA starts from any simplex that surrounds the origin, here box corners minus q.
  const MinkowskiPoint a = MinkowskiPoint::new_point({1.0f, 1.0f}, q);
  const MinkowskiPoint b = MinkowskiPoint::new_point({-1.0f, 1.0f}, q);
  const MinkowskiPoint c = MinkowskiPoint::new_point({1.0f, -1.0f}, q);
  const auto p = epa.project_origin(to_point, UNIT_BOX, simplex_of({a, b, c}));
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 1.0f, 1e-6f);
  EXPECT_NEAR(p->y, 0.2f, 1e-6f);
}

// A disc seen through its support function: EPA only approaches its boundary, one split at a time.
class Disc final : public SupportMap {
 public:
  explicit Disc(float radius) : radius_(radius) {}
  Point2 local_support_point(Vector2 dir) const override { return dir * (radius_ / dir.norm()); }

 private:
  float radius_;
};

TEST(Epa, LongExpansionsAndAReusedWorkspaceGiveTheSameAnswer) {
  // Two discs of radius 1000, 1500 apart along a slanted line: 500 deep along it. Closing in on a
  // large curve takes many more vertices and faces than a polygon pair, so the workspace's lists
  // outgrow the room they have inside it.
  const Disc disc(1000.0f);
  const Vector2 axis{0.6f, 0.8f};
  const Isometry pos12 = Isometry::translation_of(1500.0f * axis.x, 1500.0f * axis.y);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(disc.local_support_point(axis), disc.support_point(pos12, -axis)));
  ASSERT_EQ(gjk::closest_points(pos12, disc, disc, 0.0f, true, simplex).kind, GjkResult::Kind::Overlapping);

  EPA fresh;
  const auto r = fresh.closest_points(pos12, disc, disc, simplex);
  ASSERT_TRUE(r);
  EXPECT_GT(fresh.vertices().size(), 24u);
  EXPECT_GT(fresh.faces().size(), 48u);
  EXPECT_NEAR(r->normal.x, axis.x, 1e-3f);
  EXPECT_NEAR(r->normal.y, axis.y, 1e-3f);
  EXPECT_NEAR((r->point2 - r->point1).dot(r->normal), -500.0f, 0.01f);

  // A workspace that grew once, then served a short query, answers the long one bit for bit again.
  EPA reused = fresh;
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Isometry above = Isometry::translation_of(0.0f, 1.99f);
  VoronoiSimplex box_simplex;
  box_simplex.reset(MinkowskiPoint::new_point(box.local_support_point({0.0f, 1.0f}), box.support_point(above, {0.0f, -1.0f})));
  ASSERT_EQ(gjk::closest_points(above, box, box, 0.0f, true, box_simplex).kind, GjkResult::Kind::Overlapping);
  ASSERT_TRUE(reused.closest_points(above, box, box, box_simplex));
  const auto again = reused.closest_points(pos12, disc, disc, simplex);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->point1, r->point1);
  EXPECT_EQ(again->point2, r->point2);
  EXPECT_EQ(again->normal, r->normal);
  EXPECT_EQ(reused.vertices().size(), fresh.vertices().size());
  EXPECT_EQ(reused.faces().size(), fresh.faces().size());
}

}  // namespace
}  // namespace quillet2d
