// Copying a world and putting the copy back: stepping a restored world repeats the original run bit
// for bit, a copy is independent of its source, and handles keep their meaning.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "tavorn2d/tests/world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using geometry::EventFlags;
using quillet2d::Point2;

// Everything a run is compared on after each step.
struct BodyState {
  RigidBodyHandle handle;
  Isometry position;
  dynamics::BodyVelocity velocity;
  bool asleep = false;
  bool operator==(const BodyState&) const = default;
};

std::vector<BodyState> snapshot(const pipeline::PhysicsWorld& world) {
  std::vector<BodyState> out;
  for (const auto& [index, body] : world.bodies.arena()) {
    out.push_back({RigidBodyHandle{index}, body.position, body.velocity, body.sleep.asleep});
  }
  return out;
}

// A mixed scene: boxes, a ball and a convex polygon falling on a polyline ground, one box on the fixed
// floor, a sensor in the way, and a removed body so the arena has a free slot.
struct MixedScene {
  pipeline::PhysicsWorld world = level_world();
  RigidBodyHandle ball;

  MixedScene() {
    add_floor(world, 3.0f);
    auto ground = ColliderBuilder::polyline({{3.0f, 0.5f}, {6.0f, 0.0f}, {9.0f, 0.4f}, {12.0f, 1.5f}});
    world.colliders.insert_with_parent(ground.value(), world.bodies.insert(fixed_at(0.0f, 0.0f).build()),
                                       world.bodies);

    ColliderBuilder sensor = ColliderBuilder::ball(0.4f).value();
    sensor.is_sensor = true;
    sensor.events = EventFlags::COLLISION_EVENTS;
    add_body(world, fixed_at(6.0f, 1.5f), sensor);

    const RigidBodyHandle doomed = add_body(world, dynamic_at(30.0f, 5.0f), ColliderBuilder::ball(0.2f).value());
    for (int i = 0; i < 4; ++i) {
      ColliderBuilder box = ColliderBuilder::cuboid(0.3f, 0.2f).value();
      box.events = EventFlags::COLLISION_EVENTS | EventFlags::CONTACT_FORCE_EVENTS;
      RigidBodyBuilder b = dynamic_at(-1.5f + 0.9f * static_cast<float>(i), 0.5f + 0.7f * static_cast<float>(i));
      b.angvel = 0.3f * static_cast<float>(i);
      add_body(world, b, box);
    }
    ColliderBuilder ball_collider = ColliderBuilder::ball(0.25f).value();
    ball_collider.events = EventFlags::COLLISION_EVENTS;
    ball_collider.restitution = 0.5f;
    RigidBodyBuilder bb = dynamic_at(5.2f, 3.0f);
    bb.linvel = Vector2{1.0f, 0.0f};
    ball = add_body(world, bb, ball_collider);
    const std::array<Point2, 5> hull{Point2{-0.4f, -0.3f}, Point2{0.4f, -0.3f}, Point2{0.5f, 0.1f},
                                     Point2{0.0f, 0.5f}, Point2{-0.5f, 0.1f}};
    add_body(world, dynamic_at(9.0f, 3.0f), *ColliderBuilder::convex_polyline(hull));

    world.bodies.remove(doomed, world.islands, world.colliders, world.impulse_joints, world.multibody_joints, true);
  }
};

struct Recording {
  std::vector<std::vector<BodyState>> states;
  std::vector<EventRecorder::Entry> events;
  bool operator==(const Recording&) const = default;
};

Recording run_steps(pipeline::PhysicsWorld& world, int from, int to) {
  Recording run;
  EventRecorder events;
  for (int i = from; i < to; ++i) {
    step(world, events, true);
    run.states.push_back(snapshot(world));
  }
  run.events = events.entries;
  return run;
}

