// Manifolds from polygonal features: cuboid pairs, the general polygonal generator (GJK/EPA, feature
// clipping, the cheap update, border radii, impulse hand-over by feature id), cuboid-triangle,
// capsule pairs and the half-space.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_halfspace_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

constexpr float kTol = 1e-5f;

void expect_near(Vector2 actual, Vector2 expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
}

// Marks every point with an impulse derived from its index, so a hand-over can be traced.
void stamp_impulses(ContactManifold& m) {
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    m.points[i].data.normal_impulse = 10.0f + static_cast<float>(i);
    m.points[i].data.warm_friction_impulse = -1.0f - static_cast<float>(i);
  }
}

void run_pfm(const Isometry& pos12, const Shape& s1, const Shape& s2, float prediction, ContactManifold& m) {
  const auto v1 = s1.as_polygonal_feature_map();
  const auto v2 = s2.as_polygonal_feature_map();
  ASSERT_TRUE(v1 && v2);
  contact_manifold_pfm_pfm(pos12, *v1->map, v1->border_radius, nullptr, *v2->map, v2->border_radius, nullptr,
                           prediction, m);
}

Isometry pose(float x, float y, float degrees = 0.0f) {
  return {Rotation::from_angle(degrees * 0.017453292f), {x, y}};
}

TEST(CuboidCuboidManifold, BoxRestingOnABoxGivesTwoPenetratingPoints) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  ContactManifold m;
  contact_manifold_cuboid_cuboid(Isometry::translation_of(0.0f, 1.99f), box, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  EXPECT_EQ(m.local_n1, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ(m.local_n2, (Vector2{0.0f, -1.0f}));
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, -0.01f, kTol);
    EXPECT_NEAR(p.local_p1.y, 1.0f, kTol);
    EXPECT_NEAR(p.local_p2.y, -1.0f, kTol);
  }

  // The same pose again: the cheap update keeps points and data as they are.
  stamp_impulses(m);
  const ContactManifold before = m;
  contact_manifold_cuboid_cuboid(Isometry::translation_of(0.0f, 1.99f), box, box, 0.002f, m);
  EXPECT_EQ(m, before);
}

TEST(CuboidCuboidManifold, SeparationSearchAndReach) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 0.5f}).value();
  // The deepest axis is x when the boxes sit side by side.
  const auto [sx, nx] = cuboid_face_separation_from_cuboid({1.0f, 0.5f}, {1.0f, 0.5f}, pose(2.5f, 0.2f));
  EXPECT_NEAR(sx, 0.5f, kTol);
  EXPECT_EQ(nx, (Vector2{1.0f, 0.0f}));
  // -0 picks the negative side.
  const auto [sy, ny] = cuboid_face_separation_from_cuboid({1.0f, 0.5f}, {1.0f, 0.5f}, pose(-0.0f, -1.5f));
  EXPECT_NEAR(sy, 0.5f, kTol);
  EXPECT_EQ(ny, (Vector2{0.0f, -1.0f}));

  ContactManifold near;
  contact_manifold_cuboid_cuboid(pose(2.001f, 0.0f), box, box, 0.002f, near);
  EXPECT_EQ(near.points.size(), 2u);
  ContactManifold far;
  contact_manifold_cuboid_cuboid(pose(2.003f, 0.0f), box, box, 0.002f, far);
  EXPECT_TRUE(far.points.empty());
  // The cheap update only follows the points; keeping them within reach is the caller's filter.
  contact_manifold_cuboid_cuboid(pose(2.003f, 0.0f), box, box, 0.002f, near);
  ASSERT_EQ(near.points.size(), 2u);
  EXPECT_NEAR(near.points[0].dist, 0.003f, kTol);
}

TEST(CuboidCuboidManifold, SupportFaceIdsCarryImpulsesThroughAFullRecomputation) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  ContactManifold m;
  contact_manifold_cuboid_cuboid(Isometry::translation_of(0.3f, 1.99f), box, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  stamp_impulses(m);
  const ContactManifold first = m;

  // Slid by more than the cheap update tolerates: the points are recomputed, the faces are the same.
  contact_manifold_cuboid_cuboid(Isometry::translation_of(0.31f, 1.99f), box, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m.points[i].fid1, first.points[i].fid1);
    EXPECT_EQ(m.points[i].fid2, first.points[i].fid2);
    EXPECT_EQ(m.points[i].data, first.points[i].data);
  }
  EXPECT_NE(m.points[1].local_p1, first.points[1].local_p1);

  // Turned onto its side face: other ids, fresh impulses.
  contact_manifold_cuboid_cuboid(pose(1.99f, 0.3f, 90.0f), box, box, 0.002f, m);
  ASSERT_FALSE(m.points.empty());
  for (const TrackedContact& p : m.points) EXPECT_EQ(p.data, ContactData{});
}

