// Ball manifolds: two balls, and a ball against shapes answering point projections (segments,
// cuboids), with the warm-start data carried while the contact persists.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_ball_ball.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_convex_ball.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"

namespace quillet2d {
namespace {

// Runs the two ball contact generators on hand-placed shapes and checks the manifold they write.
// The pose argument places shape 2 in the frame of shape 1, so local_p1 and local_n1 are in the
// first frame, local_p2 and local_n2 in the second. The float before the manifold is the
// prediction distance: a wider gap leaves no point. Where one manifold goes through several calls,
// the points left by one call are input to the next, so their order matters.
constexpr float kTol = 1e-6f;

void expect_near(Vector2 actual, Vector2 expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
}

// The warm value is half the impulse, so a test can tell whether the two fields were swapped or
// one was lost.
TrackedContact point_with_impulse(float impulse) {
  TrackedContact p;
  p.data.normal_impulse = impulse;
  p.data.warm_normal_impulse = impulse * 0.5f;
  return p;
}

TEST(BallBallManifold, TouchingBallsGiveOnePointAlongTheCentres) {
  const Ball a(1.0f);
  const Ball b(0.5f);
  // Ball 2 turned a quarter turn: its own frame sees the normal turned back.
  const Isometry pos12{Rotation{0.0f, 1.0f}, {1.4f, 0.0f}};
  ContactManifold m;
  contact_manifold_ball_ball(pos12, a, b, 0.002f, m);

  ASSERT_EQ(m.points.size(), 1u);
  const TrackedContact& p = m.points[0];
  // Centre distance minus both radii: 1.4 - (1 + 0.5) = -0.1, negative because the balls overlap.
  EXPECT_NEAR(p.dist, -0.1f, kTol);
  expect_near(m.local_n1, {1.0f, 0.0f});
  expect_near(m.local_n2, pos12.rotation.inverse_transform({-1.0f, 0.0f}));
  expect_near(p.local_p1, {1.0f, 0.0f});
  // local_p2 is stored in the turned frame of ball 2, as (0, 0.5). Mapped back through pos12 it
  // lies at 1.4 - 0.5 = 0.9, which is 0.1 behind local_p1 along the normal.
  expect_near(pos12.transform_point(p.local_p2), {0.9f, 0.0f});
  EXPECT_EQ(p.fid1, 0xC0000000u);
  EXPECT_EQ(p.fid2, 0xC0000000u);
  // The manifold started empty, so the new point has no impulses to inherit.
  EXPECT_EQ(p.data, ContactData{});
}

TEST(BallBallManifold, ConcentricBallsTakeTheUpNormal) {
  const Ball a(1.0f);
  const Ball b(2.0f);
  ContactManifold m;
  contact_manifold_ball_ball(Isometry::identity(), a, b, 0.0f, m);
  ASSERT_EQ(m.points.size(), 1u);
  // Coinciding centres give no direction to normalize, so the fixed fallback (0, 1) is expected
  // exactly.
  EXPECT_EQ(m.local_n1, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ(m.points[0].dist, -3.0f);
}

TEST(BallBallManifold, RefreshKeepsImpulsesAndExactlyOnePoint) {
  const Ball a(1.0f);
  ContactManifold m;
  m.points.push_back(point_with_impulse(2.0f));
  m.points.push_back(point_with_impulse(9.0f));  // stale, from some other generator
  // The centres are 1.95 apart against a radius sum of 2, so the contact persists at -0.05. The
  // first point must be refreshed in place with its impulses, and the surplus one dropped.
  contact_manifold_ball_ball(Isometry::translation_of(0.0f, 1.95f), a, a, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0].data.normal_impulse, 2.0f);
  EXPECT_EQ(m.points[0].data.warm_normal_impulse, 1.0f);
  EXPECT_NEAR(m.points[0].dist, -0.05f, kTol);
}

TEST(BallBallManifold, OutOfReachClearsThePointsButNotTheNormals) {
  const Ball a(1.0f);
  ContactManifold m;
  m.points.push_back(point_with_impulse(2.0f));
  m.local_n1 = {0.0f, 1.0f};
  // The gap is 2.5 - 2 = 0.5, far over the 0.002 prediction. A rewritten normal would be (1, 0),
  // so the preset (0, 1) shows that it was left alone.
  contact_manifold_ball_ball(Isometry::translation_of(2.5f, 0.0f), a, a, 0.002f, m);
  EXPECT_TRUE(m.points.empty());
  EXPECT_EQ(m.local_n1, (Vector2{0.0f, 1.0f}));

  // Not balls: nothing is touched.
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  m.points.push_back(point_with_impulse(1.0f));
  // A pair of the wrong types returns before the clearing step, so the point pushed just above
  // survives.
  contact_manifold_ball_ball(Isometry::identity(), a, box, 0.002f, m);
  EXPECT_EQ(m.points.size(), 1u);
}

TEST(ConvexBallManifold, BallNearASegmentKeepsItsDataAcrossUpdates) {
  const Segment platform({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Ball foot(0.13f);
  const Isometry pos12 = Isometry::translation_of(0.25f, 0.05f);
  ContactManifold m;
  contact_manifold_convex_ball(pos12, platform, foot, nullptr, nullptr, 0.002f, m);

  ASSERT_EQ(m.points.size(), 1u);
  // The centre is 0.05 above the segment and the radius is 0.13, giving 0.05 - 0.13 = -0.08.
  EXPECT_NEAR(m.points[0].dist, -0.08f, kTol);
  expect_near(m.local_n1, {0.0f, 1.0f});
  expect_near(m.local_n2, {0.0f, -1.0f});
  expect_near(m.points[0].local_p1, {0.25f, 0.0f});
  expect_near(m.points[0].local_p2, {0.0f, -0.13f});
  // The expected id comes from the segment's own projection of the ball centre, so the test does
  // not depend on how the segment numbers its features.
  const auto [proj, feature] = platform.project_local_point_with_feature({0.25f, 0.05f});
  (void)proj;
  EXPECT_EQ(m.points[0].fid1, FeatureId::pack(feature));
  EXPECT_EQ(m.points[0].fid2, 0xC0000000u);

  m.points[0].data.normal_impulse = 4.0f;
  m.points[0].data.friction_impulse = -1.0f;
  // Sliding by 0.01 must recompute the contact point while the impulses written by hand above stay
  // attached to it.
  contact_manifold_convex_ball(Isometry::translation_of(0.26f, 0.05f), platform, foot, nullptr, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0].data.normal_impulse, 4.0f);
  EXPECT_EQ(m.points[0].data.friction_impulse, -1.0f);
  expect_near(m.points[0].local_p1, {0.26f, 0.0f});

  // Lifted beyond the prediction: the point goes.
  contact_manifold_convex_ball(Isometry::translation_of(0.26f, 0.2f), platform, foot, nullptr, nullptr, 0.002f, m);
  // The gap is now 0.2 - 0.13 = 0.07, over the prediction of 0.002.
  EXPECT_TRUE(m.points.empty());
}

TEST(ConvexBallManifold, BallFirstStoresTheBallSideFirst) {
  const Segment platform({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Ball foot(0.13f);
  // The segment seen from the ball: 0.05 below it.
  const Isometry pos12 = Isometry::translation_of(-0.25f, -0.05f);
  ContactManifold m;
  contact_manifold_convex_ball(pos12, foot, platform, nullptr, nullptr, 0.002f, m);

  ASSERT_EQ(m.points.size(), 1u);
  const TrackedContact& p = m.points[0];
  EXPECT_NEAR(p.dist, -0.08f, kTol);
  EXPECT_EQ(p.fid1, 0xC0000000u);
  expect_near(p.local_p1, {0.0f, -0.13f});
  // In the segment's frame the ball centre is the negated translation, (0.25, 0.05), which
  // projects to (0.25, 0).
  expect_near(p.local_p2, {0.25f, 0.0f});
  expect_near(m.local_n1, {0.0f, -1.0f});
  expect_near(m.local_n2, {0.0f, 1.0f});
}

TEST(ConvexBallManifold, CentreOnACuboidFacePointsOutward) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Ball ball(0.25f);
  for (const Point2 c : {Point2{0.0f, 1.0f}, Point2{0.5f, 1.0f}, Point2{1.0f, -0.25f}}) {
    ContactManifold m;
    contact_manifold_convex_ball(Isometry::translation_of(c.x, c.y), box, ball, nullptr, nullptr, 0.002f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].dist, -0.25f);
    // A centre on the surface coincides with its projection, so their difference gives no
    // direction. The normal then runs from the cuboid's origin to the centre: for (0.5, 1) that is
    // about (0.447, 0.894), not the face normal.
    expect_near(m.local_n1, c / c.norm());
    // From the cuboid toward the ball: the ball's contact point lies inside the box.
    EXPECT_GT(m.local_n1.dot(c), 0.0f);
  }
}

TEST(ConvexBallManifold, DeepCentrePushesOutThroughTheNearestFace) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Ball ball(0.25f);
  ContactManifold m;
  contact_manifold_convex_ball(Isometry::translation_of(0.1f, 0.8f), box, ball, nullptr, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  // The centre is 0.2 below the top face and 0.9 from the +x face, so the top wins. Depth inside
  // adds to the radius: -(0.2 + 0.25) = -0.45.
  EXPECT_NEAR(m.points[0].dist, -0.45f, kTol);
  expect_near(m.local_n1, {0.0f, 1.0f});
  expect_near(m.points[0].local_p1, {0.1f, 1.0f});
}

// The cuboid's point-query features name faces +x 0, +y 1, -x 2, -y 3 and the corners by sign bits.
TEST(ConvexBallManifold, CuboidQueryFeaturesAreStableAlongAFaceAndDistinctAcrossFaces) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 0.5f}).value();
  const Ball ball(0.1f);
  struct Case {
    Point2 centre;
    uint32_t fid;
  };
  // Face cases sit 0.05 outside one face. Corner cases exceed both half extents by 0.04, a
  // distance of about 0.057, so the radius of 0.1 reaches the box in each case.
  const Case cases[] = {
      {{0.3f, 0.55f}, FeatureId::pack_face(1)},   {{-0.6f, 0.55f}, FeatureId::pack_face(1)},
      {{1.05f, 0.1f}, FeatureId::pack_face(0)},   {{-1.05f, 0.1f}, FeatureId::pack_face(2)},
      {{0.2f, -0.55f}, FeatureId::pack_face(3)},  {{1.04f, 0.54f}, FeatureId::pack_vertex(0)},
      {{-1.04f, -0.54f}, FeatureId::pack_vertex(3)},
  };
  for (const Case& c : cases) {
    ContactManifold m;
    contact_manifold_convex_ball(Isometry::translation_of(c.centre.x, c.centre.y), box, ball, nullptr, nullptr,
                                 0.002f, m);
    ASSERT_EQ(m.points.size(), 1u) << c.centre.x << ", " << c.centre.y;
    EXPECT_EQ(m.points[0].fid1, c.fid) << c.centre.x << ", " << c.centre.y;
  }
}