TEST(WorldCopy, RestoredWorldRepeatsTheRunBitForBit) {
  MixedScene scene;
  pipeline::PhysicsWorld& world = scene.world;
  run_steps(world, 0, 50);
  const pipeline::WorldParts parts = world.copy_parts();

  const Recording first = run_steps(world, 50, 200);
  ASSERT_FALSE(first.events.empty());
  const RigidBodyHandle next_first = world.bodies.insert(dynamic_at(0.0f, 9.0f).build());
  const auto pairs_first = world.narrow_phase.contact_graph().graph().edge_count();

  world.restore_parts(parts);  // copied: the snapshot stays for the next test below
  EXPECT_EQ(world.pipeline.counters.substeps, 0u);
  EXPECT_TRUE(world.pipeline.solvers.empty());
  const Recording second = run_steps(world, 50, 200);
  EXPECT_EQ(first, second);
  EXPECT_EQ(world.narrow_phase.contact_graph().graph().edge_count(), pairs_first);
  // The free slot and generation came back too.
  EXPECT_EQ(world.bodies.insert(dynamic_at(0.0f, 9.0f).build()), next_first);

  // A second restore from the same snapshot repeats it once more, query structure included.
  world.restore_parts(parts);
  const Recording third = run_steps(world, 50, 200);
  EXPECT_EQ(first, third);
  // The restored scene query structure followed the run like one rebuilt from scratch.
  pipeline::QueryPipeline rebuilt;
  rebuilt.update(world.colliders);
  for (float x : {-1.5f, -0.6f, 0.3f, 5.2f, 9.0f}) {
    const quillet2d::Ray ray{{x, 10.0f}, {0.0f, -1.0f}};
    const auto hit = world.query_pipeline.cast_ray(world.bodies, world.colliders, ray, 20.0f, true, {});
    const auto expected = rebuilt.cast_ray(world.bodies, world.colliders, ray, 20.0f, true, {});
    ASSERT_TRUE(hit);
    ASSERT_TRUE(expected);
    EXPECT_EQ(hit->first, expected->first);
    EXPECT_EQ(hit->second.time_of_impact, expected->second.time_of_impact);
  }
}

TEST(WorldCopy, CopyIsIndependentOfItsSource) {
  MixedScene scene;
  run_steps(scene.world, 0, 30);
  pipeline::WorldParts parts = scene.world.copy_parts();
  const std::vector<BodyState> at_copy = snapshot(scene.world);
  const auto broad_phase_at_copy = parts.broad_phase;

  // Stepping the source leaves the copy alone, and stepping a restored copy leaves the source alone.
  run_steps(scene.world, 30, 60);
  pipeline::PhysicsWorld other = level_world();
  other.restore_parts(std::move(parts));
  pipeline::WorldParts again = other.copy_parts();
  pipeline::PhysicsWorld third = level_world();
  third.restore_parts(again);
  EXPECT_EQ(snapshot(third), at_copy);
  EXPECT_TRUE(third.broad_phase == broad_phase_at_copy);
  const auto source_after = snapshot(scene.world);
  run_steps(third, 30, 60);
  EXPECT_EQ(snapshot(scene.world), source_after);
  EXPECT_EQ(snapshot(third), source_after);

  // Handles taken before the copy resolve to equal elements; shapes are shared, not copied.
  const ColliderHandle ball_collider = scene.world.bodies[scene.ball].colliders()[0];
  EXPECT_EQ(other.colliders[ball_collider].shape.ptr().get(), scene.world.colliders[ball_collider].shape.ptr().get());
  EXPECT_EQ(other.bodies[scene.ball].colliders(), scene.world.bodies[scene.ball].colliders());

  // The copy keeps its shapes alive after the source is gone.
  const std::weak_ptr<const quillet2d::Shape> shape = scene.world.colliders[ball_collider].shape.ptr();
  scene.world = level_world();
  EXPECT_FALSE(shape.expired());
  EXPECT_EQ(other.colliders[ball_collider].shape->shape_type(), quillet2d::ShapeType::Ball);
}

}  // namespace
}  // namespace tavorn2d::testing