// Corners within reach of each other while the faces miss: the closest pair along its own direction,
// the point the general polygonal generator falls back to.
TEST(CuboidCuboidManifold, CornerNearCornerKeepsTheClosestPair) {
  const Cuboid square = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Cuboid wide = Cuboid::new_cuboid({1.5f, 0.25f}).value();
  const Cuboid tall = Cuboid::new_cuboid({0.5f, 1.0f}).value();
  const Cuboid half = Cuboid::new_cuboid({1.0f, 0.5f}).value();
  struct Case {
    std::string name;
    const Cuboid& box1;
    const Cuboid& box2;
    Isometry pos12;
    std::optional<float> dist;
  };
  const std::vector<Case> cases = {
      {"diagonal", square, square, pose(2.001f, 2.001f), 0.0014142f},
      {"the opposite corners", square, square, pose(-2.001f, -2.001f), 0.0014142f},
      {"other sizes", wide, tall, pose(2.0012f, 1.2509f), 0.0015f},
      {"turned a quarter", square, half, pose(1.501f, 2.001f, 90.0f), 0.0014142f},
      {"out of reach", square, square, pose(2.0015f, 2.0015f), std::nullopt},
  };
  for (const Case& c : cases) {
    ContactManifold m;
    contact_manifold_cuboid_cuboid(c.pos12, c.box1, c.box2, 0.002f, m);
    VoronoiSimplex simplex;
    const GjkResult closest = separating_direction_pfm_pfm(c.pos12, c.box1, c.box2, 0.002f, simplex, std::nullopt);
    if (!c.dist) {
      EXPECT_TRUE(m.points.empty()) << c.name;
      EXPECT_EQ(closest.kind, GjkResult::Kind::Separated) << c.name;
      continue;
    }
    ASSERT_EQ(closest.kind, GjkResult::Kind::ClosestPair) << c.name;
    EXPECT_EQ(m.points.size(), 1u) << c.name;
    if (m.points.empty()) continue;
    EXPECT_NEAR(m.points[0].dist, *c.dist, kTol) << c.name;
    expect_near(m.local_n1, closest.normal, 1e-4f);
    expect_near(m.local_n2, -c.pos12.rotation.inverse_transform(closest.normal), 1e-4f);
    expect_near(m.points[0].local_p1, closest.point1, 1e-6f);
    expect_near(m.points[0].local_p2, c.pos12.inverse_transform_point(closest.point2), 1e-6f);
    EXPECT_EQ(m.points[0].fid1, 0u) << c.name;
    EXPECT_EQ(m.points[0].fid2, 0u) << c.name;
  }
}

TEST(PolygonalManifold, BoxOnASegmentClipsTheBoxCornersAgainstTheSegmentFace) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  ContactManifold m;
  run_pfm(Isometry::translation_of(0.0f, 0.501f), platform, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  expect_near(m.local_n1, {0.0f, 1.0f});
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, 0.001f, kTol);
    // Cut out of the segment's interior: the segment's face; the box's own corners.
    EXPECT_EQ(p.fid1, FeatureId::pack_face(1));
    EXPECT_EQ(FeatureId::unpack(p.fid2).kind, FeatureId::Kind::Vertex);
  }
  EXPECT_NE(m.points[0].fid2, m.points[1].fid2);
}

TEST(PolygonalManifold, SegmentEndIdsCarryImpulsesThroughAFullRecomputation) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  ContactManifold m;
  // Overhanging the segment's second end: that end is one of the clipped points.
  run_pfm(Isometry::translation_of(3.2f, 0.499f), platform, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  bool saw_end = false;
  for (const TrackedContact& p : m.points) saw_end |= p.fid1 == FeatureId::pack_vertex(2);
  EXPECT_TRUE(saw_end);
  stamp_impulses(m);
  const ContactManifold first = m;

  const uint64_t runs = separating_direction_pfm_pfm_runs();
  run_pfm(Isometry::translation_of(3.21f, 0.499f), platform, box, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  ASSERT_EQ(m.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m.points[i].fid1, first.points[i].fid1);
    EXPECT_EQ(m.points[i].fid2, first.points[i].fid2);
    EXPECT_EQ(m.points[i].data, first.points[i].data);
  }
}