// Turns every normal to straight up.
class UpFilter final : public NormalFilter {
 public:
  bool filter_normal1(const Isometry& pos12, Vector2& n1, Vector2& n2) const override {
    n1 = {0.0f, 1.0f};
    // Changing n1 means n2 must follow: it is the opposite direction, expressed in the frame of
    // shape 2.
    n2 = -pos12.rotation.inverse_transform(n1);
    return true;
  }
  // Returning false rejects the contact, which makes this filter a refusal when it is passed for
  // shape 2.
  bool filter_normal2(const Isometry&, Vector2&, Vector2&) const override { return false; }
};

TEST(ConvexBallManifold, TurnedNormalCastsTheCentreBackOntoTheSurface) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Ball ball(0.25f);
  const UpFilter filter;
  ContactManifold m;
  // A centre inside, nearest to the +x face; the filter wants contacts along +y only, so the centre
  // is cast up to the top face.
  contact_manifold_convex_ball(Isometry::translation_of(0.95f, 0.9f), box, ball, &filter, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  expect_near(m.local_n1, {0.0f, 1.0f});
  expect_near(m.points[0].local_p1, {0.95f, 1.0f});
  // The top face is 0.1 above the centre. That cast distance replaces the 0.05 to the +x face, so
  // the result is -0.35 rather than -0.3.
  EXPECT_NEAR(m.points[0].dist, -0.1f - 0.25f, kTol);

  // Outside, right of the box: the cast along the turned normal misses, so there is no contact.
  contact_manifold_convex_ball(Isometry::translation_of(1.1f, 0.9f), box, ball, &filter, nullptr, 0.002f, m);
  // The centre is only 0.1 from the box, within the radius, so the contact is lost to the filter:
  // a vertical line at x = 1.1 never meets a box ending at x = 1.
  EXPECT_TRUE(m.points.empty());

  // The ball's own filter refuses: no contact.
  contact_manifold_convex_ball(Isometry::translation_of(0.9f, 1.1f), box, ball, nullptr, &filter, 0.002f, m);
  // The centre is 0.1 above the top face, also within the radius, so distance alone would not rule
  // this contact out.
  EXPECT_TRUE(m.points.empty());
}

}  // namespace
}  // namespace quillet2d
