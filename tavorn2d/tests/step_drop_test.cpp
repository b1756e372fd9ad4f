// A box dropped on a floor under the level's gravity: it lands, comes to rest at its resting height
// and falls asleep; the contact-force and collision events it raises on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tavorn2d/tests/world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using geometry::EventFlags;
using pipeline::CollisionEventKind;

struct DropScene {
  pipeline::PhysicsWorld world = level_world();
  RigidBodyHandle floor;
  RigidBodyHandle box;
  ColliderHandle floor_collider;
  ColliderHandle box_collider;

  explicit DropScene(uint32_t box_events, float threshold = 0.0f) {
    floor = add_floor(world);
    ColliderBuilder collider = ColliderBuilder::cuboid(0.5f, 0.5f).value();
    collider.events = box_events;
    collider.force_event_threshold = threshold;
    // Bottom face 1 m above the floor.
    box = add_body(world, dynamic_at(0.0f, 1.5f), collider);
    floor_collider = world.bodies[floor].colliders()[0];
    box_collider = world.bodies[box].colliders()[0];
  }
  const dynamics::PhysicsBody& body() const { return world.bodies[box]; }
};

TEST(StepDrop, BoxComesToRestOnTheFloorAndFallsAsleep) {
  DropScene scene(0);
  EventRecorder events;
  const float rest_height = 0.5f;
  const float allowed = scene.world.integration_parameters.allowed_penetration;

  std::optional<int> landed;  // first step after which the box touches
  std::optional<int> asleep;
  for (int i = 1; i <= 600 && !asleep; ++i) {
    step(scene.world, events);
    const auto& b = scene.body();
    if (!landed && b.position.translation.y < rest_height + 0.01f) landed = i;
    if (b.sleep.asleep) asleep = i;
    if (i == 100 || i == 200) {
      // Fallen 1 m in about 72 steps, it lands about 14 mm deep (2.8 m/s with a prediction distance
      // of 2 mm) and is pushed back out. By step 100 it is within half a millimetre of its rest, at
      // the allowed penetration plus the small give of a soft contact under its weight.
      const float tolerance = i == 100 ? 0.0005f : 0.0002f;
      EXPECT_EQ(b.velocity.linvel.y, 0.0f);
      EXPECT_LT(b.position.translation.y, rest_height);
      EXPECT_GT(b.position.translation.y, rest_height - allowed - tolerance);
      EXPECT_NEAR(b.position.translation.x, 0.0f, 1e-5f);
      EXPECT_NEAR(b.position.rotation.angle(), 0.0f, 1e-5f);
    }
  }
  ASSERT_TRUE(landed);
  EXPECT_GE(*landed, 65);
  EXPECT_LE(*landed, 80);
  ASSERT_TRUE(asleep);
  // Sleep takes two seconds of rest: about 200 steps after the box settles.
  EXPECT_GE(*asleep, *landed + 200);
  EXPECT_LE(*asleep, *landed + 260);

  // Asleep, it stays where it is and is no longer solved.
  const Isometry pose = scene.body().position;
  for (int i = 0; i < 50; ++i) step(scene.world, events);
  EXPECT_EQ(scene.body().position, pose);
  EXPECT_TRUE(scene.world.islands.awake_dynamic_bodies.empty());
  EXPECT_TRUE(events.entries.empty());
}

TEST(StepDrop, ContactForceEventsWithThresholdZero) {
  DropScene scene(EventFlags::CONTACT_FORCE_EVENTS | EventFlags::COLLISION_EVENTS);
  EventRecorder events;
  std::optional<int> first_force;
  std::optional<int> started;
  for (int i = 1; i <= 120; ++i) {
    const std::size_t before = events.entries.size();
    step(scene.world, events);
    for (std::size_t k = before; k < events.entries.size(); ++k) {
      const auto& e = events.entries[k];
      if (e.is_force && !first_force) {
        first_force = i;
        EXPECT_GT(e.force.force_magnitude, 0.0f);
        // The pair was made with the floor first; the force on the box points along the normal from
        // the first collider to the second.
        EXPECT_EQ(e.force.collider1, scene.floor_collider);
        EXPECT_EQ(e.force.collider2, scene.box_collider);
        EXPECT_GT(e.force.force_total.y, 0.0f);
        EXPECT_GT(e.force.peak_magnitude, 0.0f);
      }
      if (!e.is_force && e.collision.kind == CollisionEventKind::Started) {
        ASSERT_FALSE(started) << "one start only";
        started = i;
        EXPECT_EQ(e.collision.flags.bits, 0u);
      }
    }
  }
  ASSERT_TRUE(first_force);
  ASSERT_TRUE(started);
  // The contact is found by the pass after the move, and pushes in the next step's solve.
  EXPECT_EQ(*first_force, *started + 1);
  // Resting on the floor it keeps pushing with its weight (m = 1, g = 3.9). The reported impulse
  // also counts the warm start carried in from the previous step, one substep's share on top of the
  // four substeps: 5/4 of the weight.
  const auto& last = events.entries.back();
  ASSERT_TRUE(last.is_force);
  EXPECT_NEAR(last.force.force_magnitude, 3.9f * 1.25f, 0.01f);
}

TEST(StepDrop, ThresholdsDecideWhetherForceEventsAreRaised) {
  struct Case {
    uint32_t events;
    float threshold;
    bool expect_events;
  };
  // Without the flag no threshold applies whatever the force; above the resting weight, only the
  // landing pushes hard enough.
  for (const Case& c : {Case{0, 0.0f, false}, Case{EventFlags::COLLISION_EVENTS, 0.0f, false},
                        Case{EventFlags::CONTACT_FORCE_EVENTS, 1e9f, false},
                        Case{EventFlags::CONTACT_FORCE_EVENTS, 10.0f, true}}) {
    DropScene scene(c.events, c.threshold);
    EventRecorder events;
    for (int i = 0; i < 300; ++i) step(scene.world, events);
    EXPECT_EQ(events.force_count() > 0, c.expect_events) << c.events << " " << c.threshold;
    if (c.threshold == 10.0f) {
      EXPECT_LT(events.force_count(), 10u);
    }
  }
}

}  // namespace
}  // namespace tavorn2d::testing