TEST(PolygonalManifold, CheapUpdateGivesWayWhenAPointChangesSide) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  ContactManifold m;
  run_pfm(Isometry::translation_of(0.0f, 0.5005f), platform, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);

  // Straight down by a millimetre: no tilt, no sideways drift, but the points now penetrate.
  const uint64_t runs = separating_direction_pfm_pfm_runs();
  run_pfm(Isometry::translation_of(0.0f, 0.4995f), platform, box, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  ASSERT_EQ(m.points.size(), 2u);
  for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, -0.0005f, kTol);

  // Deeper on the same side: the points just follow.
  run_pfm(Isometry::translation_of(0.0f, 0.4993f), platform, box, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, -0.0007f, kTol);
}

TEST(PolygonalManifold, SeparationDropsThePointsAndTheirImpulses) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  const ConvexPolygon hull =
      *ConvexPolygon::from_convex_polyline({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});
  struct Case {
    const char* name;
    const Shape* s1;
    float rest;  // the height at which shape 2 rests on shape 1
  };
  const Case cases[] = {{"segment-box", &platform, 0.5f}, {"polygon-box", &hull, 1.0f}};
  for (const Case& c : cases) {
    ContactManifold m;
    run_pfm(Isometry::translation_of(0.0f, c.rest - 0.001f), *c.s1, box, 0.002f, m);
    ASSERT_EQ(m.points.size(), 2u) << c.name;
    stamp_impulses(m);

    // Lifted far beyond the prediction: no point is left, and the normal stays as the next search's hint.
    run_pfm(Isometry::translation_of(0.0f, c.rest + 1.0f), *c.s1, box, 0.002f, m);
    EXPECT_TRUE(m.points.empty()) << c.name;
    expect_near(m.local_n1, {0.0f, 1.0f});

    // Set down again: new points, with nothing handed over from before the separation.
    run_pfm(Isometry::translation_of(0.0f, c.rest - 0.001f), *c.s1, box, 0.002f, m);
    ASSERT_EQ(m.points.size(), 2u) << c.name;
    for (const TrackedContact& p : m.points) EXPECT_EQ(p.data, ContactData{}) << c.name;
  }
}

TEST(PolygonalManifold, OverlapIsResolvedByEpa) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  ContactManifold m;
  run_pfm(Isometry::translation_of(0.0f, 0.45f), platform, box, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  expect_near(m.local_n1, {0.0f, 1.0f});
  for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, -0.05f, kTol);
}

TEST(PolygonalManifold, CapsuleIsItsSegmentGrownByTheBorderRadius) {
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const Capsule capsule({-0.5f, 0.0f}, {0.5f, 0.0f}, 0.2f);
  ContactManifold m;
  run_pfm(Isometry::translation_of(0.0f, 0.19f), platform, capsule, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, -0.01f, kTol);
    EXPECT_NEAR(p.local_p1.y, 0.0f, kTol);
    EXPECT_NEAR(p.local_p2.y, -0.2f, kTol);
  }
}

