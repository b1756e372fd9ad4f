// The step's bookkeeping and its less travelled paths: counters, change flags, kinematic bodies,
// locked axes, forces that persist, sensors, the scene query structure, and the refusal of bodies
// that ask for continuous collision detection.
#include <gtest/gtest.h>

#include <cmath>

#include "tavorn2d/dynamics/ccd/ccd_solver.hpp"
#include "tavorn2d/tests/world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::BodyChangeFlags;
using dynamics::RigidBodyType;
using geometry::EventFlags;
using pipeline::CollisionEventFlags;
using pipeline::CollisionEventKind;

TEST(StepEdges, EmptyWorldRunsOneSubstepPerStepWhateverTheSubstepLimit) {
  for (std::size_t max_ccd_substeps : {0u, 1u, 3u}) {
    pipeline::PhysicsWorld world = level_world();
    world.integration_parameters.max_ccd_substeps = max_ccd_substeps;
    EventRecorder events;
    step(world, events);
    EXPECT_EQ(world.pipeline.counters.substeps, 1u);
    // Without zeroing at the start of each step the count adds up.
    world.pipeline.counters_enabled = false;
    step(world, events);
    step(world, events);
    EXPECT_EQ(world.pipeline.counters.substeps, 3u);
    EXPECT_TRUE(events.entries.empty());
  }
}

