// Pins the exact bits of the convex-polygon queries: fresh manifolds of polygon pairs, of a box
// against a polygon (both orders), of a polygon against a segment and a ball, the contact and overlap
// queries and point projections (all through GJK and EPA), and the slab ray casts (solid, hollow, from
// inside; effects and scene queries only, so they have a pin of their own), over
// how that code works must leave every one of these hashes as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/shared_shape.hpp"
#include "quillet2d/tests/bit_hash.hpp"

namespace quillet2d {
namespace {

using test_support::Fnv;

void hash_manifold(Fnv& fnv, const ContactManifold& m) {
  fnv.v(m.local_n1);
  fnv.v(m.local_n2);
  fnv.u(static_cast<uint32_t>(m.points.size()));
  for (const TrackedContact& c : m.points) {
    fnv.v(c.local_p1);
    fnv.v(c.local_p2);
    fnv.f(c.dist);
    fnv.u(c.fid1);
    fnv.u(c.fid2);
  }
}

SharedShape hull() {
  const std::vector<Point2> points{{-0.3f, -0.45f}, {0.3f, -0.45f}, {0.38f, -0.1f}, {0.3f, 0.3f},
                                   {0.0f, 0.7f},    {-0.3f, 0.3f}, {-0.38f, -0.1f}};
  return *SharedShape::convex_polyline(points);
}

SharedShape pod() {
  const std::vector<Point2> points{{-0.2f, -0.25f}, {0.22f, -0.2f}, {0.3f, 0.05f},
                                   {0.1f, 0.3f},    {-0.15f, 0.28f}, {-0.28f, 0.02f}};
  return *SharedShape::convex_polyline(points);
}

// Shape 2's pose in shape 1's frame: a spread over the square [-1.2, 1.2]^2 turning through several
// full circles, so that most poses overlap and the rest lie near or apart.
Isometry pose_at(int i) {
  const float x = -1.2f + 0.0133f * static_cast<float>(i % 181);
  const float y = -1.2f + 0.0249f * static_cast<float>((i * 7) % 97);
  return {Rotation::from_angle(0.0313f * static_cast<float>(i)), {x, y}};
}

constexpr int kPoses = 1500;

uint64_t fresh_manifolds_hash(const Shape& shape1, const Shape& shape2) {
  const DefaultQueryDispatcher dispatcher;
  Fnv fnv;
  int touching = 0;
  for (int i = 0; i < kPoses; ++i) {
    ContactManifold m;
    EXPECT_TRUE(dispatcher.contact_manifold_convex_convex(pose_at(i), shape1, shape2, nullptr, nullptr, 0.01f, m)
                    .is_ok());
    hash_manifold(fnv, m);
    if (!m.points.empty()) ++touching;
  }
  EXPECT_GT(touching, kPoses / 8);
  EXPECT_LT(touching, kPoses);
  return fnv.h;
}

uint64_t pair_queries_hash(const Shape& shape1, const Shape& shape2) {
  const DefaultQueryDispatcher dispatcher;
  Fnv fnv;
  for (int i = 0; i < kPoses; ++i) {
    const Isometry pos12 = pose_at(i);
    const auto contact = dispatcher.contact(pos12, shape1, shape2, 0.05f);
    EXPECT_TRUE(contact.is_ok());
    if (contact.is_ok() && contact->has_value()) {
      const Contact& c = **contact;
      fnv.v(c.point1);
      fnv.v(c.point2);
      fnv.v(c.normal1);
      fnv.v(c.normal2);
      fnv.f(c.dist);
    } else {
      fnv.u(0xFFFFFFFFu);
    }
    const auto overlap = dispatcher.intersection_test(pos12, shape1, shape2);
    EXPECT_TRUE(overlap.is_ok());
    fnv.u(overlap.is_ok() && *overlap ? 1u : 0u);
  }
  return fnv.h;
}

uint64_t rays_hash(const Shape& shape) {
  Fnv fnv;
  for (int i = 0; i < kPoses; ++i) {
    const Isometry pose = pose_at(i);
    // Origins inside, on and around the shape; directions of several lengths.
    const Point2 origin{-1.0f + 0.0011f * static_cast<float>((i * 13) % 1800), -0.9f + 0.0017f * static_cast<float>(i % 1100)};
    const Vector2 dir = Vector2{0.37f * static_cast<float>(i % 7 - 3), -1.0f + 0.25f * static_cast<float>(i % 9)} *
                        (0.5f + 0.5f * static_cast<float>(i % 3));
    for (bool solid : {true, false}) {
      if (auto hit = shape.ray_intersection_at(pose, Ray{origin, dir}, 3.0f, solid)) {
        fnv.f(hit->time_of_impact);
        fnv.v(hit->normal);
        fnv.u(hit->feature.packed());
      } else {
        fnv.u(0xFFFFFFFFu);
      }
    }
  }
  return fnv.h;
}

uint64_t projections_hash(const Shape& shape) {
  Fnv fnv;
  for (int i = 0; i < kPoses; ++i) {
    const Point2 p{-0.6f + 0.0008f * static_cast<float>((i * 29) % 1500), -0.7f + 0.001f * static_cast<float>(i % 1400)};
    for (bool solid : {true, false}) {
      const PointProjection proj = shape.project_local_point(p, solid);
      fnv.v(proj.point);
      fnv.u(proj.is_inside ? 1u : 0u);
    }
    const auto [proj, feature] = shape.project_local_point_with_feature(p);
    fnv.v(proj.point);
    fnv.u(feature.packed());
  }
  return fnv.h;
}

TEST(PolygonQueryBits, PinnedAcrossCompilersAndModes) {
  const SharedShape rocket = hull();
  const SharedShape small = pod();
  const SharedShape box = SharedShape::cuboid(0.6f, 0.2f).value();
  const SharedShape ball = SharedShape::ball(0.13f).value();
  const SharedShape edge = SharedShape::polyline({{-0.8f, 0.1f}, {0.7f, -0.2f}}).value();

  Fnv manifolds;
  for (uint64_t h : {fresh_manifolds_hash(*rocket, *small), fresh_manifolds_hash(*small, *rocket),
                     fresh_manifolds_hash(*rocket, *rocket), fresh_manifolds_hash(*box, *rocket),
                     fresh_manifolds_hash(*rocket, *box), fresh_manifolds_hash(*rocket, *ball)}) {
    manifolds.bytes(&h, sizeof h);
  }
  EXPECT_EQ(manifolds.h, 0x8C0C90B307CC9A99ull) << std::hex << manifolds.h;

  // The platform edge is a polyline: its manifolds go part by part through the same generator.
  {
    const DefaultQueryDispatcher dispatcher;
    std::vector<ContactManifold> list;
    ContactManifoldsWorkspaceSlot workspace;
    Fnv fnv;
    for (int i = 0; i < kPoses; ++i) {
      list.clear();
      workspace.reset();
      ASSERT_TRUE(dispatcher.contact_manifolds(pose_at(i), *edge, *rocket, 0.01f, list, workspace).is_ok());
      fnv.u(static_cast<uint32_t>(list.size()));
      for (const ContactManifold& m : list) hash_manifold(fnv, m);
    }
    EXPECT_EQ(fnv.h, 0x4DE55E31E75E22D3ull) << std::hex << fnv.h;
  }

  Fnv pairs;
  for (uint64_t h : {pair_queries_hash(*rocket, *small), pair_queries_hash(*box, *rocket)}) {
    pairs.bytes(&h, sizeof h);
  }
  EXPECT_EQ(pairs.h, 0x49A7C0D91E62668Eull) << std::hex << pairs.h;

  EXPECT_EQ(rays_hash(*rocket), 0xF9651791FA1C7826ull) << std::hex << rays_hash(*rocket);
  EXPECT_EQ(projections_hash(*rocket), 0x0D0569E74C6FAF7Eull) << std::hex << projections_hash(*rocket);
}

}  // namespace
}  // namespace quillet2d