// Two segments nearly end to end: GJK's closest pair is vertex against vertex, and the clipping of
// the two edges misses by a rounding error, so the generator keeps GJK's own pair.
TEST(PolygonalManifold, FallbackPointEntersShape2LikeTheClippedPoints) {
  const Segment left({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Segment right({0.3f, 0.2f}, {1.3f, 0.2f});
  const float s = -0.002f;
  const Isometry pos12{Rotation{std::sqrt(1.0f - s * s), s}, {0.7013f, -0.2001f}};
  ContactManifold m;
  run_pfm(pos12, left, right, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u) << "this pose no longer reaches the fallback point";
  ASSERT_EQ(m.points[0].fid1, 0u);
  ASSERT_EQ(m.points[0].fid2, 0u);

  VoronoiSimplex simplex;
  const GjkResult r = separating_direction_pfm_pfm(pos12, left, right, 0.002f, simplex, std::nullopt);
  ASSERT_EQ(r.kind, GjkResult::Kind::ClosestPair);
  // R^-1 (p2 - t), as for clipped points; applying the inverse pose rounds differently here.
  const Point2 expected = pos12.inverse_transform_point(r.point2);
  ASSERT_NE(expected, pos12.inverse().transform_point(r.point2));
  EXPECT_EQ(m.points[0].local_p2, expected);
  EXPECT_EQ(m.points[0].local_p1, r.point1);
  EXPECT_EQ(m.points[0].dist, (r.point2 - r.point1).dot(r.normal));
  EXPECT_EQ(m.points[0].data, ContactData{});
}

TEST(CuboidTriangleManifold, TriangleOnABoxEitherWayRound) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 0.5f}).value();
  const Triangle tri({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f});
  ContactManifold m;
  contact_manifold_cuboid_triangle(Isometry::translation_of(0.0f, 0.49f), box, tri, nullptr, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  EXPECT_EQ(m.local_n1, (Vector2{0.0f, 1.0f}));
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, -0.01f, kTol);
    // The triangle's edge 0 (a to b) faces the box; its ends are vertices 0 and 1.
    EXPECT_TRUE(p.fid2 == FeatureId::pack_vertex(0) || p.fid2 == FeatureId::pack_vertex(1));
  }
  stamp_impulses(m);
  const ContactManifold first = m;
  contact_manifold_cuboid_triangle(Isometry::translation_of(0.01f, 0.49f), box, tri, nullptr, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(m.points[i].data, first.points[i].data);

  // The triangle first: the same contact with the roles exchanged.
  ContactManifold f;
  contact_manifold_cuboid_triangle(Isometry::translation_of(0.0f, -0.49f), tri, box, nullptr, nullptr, 0.002f, f);
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_EQ(f.local_n1, (Vector2{0.0f, -1.0f}));
  for (const TrackedContact& p : f.points) {
    EXPECT_NEAR(p.dist, -0.01f, kTol);
    EXPECT_NEAR(p.local_p1.y, 0.0f, kTol);
    EXPECT_TRUE(p.fid1 == FeatureId::pack_vertex(0) || p.fid1 == FeatureId::pack_vertex(1));
  }
}

TEST(CuboidTriangleManifold, TriangleEdgeFacingTheBoxUsesTheTriangleSupportFace) {
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  // Counter-clockwise, with edge 1 (b to c) facing down onto the box.
  const Triangle tri({0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f});
  ContactManifold m;
  contact_manifold_cuboid_triangle(Isometry::translation_of(0.0f, 0.499f), box, tri, nullptr, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, -0.001f, kTol);
    // The box is narrower than the edge: the points are the box's corners cut into the triangle's edge.
    EXPECT_EQ(p.fid2, FeatureId::pack_face(1));
  }
}