TEST(StepEdges, ChangeListsAndFlagsAreEmptyAfterAStep) {
  pipeline::PhysicsWorld world = level_world();
  add_floor(world);
  const RigidBodyHandle box = add_body(world, dynamic_at(0.0f, 3.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  EventRecorder events;
  step(world, events);
  // A body fetched for change but left as it was is still cleared by the next step.
  world.bodies.get_mut(box);
  EXPECT_EQ(world.bodies[box].changes, BodyChangeFlags::MODIFIED);
  step(world, events);
  EXPECT_EQ(world.bodies[box].changes, 0u);
  EXPECT_TRUE(world.bodies.modified_bodies().empty());
  EXPECT_TRUE(world.colliders.modified_colliders().empty());
  EXPECT_TRUE(world.colliders.removed_colliders().empty());
  for (const auto& [index, collider] : world.colliders.arena()) EXPECT_EQ(collider.changes, 0u) << index;
  EXPECT_EQ(world.bodies[box].position, world.bodies[box].next_position);
}

TEST(StepEdges, KinematicBodiesFollowTheirVelocityOrTheirTarget) {
  pipeline::PhysicsWorld world = level_world();
  RigidBodyBuilder spinning = dynamic_at(2.0f, 1.0f);
  spinning.body_type = RigidBodyType::KinematicVelocityBased;
  spinning.angvel = 1.5f;
  const RigidBodyHandle spinner = add_body(world, spinning, ColliderBuilder::cuboid(0.5f, 0.2f).value());
  RigidBodyBuilder targeted = dynamic_at(-2.0f, 1.0f);
  targeted.body_type = RigidBodyType::KinematicPositionBased;
  const RigidBodyHandle follower = add_body(world, targeted, ColliderBuilder::ball(0.3f).value());

  EventRecorder events;
  step(world, events);
  // It turns by ω·dt about its centre of mass, which stays where it was.
  const auto& s = world.bodies[spinner];
  EXPECT_NEAR(s.position.rotation.angle(), 1.5f * 0.01f, 1e-6f);
  EXPECT_NEAR(s.position.translation.x, 2.0f, 1e-6f);
  EXPECT_NEAR(s.position.translation.y, 1.0f, 1e-6f);
  EXPECT_EQ(s.next_position, s.position);
  // A target equal to the pose means standing still.
  EXPECT_EQ(world.bodies[follower].velocity, dynamics::BodyVelocity{});

  // A target 3 cm to the right and turned by 0.02 is reached in one step at 3 m/s and 2 rad/s.
  world.bodies.get_mut(follower)->next_position = Isometry::new_pose({-1.97f, 1.0f}, 0.02f);
  step(world, events);
  const auto& f = world.bodies[follower];
  EXPECT_NEAR(f.velocity.linvel.x, 3.0f, 1e-3f);
  EXPECT_NEAR(f.velocity.linvel.y, 0.0f, 1e-3f);
  EXPECT_NEAR(f.velocity.angvel, 2.0f, 1e-3f);
  EXPECT_EQ(f.position, Isometry::new_pose({-1.97f, 1.0f}, 0.02f));
}

TEST(StepEdges, ForcesPersistUntilResetAndLockedAxesGetNoGravity) {
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{2.0f, -3.9f};
  RigidBodyBuilder locked = dynamic_at(0.0f, 0.0f);
  locked.locked_axes = dynamics::LockedAxes::TRANSLATION_X;
  const RigidBodyHandle a = add_body(world, locked, ColliderBuilder::ball(0.5f).value());
  const RigidBodyHandle b = add_body(world, dynamic_at(5.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  const float mass = 1.0f / world.bodies[b].local_mass_properties.inv_mass;

  EventRecorder events;
  ASSERT_FALSE(world.bodies.get_mut(b)->add_force({3.0f * mass, 0.0f}, true));
  ASSERT_FALSE(world.bodies.get_mut(b)->add_force({3.0f * mass, 0.0f}, true));
  step(world, events);
  // Two forces of 3 m/s² each plus gravity's 2 along x.
  EXPECT_NEAR(world.bodies[b].velocity.linvel.x, (6.0f + 2.0f) * 0.01f, 1e-5f);
  step(world, events);
  EXPECT_NEAR(world.bodies[b].velocity.linvel.x, 2.0f * (6.0f + 2.0f) * 0.01f, 1e-5f);
  // After a reset only the new force acts, however much was added before.
  world.bodies.get_mut(b)->reset_forces(true);
  ASSERT_FALSE(world.bodies.get_mut(b)->add_force({-2.0f * mass, 0.0f}, true));
  const float before = world.bodies[b].velocity.linvel.x;
  step(world, events);
  EXPECT_NEAR(world.bodies[b].velocity.linvel.x - before, 0.0f, 1e-5f);
  EXPECT_NEAR(world.bodies[b].velocity.linvel.y, 3.0f * -3.9f * 0.01f, 1e-5f);

  // The locked body falls but never moves along x.
  EXPECT_EQ(world.bodies[a].position.translation.x, 0.0f);
  EXPECT_EQ(world.bodies[a].velocity.linvel.x, 0.0f);
  EXPECT_LT(world.bodies[a].position.translation.y, 0.0f);
}

TEST(StepEdges, SensorReportsABallPassingThrough) {
  pipeline::PhysicsWorld world = level_world();
  ColliderBuilder sensor = ColliderBuilder::cuboid(1.0f, 0.1f).value();
  sensor.is_sensor = true;
  sensor.events = EventFlags::COLLISION_EVENTS;
  add_body(world, fixed_at(0.0f, 0.0f), sensor);
  const RigidBodyHandle ball = add_body(world, dynamic_at(0.0f, 0.5f), ColliderBuilder::ball(0.1f).value());

  EventRecorder events;
  for (int i = 0; i < 100; ++i) step(world, events);
  ASSERT_EQ(events.entries.size(), 2u);
  EXPECT_EQ(events.entries[0].collision.kind, CollisionEventKind::Started);
  EXPECT_EQ(events.entries[1].collision.kind, CollisionEventKind::Stopped);
  for (const auto& e : events.entries) EXPECT_EQ(e.collision.flags.bits, CollisionEventFlags::SENSOR_PAIR);
  // A sensor does not hold the ball up.
  EXPECT_LT(world.bodies[ball].position.translation.y, -1.0f);
}

TEST(StepEdges, GivenSceneQueryStructureFollowsTheMovedColliders) {
  pipeline::PhysicsWorld world = level_world();
  add_floor(world);
  const RigidBodyHandle box = add_body(world, dynamic_at(0.0f, 4.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  EventRecorder events;
  const quillet2d::Ray down{{0.0f, 10.0f}, {0.0f, -1.0f}};
  for (int i = 0; i < 40; ++i) step(world, events, true);
  const auto hit = world.query_pipeline.cast_ray(world.bodies, world.colliders, down, 20.0f, true, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, world.bodies[box].colliders()[0]);
  EXPECT_NEAR(hit->second.time_of_impact, 10.0f - (world.bodies[box].position.translation.y + 0.5f), 1e-4f);
}

}  // namespace
}  // namespace tavorn2d::testing
