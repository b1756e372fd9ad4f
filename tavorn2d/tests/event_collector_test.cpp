#include <gtest/gtest.h>

#include "tavorn2d/pipeline/event_handler.hpp"

namespace {

using quillet2d::ContactManifold;
using quillet2d::TrackedContact;
using quillet2d::Vector2;
using tavorn2d::geometry::ColliderHandle;
using tavorn2d::geometry::ContactPair;
using namespace tavorn2d::pipeline;

ContactManifold manifold_with(Vector2 normal, std::initializer_list<float> impulses) {
  ContactManifold m;
  m.data.normal = normal;
  for (float impulse : impulses) {
    TrackedContact p;
    p.data.normal_impulse = impulse;
    m.points.push_back(p);
  }
  return m;
}

const ColliderHandle kA{{3, 1}};
const ColliderHandle kB{{5, 0}};

TEST(ContactForceEvent, SumsPerManifoldAndKeepsTheFirstLargestPoint) {
  ContactPair pair(kA, kB);
  pair.manifolds.push_back(manifold_with({0.0f, 1.0f}, {0.25f, 0.5f}));
  pair.manifolds.push_back(manifold_with({1.0f, 0.0f}, {0.5f, 0.125f}));  // ties with the first maximum
  const ContactForceEvent e = contact_force_event_of(0.01f, pair, 42.0f);
  EXPECT_EQ(e.collider1, kA);
  EXPECT_EQ(e.collider2, kB);
  const float inv_dt = 1.0f / 0.01f;
  EXPECT_EQ(e.force_total, (Vector2(0.0f, 1.0f) * 0.75f + Vector2(1.0f, 0.0f) * 0.625f) * inv_dt);
  EXPECT_EQ(e.peak_direction, Vector2(0.0f, 1.0f));
  EXPECT_EQ(e.peak_magnitude, 0.5f * inv_dt);
  EXPECT_EQ(e.force_magnitude, 42.0f);  // given by the caller, not scaled again
}

TEST(ContactForceEvent, NoPositiveImpulseAndTinyStepGiveZeros) {
  ContactPair empty(kA, kB);
  empty.manifolds.push_back(manifold_with({0.0f, 1.0f}, {}));
  EXPECT_EQ(contact_force_event_of(0.01f, empty, 3.0f),
            (ContactForceEvent{kA, kB, {0.0f, 0.0f}, {0.0f, 0.0f}, 3.0f, 0.0f}));

  ContactPair pushed(kA, kB);
  pushed.manifolds.push_back(manifold_with({0.0f, 1.0f}, {-1.0f, 2.0f}));
  const ContactForceEvent e = contact_force_event_of(1e-21f, pushed, 1.0f);
  EXPECT_EQ(e.force_total, Vector2(0.0f, 0.0f));
  EXPECT_EQ(e.peak_magnitude, 0.0f);
  EXPECT_EQ(e.peak_direction, Vector2(0.0f, 1.0f));  // the direction is not scaled
}

}  // namespace
