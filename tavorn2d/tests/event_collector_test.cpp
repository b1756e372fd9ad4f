/*
 * Checks how solver impulses become contact force events and how events reach a receiver. Impulses
 * stored in a pair's manifolds are summed along each normal and divided by the step into one
 * event, while the force magnitude is handed in by the caller. The collector passes collision and
 * force events into two separate channels. The last test runs a scene through the narrow phase and
 * contact selection, plants an impulse by hand, and checks which flags and thresholds let an event
 * out.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/tests/narrow_phase_fixture.hpp"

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

// The handles differ in both numbers, so swapped colliders would show in the comparisons.
const ColliderHandle kA{{3, 1}};
const ColliderHandle kB{{5, 0}};

TEST(ContactForceEvent, SumsPerManifoldAndKeepsTheFirstLargestPoint) {
  ContactPair pair(kA, kB);
  pair.manifolds.push_back(manifold_with({0.0f, 1.0f}, {0.25f, 0.5f}));
  pair.manifolds.push_back(manifold_with({1.0f, 0.0f}, {0.5f, 0.125f}));  // ties with the first maximum
  // The sums are 0.25 + 0.5 = 0.75 along y and 0.5 + 0.125 = 0.625 along x, about (62.5, 75) after
  // division by the step. Both manifolds peak at 0.5, and the earlier one must supply the
  // direction.
  const ContactForceEvent e = contact_force_event_of(0.01f, pair, 42.0f);
  EXPECT_EQ(e.collider1, kA);
  EXPECT_EQ(e.collider2, kB);
  // Multiplying by the inverse rather than dividing by dt matters because the comparisons below
  // are exact.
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
  // 1 / 1e-21 still fits in a float, so the zeros expected here come from treating so small a step
  // as having no inverse, not from overflow.
  const ContactForceEvent e = contact_force_event_of(1e-21f, pushed, 1.0f);
  EXPECT_EQ(e.force_total, Vector2(0.0f, 0.0f));
  EXPECT_EQ(e.peak_magnitude, 0.0f);
  EXPECT_EQ(e.peak_direction, Vector2(0.0f, 1.0f));  // the direction is not scaled
}

TEST(ChannelEventCollector, ForwardsBothKindsAndSurvivesAGoneReceiver) {
  auto [collision_tx, collision_rx] = platform::channel::unbounded<CollisionEvent>();
  auto [force_tx, force_rx] = platform::channel::unbounded<ContactForceEvent>();
  ChannelEventCollector collector(collision_tx, force_tx);
  const tavorn2d::dynamics::RigidBodySet bodies;
  const tavorn2d::geometry::ColliderSet colliders;

  const auto started = CollisionEvent::started(kA, kB, CollisionEventFlags::SENSOR_PAIR);
  collector.handle_collision_event(bodies, colliders, started, nullptr);
  // The handles are in the opposite order to the collision event's, so the forwarded event must
  // follow the pair it was given.
  ContactPair pair(kB, kA);
  pair.manifolds.push_back(manifold_with({0.0f, -1.0f}, {1.0f}));
  collector.handle_contact_force_event(0.5f, bodies, colliders, pair, 2.0f);

  EXPECT_EQ(collision_rx.try_recv(), started);
  EXPECT_EQ(force_rx.try_recv(), contact_force_event_of(0.5f, pair, 2.0f));
  EXPECT_EQ(force_rx.try_recv(), std::nullopt);

  { auto gone = std::move(collision_rx); }
  collector.handle_collision_event(bodies, colliders, started, nullptr);  // dropped, no failure
  collector.handle_contact_force_event(0.5f, bodies, colliders, pair, 2.0f);
  // Losing the collision receiver must not stop the force channel.
  EXPECT_TRUE(force_rx.try_recv().has_value());
}

// Pairs of a ball resting on a fixed box with hand-written solver impulses; `flags` and
// `threshold` go to the ball, `box_flags` and `box_threshold` to the box.
struct ForceCase {
  uint32_t flags;
  float threshold;
  uint32_t box_flags;
  float box_threshold;
  // Given to the contact's first point; the force weighed against a threshold is this divided by
  // the step.
  float impulse;
  bool event;
};

TEST(ContactForceEvents, RaisedWhenTheForceExceedsTheSmallerFlaggedThreshold) {
  using namespace narrow_phase_test;
  constexpr uint32_t F = EventFlags::CONTACT_FORCE_EVENTS;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An unflagged side's threshold is ignored: in the fourth case the ball's 0 must not count,
  // leaving the box's 50. For the table to hold, 0.5 / dt may not exceed 50 while 0.6 / dt must,
  // so the scene's step has to lie from 0.01 to just under 0.012. The force at 0.6 is then at most
  // 60, below 80, so the sixth case passes only through the smaller threshold. A NaN threshold
  // must not hide the other side's 50.
  for (const ForceCase c : {ForceCase{0, 0.0f, 0, 0.0f, 1.0f, false},  // nobody asked
                            ForceCase{F, 0.0f, 0, 0.0f, 0.0f, false},  // threshold 0 and no force
                            ForceCase{F, 0.0f, 0, 0.0f, 0.001f, true}, ForceCase{0, 0.0f, F, 50.0f, 0.5f, false},
                            ForceCase{0, 0.0f, F, 50.0f, 0.6f, true}, ForceCase{F, 80.0f, F, 50.0f, 0.6f, true},
                            ForceCase{F, nan, F, 50.0f, 0.6f, true}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << "/" << c.box_flags << " impulse " << c.impulse);
    Scene s;
    ColliderBuilder ball = ColliderBuilder::ball(0.5f).value();
    ball.events = c.flags;
    ball.force_event_threshold = c.threshold;
    ColliderBuilder box = ColliderBuilder::cuboid(2.0f, 0.5f).value();
    box.events = c.box_flags;
    box.force_event_threshold = c.box_threshold;
    const auto a = s.dynamic(ball, {0.0f, 0.999f});
    const auto b = s.fixed(box);
    s.pass({{a, b}});
    // Selected for the solver, which writes its impulse back through the manifold list.
    s.islands.awake_dynamic_bodies = {s.parent(a)};
    s.islands.active_islands = {0, 1};
    std::vector<uint32_t> solved;
    std::vector<ContactManifold*> manifolds;
    std::vector<std::vector<uint32_t>> per_island(1);
    s.narrow_phase.select_active_contacts(s.islands, s.bodies, solved, manifolds, per_island);
    // Stops the test before manifolds[0] is used if nothing was selected.
    ASSERT_EQ(solved, std::vector<uint32_t>{0});
    manifolds[0]->points[0].data.normal_impulse = c.impulse;

    emit_contact_force_events(s.dt, s.bodies, s.colliders, s.narrow_phase, solved, s.recorder);
    if (c.event) {
      // One event per pair, even when both colliders are flagged.
      ASSERT_EQ(s.recorder.forces.size(), 1u);
      EXPECT_EQ(s.recorder.forces[0], contact_force_event_of(s.dt, s.pair(a, b), c.impulse * (1.0f / s.dt)));
    } else {
      EXPECT_TRUE(s.recorder.forces.empty());
    }
  }
}

}  // namespace
