// The dispatcher's routing by shape kind (manifolds, contact, distance, closest points), the forms
// of the contact query, and the rows that answer Unsupported.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "quillet2d/query/contact.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

// Runs hand-computable pairs of shapes through one constant dispatcher and checks the kind of
// answer, the normals, the witness points and the signed distance, which is negative when the
// shapes overlap. A pose places the second shape in the frame of the first, so swapping the shapes
// needs the inverse pose. Manifold calls update storage owned by the test, while the other queries
// return their answer. A contact result has two layers: the outer one says whether the pair is
// supported, the inner optional whether the shapes are close enough.
constexpr float kTol = 1e-5f;
const DefaultQueryDispatcher kDispatcher;

// Each component may be off by tol on its own. A mismatch is reported from inside this helper and
// does not stop the calling test.
void expect_near(Vector2 actual, Vector2 expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
}

// Multiplying by pi/180 turns degrees into radians, so 90 becomes about 1.5708. With the default
// angle the pose is a pure translation and its inverse negates x and y.
Isometry pose(float x, float y, float degrees = 0.0f) {
  return {Rotation::from_angle(degrees * 0.017453292f), {x, y}};
}

TEST(DispatcherManifolds, ConvexPairGetsOneManifoldAndOnlyTheFirstIsUpdated) {
  const Ball ball(0.5f);
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;
  // The box's top is at 1 and the ball's lowest point at 1.4 - 0.5 = 0.9, so they overlap by 0.1.
  // The list starts empty, so the call must add the manifold itself.
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, 1.4f), box, ball, 0.002f, manifolds, workspace).is_ok());
  ASSERT_EQ(manifolds.size(), 1u);
  EXPECT_EQ(manifolds[0].subshape1, 0u);
  EXPECT_EQ(manifolds[0].subshape2, 0u);
  EXPECT_EQ(manifolds[0].points.size(), 1u);
  // A convex pair leaves the slot empty, so nothing is carried there to the next call.
  EXPECT_FALSE(workspace.has_value());

  manifolds.emplace_back(7, 7, std::nullopt, std::nullopt);
  // This must be a copy: a reference into the list would compare the entry with itself and hide
  // any change.
  const ContactManifold second = manifolds[1];
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, 1.45f), box, ball, 0.002f, manifolds, workspace).is_ok());
  ASSERT_EQ(manifolds.size(), 2u);
  // 1.45 - 1 - 0.5 = -0.05. A leftover -0.1 from the first call would show that the entry was not
  // refreshed.
  EXPECT_NEAR(manifolds[0].points[0].dist, -0.05f, kTol);
  EXPECT_EQ(manifolds[1], second);
}

TEST(DispatcherManifolds, RoutesByKind) {
  const Ball ball(0.5f);
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Segment seg({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Capsule capsule({-0.5f, 0.0f}, {0.5f, 0.0f}, 0.2f);
  const Triangle tri({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f});
  const ConvexPolygon hull =
      *ConvexPolygon::from_convex_polyline({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});

  struct Case {
    const char* name;
    const Shape* s1;
    const Shape* s2;
    Isometry pos12;
    std::size_t points;
    float dist;
  };
  // Every pose leaves an overlap of 0.01, for example 1.99 - 1 - 1 for the two boxes and 0.39 -
  // 0.2 - 0.2 for the capsules. Pairs with a ball give one point, and pairs with two parallel
  // edges give two.
  const Case cases[] = {
      {"ball-ball", &ball, &ball, pose(0.99f, 0.0f), 1, -0.01f},
      {"ball-segment", &ball, &seg, pose(0.0f, -0.49f), 1, -0.01f},
      {"cuboid-cuboid", &box, &box, pose(0.0f, 1.99f), 2, -0.01f},
      {"triangle-cuboid", &tri, &box, pose(0.0f, -0.99f), 2, -0.01f},
      {"capsule-capsule", &capsule, &capsule, pose(0.0f, 0.39f), 2, -0.01f},
      // A segment and a capsule: the capsule's core segment grown by its radius.
      {"segment-capsule", &seg, &capsule, pose(0.0f, 0.19f), 2, -0.01f},
      {"polygon-cuboid", &hull, &box, pose(0.0f, 1.49f), 2, -0.01f},
  };
  for (const Case& c : cases) {
    // A new manifold per case keeps points of the previous pair out of the count.
    ContactManifold m;
    ASSERT_TRUE(kDispatcher.contact_manifold_convex_convex(c.pos12, *c.s1, *c.s2, nullptr, nullptr, 0.002f, m).is_ok())
        << c.name;
    ASSERT_EQ(m.points.size(), c.points) << c.name;
    for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, c.dist, kTol) << c.name;
  }
}

TEST(DispatcherManifolds, ShapesWithoutAGeneratorAreUnsupportedAndUntouched) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Polyline platform = Polyline::new_polyline({{-2.0f, 0.0f}, {2.0f, 0.0f}}).value();
  ContactManifold m;
  m.local_n1 = {0.0f, 1.0f};
  // The snapshot is taken after the normal is set, so a call that wrote to the manifold before
  // refusing the pair would be noticed.
  const ContactManifold before = m;
  EXPECT_TRUE(
      kDispatcher.contact_manifold_convex_convex(pose(0.0f, 1.0f), box, platform, nullptr, nullptr, 0.002f, m)
          .is_unsupported());
  EXPECT_EQ(m, before);
}