TEST(CapsuleCapsuleManifold, ParallelGivesTwoPointsCrossingGivesOne) {
  const Capsule c({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.25f);
  ContactManifold m;
  contact_manifold_capsule_capsule(Isometry::translation_of(0.5f, 0.49f), c, c, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  expect_near(m.local_n1, {0.0f, 1.0f});
  expect_near(m.local_n2, {0.0f, -1.0f});
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, -0.01f, kTol);
    EXPECT_NEAR(p.local_p1.y, 0.25f, kTol);
    EXPECT_NEAR(p.local_p2.y, -0.25f, kTol);
  }
  stamp_impulses(m);
  const ContactManifold first = m;
  contact_manifold_capsule_capsule(Isometry::translation_of(0.5f, 0.48f), c, c, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(m.points[i].data, first.points[i].data);

  // Square to each other, one end above the other's side: one point.
  contact_manifold_capsule_capsule(pose(0.0f, 1.49f, 90.0f), c, c, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_NEAR(m.points[0].dist, -0.01f, kTol);

  // Axes through each other's middles: every way out is 1 + both radii deep.
  contact_manifold_capsule_capsule(pose(0.0f, 0.0f, 90.0f), c, c, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(std::fabs(m.local_n1.x) + std::fabs(m.local_n1.y), 1.0f);
  EXPECT_NEAR(m.points[0].dist, -1.5f, kTol);

  // Out of reach: no points, the normals stay.
  const Vector2 kept = m.local_n1;
  contact_manifold_capsule_capsule(Isometry::translation_of(0.0f, 3.0f), c, c, 0.002f, m);
  EXPECT_TRUE(m.points.empty());
  EXPECT_EQ(m.local_n1, kept);
}

// Crossing or touching cores have no closest-point direction: the manifold takes the shallower way
// out across either core, which the pair's contact query (GJK and EPA) finds as well.
TEST(CapsuleCapsuleManifold, CrossingCoresAgreeWithTheContactQuery) {
  const Capsule across({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.1f);
  const Capsule upright({0.0f, -1.0f}, {0.0f, 1.0f}, 0.1f);
  struct Case {
    std::string name;
    Isometry pos12;
  };
  const std::vector<Case> cases = {
      {"reported", Isometry::translation_of(0.3f, 0.0f)},
      {"left and up", Isometry::translation_of(-0.3f, 0.2f)},
      {"turned", pose(0.5f, 0.1f, 60.0f)},
      {"turned the other way, near an end", pose(-0.8f, -0.15f, -35.0f)},
      {"an end on the other core", Isometry::translation_of(0.3f, 1.0f)},
      {"an end just inside", Isometry::translation_of(0.3f, 0.95f)},
      {"an end just clear", Isometry::translation_of(0.3f, 1.05f)},
  };
  const DefaultQueryDispatcher dispatcher;
  for (const Case& c : cases) {
    ContactManifold m;
    contact_manifold_capsule_capsule(c.pos12, across, upright, 0.002f, m);
    const auto expected = dispatcher.contact(c.pos12, across, upright, 0.002f);
    ASSERT_TRUE(expected.is_ok() && expected->has_value()) << c.name;
    ASSERT_FALSE(m.points.empty()) << c.name;
    SCOPED_TRACE(c.name);
    expect_near(m.local_n1, (*expected)->normal1, 1e-4f);
    expect_near(m.local_n2, (*expected)->normal2, 1e-4f);
    // EPA stops within about 1e-5 of a curved boundary.
    EXPECT_NEAR(m.points[0].dist, (*expected)->dist, 5e-5f) << c.name;
    // The point pair spans the depth along the normal.
    const Point2 p2 = c.pos12.transform_point(m.points[0].local_p2);
    EXPECT_NEAR((p2 - m.points[0].local_p1).dot(m.local_n1), m.points[0].dist, kTol) << c.name;
  }

  ContactManifold reported;
  contact_manifold_capsule_capsule(Isometry::translation_of(0.3f, 0.0f), across, upright, 0.0f, reported);
  ASSERT_EQ(reported.points.size(), 1u);
  EXPECT_EQ(reported.local_n1, (Vector2{1.0f, 0.0f}));
  EXPECT_NEAR(reported.points[0].dist, -0.9f, kTol);
  expect_near(reported.points[0].local_p1, {1.1f, 0.0f});
  expect_near(reported.points[0].local_p2, {-0.1f, 0.0f});
}

// A manifold never holds two points at one place: an end of a core against a corner or another core's
// end clips to that place twice.
TEST(CapsuleManifolds, NoTwoPointsAtOnePlace) {
  const Capsule rod({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.2f);
  const Capsule stub({0.0f, 0.0f}, {2.0f, 0.0f}, 0.1f);
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Segment seg({-1.0f, 0.0f}, {1.0f, 0.0f});
  const ConvexPolygon hull =
      *ConvexPolygon::from_convex_polyline({{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 0.5f}});
  struct Case {
    std::string name;
    const Shape& s1;
    const Shape& s2;
    Isometry pos12;
    float dist;
  };
  const std::vector<Case> cases = {
      {"cap on cap, side by side", rod, rod, Isometry::translation_of(2.0f, 0.39f), -0.01f},
      {"cap on cap, other side", rod, rod, Isometry::translation_of(-2.0f, -0.39f), -0.01f},
      {"cap on a box corner", box, stub, Isometry::translation_of(1.05f, 1.05f), 0.0707107f - 0.1f},
      {"box corner on a cap", stub, box, Isometry::translation_of(-1.05f, -1.05f), 0.0707107f - 0.1f},
      {"cap on a polygon corner", hull, stub, pose(1.06f, 1.0f), 0.06f - 0.1f},
      {"segment end on a cap", seg, stub, pose(1.05f, 0.05f), 0.0707107f - 0.1f},
  };
  const DefaultQueryDispatcher dispatcher;
  for (const Case& c : cases) {
    std::vector<ContactManifold> manifolds;
    ContactManifoldsWorkspaceSlot workspace;
    ASSERT_TRUE(dispatcher.contact_manifolds(c.pos12, c.s1, c.s2, 0.002f, manifolds, workspace).is_ok());
    ASSERT_EQ(manifolds.size(), 1u) << c.name;
    const ContactManifold& m = manifolds[0];
    EXPECT_EQ(m.points.size(), 1u) << c.name;
    if (m.points.empty()) continue;
    EXPECT_NEAR(m.points[0].dist, c.dist, kTol) << c.name;
  }
}

TEST(CapsuleCapsuleManifold, PointOnShape2EntersItsFrameByTheInverseTransform) {
  const Capsule c({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.25f);
  // Crossing axes; capsule 2's first end is the closest point of its axis.
  const Isometry pos12{Rotation{0.6f, 0.8f}, {0.31f, 1.23f}};
  ContactManifold m;
  contact_manifold_capsule_capsule(pos12, c, c, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0].fid2, FeatureId::pack_face(0));
  const Point2 a2 = c.segment().transform(pos12).a();
  // R^-1 (p2 - t); applying the inverse pose rounds differently here.
  ASSERT_NE(pos12.inverse_transform_point(a2), pos12.inverse().transform_point(a2));
  EXPECT_EQ(m.points[0].local_p2, pos12.inverse_transform_point(a2) + m.local_n2 * 0.25f);
}

TEST(CapsuleCapsuleManifold, ZeroLengthCapsulesAreBalls) {
  const Capsule dot({0.0f, 0.0f}, {0.0f, 0.0f}, 0.5f);
  ContactManifold m;
  contact_manifold_capsule_capsule(Isometry::translation_of(0.6f, 0.8f), dot, dot, 0.002f, m);
  ASSERT_EQ(m.points.size(), 1u);
  expect_near(m.local_n1, {0.6f, 0.8f});
  EXPECT_NEAR(m.points[0].dist, 0.0f, kTol);
  EXPECT_EQ(m.points[0].fid1, FeatureId::pack_face(0));
  EXPECT_EQ(m.points[0].fid2, FeatureId::pack_face(0));
}

TEST(HalfSpaceManifold, SegmentLyingFlatGivesOnePointPerEnd) {
  const Segment seg({-1.0f, 0.0f}, {1.0f, 0.0f});
  const PolygonalFeatureMapView view{&seg, 0.0f};
  ContactManifold m;
  contact_manifold_halfspace_pfm(Isometry::translation_of(0.0f, 0.001f), {0.0f, 1.0f}, view, 0.002f, m, false);
  ASSERT_EQ(m.points.size(), 2u);
  EXPECT_EQ(m.local_n1, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ(m.local_n2, (Vector2{-0.0f, -1.0f}));
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, 0.001f, kTol);
    EXPECT_EQ(p.fid1, FeatureId::pack_face(0));
    EXPECT_NEAR(p.local_p1.y, 0.0f, kTol);
  }
  EXPECT_EQ(m.points[0].fid2, FeatureId::pack_vertex(0));
  EXPECT_EQ(m.points[1].fid2, FeatureId::pack_vertex(2));

  // The half-space second: everything exchanged so point 1 lies on the segment.
  stamp_impulses(m);
  ContactManifold f = m;
  contact_manifold_halfspace_pfm(Isometry::translation_of(0.0f, 0.001f), {0.0f, 1.0f}, view, 0.002f, f, true);
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_EQ(f.local_n2, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ(f.points[0].fid2, FeatureId::pack_face(0));
  EXPECT_EQ(f.points[0].fid1, FeatureId::pack_vertex(0));
  EXPECT_NEAR(f.points[0].local_p1.y, 0.0f, kTol);
  EXPECT_NEAR(f.points[0].local_p1.x, -1.0f, kTol);
  // The ids are exchanged as well, so the unflipped impulses do not match.
  EXPECT_EQ(f.points[0].data, ContactData{});

  // Beyond the prediction: no point, both normals still set.
  ContactManifold far;
  const Capsule cap({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.1f);
  const PolygonalFeatureMapView capsule_view = *cap.as_polygonal_feature_map();
  contact_manifold_halfspace_pfm(pose(0.0f, 0.5f, 10.0f), {0.0f, 1.0f}, capsule_view, 0.002f, far, false);
  EXPECT_TRUE(far.points.empty());
  EXPECT_EQ(far.local_n1, (Vector2{0.0f, 1.0f}));
  EXPECT_NE(far.local_n2, Vector2::zeros());
}

}  // namespace
}  // namespace quillet2d
