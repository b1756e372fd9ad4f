// Pins the exact bits of the collision queries the simulation leans on: persistent manifolds of the
// rocket-like pairs along moving trajectories (so the cheap update and the full recomputation both
// run), and ray casts through a platform. Any change to the numbers, or any difference between
// compilers and build modes, shows up as a changed hash.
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

void hash_manifolds(Fnv& fnv, const std::vector<ContactManifold>& manifolds) {
  fnv.u(static_cast<uint32_t>(manifolds.size()));
  for (const ContactManifold& m : manifolds) {
    fnv.u(m.subshape1);
    fnv.u(m.subshape2);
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
}

SharedShape hull() {
  const std::vector<Point2> points{{-0.3f, -0.4f}, {0.3f, -0.4f}, {0.35f, 0.1f}, {0.0f, 0.55f}, {-0.35f, 0.1f}};
  return *SharedShape::convex_polyline(points);
}

SharedShape platform() {
  return SharedShape::polyline({{-3.0f, 0.0f}, {-1.0f, 0.2f}, {0.5f, -0.1f}, {2.0f, 0.3f}, {4.0f, 0.0f}}).value();
}

SharedShape leg() { return SharedShape::polyline({{0.0f, 0.0f}, {0.25f, -0.35f}}).value(); }

// Shape 1 fixed at the origin, shape 2 sliding and turning across it and settling onto it. The pair
// must actually touch along the way, or the hash would pin nothing.
uint64_t trajectory_hash(const Shape& shape1, const Shape& shape2, float start_y) {
  int touching_ticks = 0;
  const DefaultQueryDispatcher dispatcher;
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;
  Fnv fnv;
  for (int tick = 0; tick < 400; ++tick) {
    const float t = static_cast<float>(tick) * 0.01f;
    const float x = -2.0f + t;
    const float y = start_y - 0.1f * t;
    const Isometry pos12{Rotation::from_angle(0.3f * t - 0.5f), {x, y}};
    EXPECT_TRUE(dispatcher.contact_manifolds(pos12, shape1, shape2, 0.002f, manifolds, workspace).is_ok());
    hash_manifolds(fnv, manifolds);
    for (const ContactManifold& m : manifolds) {
      if (!m.points.empty()) {
        ++touching_ticks;
        break;
      }
    }
  }
  EXPECT_GT(touching_ticks, 20) << "start height " << start_y;
  EXPECT_LT(touching_ticks, 400) << "start height " << start_y;
  return fnv.h;
}

TEST(CollisionBits, PinnedAcrossCompilersAndModes) {
  const SharedShape box = SharedShape::cuboid(1.5f, 0.25f).value();
  const SharedShape ball = SharedShape::ball(0.13f).value();
  const SharedShape rocket = hull();
  const SharedShape ground = platform();
  const SharedShape foot = leg();

  Fnv manifolds;
  for (uint64_t h : {trajectory_hash(*box, *rocket, 0.8f), trajectory_hash(*box, *ball, 0.5f),
                     trajectory_hash(*ground, *rocket, 0.8f), trajectory_hash(*ground, *ball, 0.5f),
                     trajectory_hash(*box, *foot, 0.6f), trajectory_hash(*ground, *foot, 0.6f)}) {
    manifolds.bytes(&h, sizeof h);
  }
  // The manifolds are what the simulation replays; the rays serve effects and scene queries only, so
  // each has its own pin and a ray-cast change cannot hide a manifold change.
  EXPECT_EQ(manifolds.h, 0x2FFBF665519DD900ull) << std::hex << manifolds.h;

  // Rays fanned across the platform from above, in and out of every segment.
  Fnv all;
  for (int i = 0; i < 2000; ++i) {
    const float a = -2.5f + static_cast<float>(i) * 0.0031f;
    const Ray ray{{a, 2.0f}, {0.37f * static_cast<float>(i % 7 - 3), -1.0f}};
    if (auto hit = ground->ray_intersection(ray, 10.0f, true)) {
      all.f(hit->time_of_impact);
      all.v(hit->normal);
      all.u(hit->feature.packed());
    } else {
      all.u(0xFFFFFFFFu);
    }
  }

  EXPECT_EQ(all.h, 0x1B608AA77DE685F3ull) << std::hex << all.h;
}

}  // namespace
}  // namespace quillet2d