TEST(ContactQuery, BallForms) {
  const Ball a(1.0f);
  const Ball b(0.5f);
  // Coincident centres: an arbitrary but fixed normal.
  auto c = kDispatcher.contact(pose(0.0f, 0.0f), a, b, 0.0f);
  ASSERT_TRUE(c.is_ok() && c->has_value());
  EXPECT_EQ((*c)->normal1, (Vector2{1.0f, 0.0f}));
  // Centre distance 0 minus the radii 1 and 0.5; these values are exact in float, so no tolerance
  // is needed.
  EXPECT_EQ((*c)->dist, -1.5f);
  // Exactly at the prediction distance: no contact.
  EXPECT_FALSE(contact_ball_ball(pose(2.0f, 0.0f), 1.0f, 1.0f, 0.0f).has_value());

  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  // A centre on a face: the face's own normal.
  auto on_face = kDispatcher.contact(pose(0.5f, 1.0f), box, b, 0.0f);
  ASSERT_TRUE(on_face.is_ok() && on_face->has_value());
  EXPECT_EQ((*on_face)->normal1, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ((*on_face)->dist, -0.5f);

  // A centre inside a polygon: pushed toward the nearest edge.
  const ConvexPolygon hull =
      *ConvexPolygon::from_convex_polyline({{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}});
  auto inside = kDispatcher.contact(pose(0.7f, 0.1f), hull, b, 0.0f);
  ASSERT_TRUE(inside.is_ok() && inside->has_value());
  expect_near((*inside)->normal1, {1.0f, 0.0f});
  // The right edge is 1 - 0.7 = 0.3 away and the top one 0.9, so the right edge wins. The centre's
  // depth and the radius add up to 0.8.
  EXPECT_NEAR((*inside)->dist, -0.3f - 0.5f, kTol);
  expect_near((*inside)->point1, {1.0f, 0.1f});

  // The ball first: the same contact with the roles exchanged.
  auto flipped = kDispatcher.contact(pose(0.7f, 0.1f).inverse(), b, hull, 0.0f);
  ASSERT_TRUE(flipped.is_ok() && flipped->has_value());
  expect_near((*flipped)->normal2, {1.0f, 0.0f});
  expect_near((*flipped)->point2, {1.0f, 0.1f});
  // This point is in the ball's own frame: its centre plus the radius 0.5 along (-1, 0), the
  // direction toward the polygon.
  expect_near((*flipped)->point1, {-0.5f, 0.0f});
}

TEST(ContactQuery, SupportMapsThroughGjkAndEpa) {
  const ConvexPolygon hull =
      *ConvexPolygon::from_convex_polyline({{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}});
  const Segment seg({-0.5f, 0.0f}, {0.5f, 0.0f});
  // The gap of 1.1 - 1 = 0.1 is within the prediction distance 0.2, so separated shapes still
  // yield a contact.
  auto apart = kDispatcher.contact(pose(0.0f, 1.1f), hull, seg, 0.2f);
  ASSERT_TRUE(apart.is_ok() && apart->has_value());
  EXPECT_NEAR((*apart)->dist, 0.1f, kTol);
  expect_near((*apart)->normal1, {0.0f, 1.0f});
  expect_near((*apart)->normal2, {0.0f, -1.0f});
  // The segment is parallel to the hull's top edge, so many points are equally close and x is left
  // unchecked.
  EXPECT_NEAR((*apart)->point2.y, 0.0f, kTol);

  // Turned upright, the segment spans y from 0.4 to 1.4. Leaving through the top takes 1 - 0.4 =
  // 0.6, less than the 1.0 needed sideways.
  auto overlapping = kDispatcher.contact(pose(0.0f, 0.9f, 90.0f), hull, seg, 0.0f);
  ASSERT_TRUE(overlapping.is_ok() && overlapping->has_value());
  EXPECT_NEAR((*overlapping)->dist, -0.6f, kTol);
  expect_near((*overlapping)->normal1, {0.0f, 1.0f});

  auto far = kDispatcher.contact(pose(0.0f, 1.5f), hull, seg, 0.2f);
  // The gap of 0.5 exceeds 0.2. That is a successful query with an empty optional, not an
  // unsupported pair.
  ASSERT_TRUE(far.is_ok());
  EXPECT_FALSE(far->has_value());
}

TEST(DistanceAndClosestPoints, BallRowsAndOpenRows) {
  const Ball a(1.0f);
  const Ball b(0.5f);
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  EXPECT_EQ(*kDispatcher.distance(pose(1.5f, 0.0f), a, b), 0.0f);
  EXPECT_NEAR(*kDispatcher.distance(pose(3.0f, 4.0f), a, b), 3.5f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, 2.0f), box, b), 0.5f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, -2.0f), b, box), 0.5f, kTol);
  // The ball reaches into the box, yet the distance is 0: overlap is not reported as a negative
  // distance here, unlike in contacts.
  EXPECT_EQ(*kDispatcher.distance(pose(0.0f, 0.5f), box, b), 0.0f);

  // The gap is 1.7 - 1 - 0.5 = 0.2, inside the margin 0.3. Each point is in its own shape's frame,
  // hence (0, -0.5) for the ball.
  const auto within = kDispatcher.closest_points(pose(0.0f, 1.7f), box, b, 0.3f);
  ASSERT_TRUE(within.is_ok());
  EXPECT_EQ(within->kind, ClosestPoints::Kind::WithinMargin);
  expect_near(within->point1, {0.0f, 1.0f});
  expect_near(within->point2, {0.0f, -0.5f});
  const auto flipped = kDispatcher.closest_points(pose(0.0f, -1.7f), b, box, 0.3f);
  ASSERT_TRUE(flipped.is_ok());
  expect_near(flipped->point1, {0.0f, -0.5f});
  expect_near(flipped->point2, {0.0f, 1.0f});
  // With the same margin, 1.4 overlaps by 0.1 and 1.9 leaves a gap of 0.4, which is too far.
  EXPECT_EQ(kDispatcher.closest_points(pose(0.0f, 1.4f), box, b, 0.3f)->kind, ClosestPoints::Kind::Intersecting);
  EXPECT_EQ(kDispatcher.closest_points(pose(0.0f, 1.9f), box, b, 0.3f)->kind, ClosestPoints::Kind::Disjoint);

  // The rows that used to answer Unsupported.
  const Segment seg({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Polyline platform = Polyline::new_polyline({{-2.0f, 0.0f}, {2.0f, 0.0f}}).value();
  const auto balls = kDispatcher.closest_points(pose(3.0f, 0.0f), a, b, 2.0f);
  ASSERT_TRUE(balls.is_ok());
  expect_near(balls->point1, {1.0f, 0.0f});
  expect_near(balls->point2, {-0.5f, 0.0f});
  // The facing ends are at x = 1 and x = 2, so the gap equals the margin and still counts as
  // within it.
  EXPECT_EQ(kDispatcher.closest_points(pose(3.0f, 0.0f), seg, seg, 1.0f)->kind, ClosestPoints::Kind::WithinMargin);
  EXPECT_NEAR(*kDispatcher.distance(pose(3.0f, 0.0f), box, box), 1.0f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(3.0f, 0.0f), seg, seg), 1.0f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(3.0f, 0.0f), box, seg), 1.0f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, 1.0f), platform, a), 0.0f, kTol);
  // The polyline lies on the box's top face. This query answers for the pair, although the convex
  // manifold call above refuses it at the same pose.
  EXPECT_TRUE(kDispatcher.contact(pose(0.0f, 1.0f), box, platform, 0.1f)->has_value());
  EXPECT_TRUE(kDispatcher.contact(pose(0.0f, 1.0f), platform, a, 0.1f)->has_value());
}

}  // namespace
}  // namespace quillet2d
