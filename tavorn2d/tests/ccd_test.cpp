// Continuous collision detection through whole steps: a fast ball against a thin wall with and
// without it, sensors crossed within one step, substep splitting, and the impact queue's tie order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tavorn2d/dynamics/ccd/toi_entry.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::ccd::ImpactQueue;
using dynamics::ccd::ToiEntry;
using pipeline::CollisionEvent;
using pipeline::CollisionEventFlags;

constexpr float MAXF = quillet2d::MAXF;
constexpr float kSpeed = 100.0f;
constexpr float kRadius = 0.1f;
constexpr float kStartX = -0.5f;

struct FastBallScene {
  pipeline::PhysicsWorld world = level_world();
  RigidBodyHandle ball;
  ColliderHandle ball_collider;

  explicit FastBallScene(bool ccd, std::size_t max_ccd_substeps = 1, float start_x = kStartX) {
    world.gravity = Vector2{0.0f, 0.0f};
    world.integration_parameters.max_ccd_substeps = max_ccd_substeps;
    RigidBodyBuilder b = dynamic_at(start_x, 0.0f);
    b.linvel = Vector2{kSpeed, 0.0f};
    b.ccd_enabled = ccd;
    b.can_sleep = false;
    ball = add_body(world, b, ColliderBuilder::ball(kRadius).value());
    ball_collider = world.bodies[ball].colliders()[0];
  }
  // A 1 cm thick fixed wall whose left face is at x = 0.
  void add_wall() { add_body(world, fixed_at(0.005f, 0.0f), ColliderBuilder::cuboid(0.005f, 1.0f).value()); }
  float x() const { return world.bodies[ball].position.translation.x; }
};

TEST(Ccd, FastBallStopsAtAThinWallOnlyWithContinuousCollision) {
  FastBallScene plain(false);
  plain.add_wall();
  EventRecorder events;
  step(plain.world, events);
  EXPECT_GT(plain.x(), 0.01f + kRadius) << "without continuous collision the ball passes the wall in one step";

  FastBallScene ccd(true);
  ccd.add_wall();
  step(ccd.world, events);
  // The next step's contact is soft: it lets the ball sink into the wall a little, but never through
  // it, and then pushes it back out.
  for (int i = 0; i < 50; ++i) {
    step(ccd.world, events);
    EXPECT_LT(ccd.x(), -0.05f) << "step " << i;
  }
  EXPECT_NEAR(ccd.x(), -kRadius, 2e-3f);
  EXPECT_NEAR(ccd.world.bodies[ccd.ball].velocity.linvel.x, 0.0f, 0.01f);
}

// Fast small balls against walls 2 m thick: one straight into a block, and a crowd let loose in a
// room walled by such blocks.
struct ThickWallDepths {
  float deepest = 0.0f;       // the deepest any ball got into any wall
  float first_touch = 0.0f;   // the depth at the end of the step in which the first ball reached a wall
};

ThickWallDepths depths_into_thick_walls(bool crowd, bool ccd) {
  constexpr float kSmall = 0.05f;
  constexpr float kFast = 40.0f;
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{0.0f, 0.0f};
  std::vector<RigidBodyHandle> balls;
  const auto add_ball = [&](float x, float y, Vector2 v) {
    RigidBodyBuilder b = dynamic_at(x, y);
    b.linvel = v;
    b.ccd_enabled = ccd;
    b.can_sleep = false;
    balls.push_back(add_body(world, b, ColliderBuilder::ball(kSmall).value()));
  };
  // The depth of a ball at centre c past the faces of the room [-h, h]², or of a block whose left
  // face is x = 0 when there is no room.
  float h = 0.0f;
  if (crowd) {
    h = 2.0f;
    const ColliderBuilder side = ColliderBuilder::cuboid(1.0f, 4.0f).value();
    const ColliderBuilder floor = ColliderBuilder::cuboid(4.0f, 1.0f).value();
    add_body(world, fixed_at(-3.0f, 0.0f), side);
    add_body(world, fixed_at(3.0f, 0.0f), side);
    add_body(world, fixed_at(0.0f, -3.0f), floor);
    add_body(world, fixed_at(0.0f, 3.0f), floor);
    // 200 balls on a grid, each off in its own direction (golden-angle turns).
    for (int i = 0; i < 200; ++i) {
      const float x = -1.71f + 0.18f * static_cast<float>(i % 20);
      const float y = -1.35f + 0.3f * static_cast<float>(i / 20);
      const float a = 2.3999632f * static_cast<float>(i);
      add_ball(x, y, Vector2{kFast * std::cos(a), kFast * std::sin(a)});
    }
  } else {
    // 1.0 m from the face: the third step ends 0.25 m into the block unless the impact is taken.
    add_body(world, fixed_at(1.0f, 0.0f), ColliderBuilder::cuboid(1.0f, 1.0f).value());
    add_ball(-1.0f, 0.0f, Vector2{kFast, 0.0f});
  }
  EventRecorder events;
  ThickWallDepths out;
  bool touched = false;
  for (int i = 0; i < 100; ++i) {
    step(world, events);
    float deepest = -MAXF;
    for (RigidBodyHandle ball : balls) {
      const quillet2d::Point2 c = world.bodies[ball].position.translation;
      const float depth = crowd ? std::max({c.x + kSmall - h, -h - (c.x - kSmall), c.y + kSmall - h,
                                            -h - (c.y - kSmall)})
                                : c.x + kSmall;
      deepest = std::max(deepest, depth);
    }
    if (!touched && deepest > -1e-3f) {
      touched = true;
      out.first_touch = deepest;
    }
    out.deepest = std::max(out.deepest, deepest);
  }
  return out;
}

TEST(Ccd, FastSmallBallsStopAtTheFaceOfThickWalls) {
  struct Case {
    const char* name;
    bool crowd;
    float allowed_first_touch;
    float allowed_deepest;
  };
  // The impact itself ends the step at the face; what follows is the next step's soft contact,
  // which lets a ball arriving at 40 m/s sink a little before pushing it back out.
  for (const Case& c : {Case{"one ball into a block", false, 1e-4f, 0.02f},
                        Case{"200 balls in a room", true, 0.01f, 0.04f}}) {
    const ThickWallDepths off = depths_into_thick_walls(c.crowd, false);
    const ThickWallDepths on = depths_into_thick_walls(c.crowd, true);
    std::printf("%s at 40 m/s: deepest %.4f m without continuous collision; with it %.4f m at the first "
                "touch, %.4f m deepest\n",
                c.name, static_cast<double>(off.deepest), static_cast<double>(on.first_touch),
                static_cast<double>(on.deepest));
    EXPECT_LT(on.first_touch, c.allowed_first_touch) << c.name;
    EXPECT_LT(on.deepest, c.allowed_deepest) << c.name;
  }
}

TEST(Ccd, SubstepLimitsDecideWhetherContinuousCollisionRuns) {
  struct Case {
    std::size_t max_ccd_substeps;
    bool passes;
    std::size_t substeps;  // 0: more than one
  };
  for (const Case c : {Case{0, true, 1}, Case{1, false, 1}, Case{3, false, 0}}) {
    // The first step brings the ball to 0.3 m from the wall at full speed, so that the second step
    // knows it is fast before it starts and its impact comes within the first third.
    FastBallScene scene(true, c.max_ccd_substeps, -1.3f);
    scene.add_wall();
    EventRecorder events;
    step(scene.world, events);
    ASSERT_NEAR(scene.x(), -0.3f, 1e-4f);
    step(scene.world, events);
    const std::string label = "max_ccd_substeps " + std::to_string(c.max_ccd_substeps);
    EXPECT_EQ(scene.x() > 0.0f, c.passes) << label;
    if (c.substeps != 0) {
      EXPECT_EQ(scene.world.pipeline.counters.substeps, c.substeps) << label;
    } else {
      EXPECT_GT(scene.world.pipeline.counters.substeps, 1u) << label;
    }
  }
}

TEST(Ccd, BodiesWithoutContinuousCollisionNeverRebuildItsTree) {
  FastBallScene scene(false);
  scene.add_wall();
  EventRecorder events;
  for (int i = 0; i < 3; ++i) step(scene.world, events);
  EXPECT_TRUE(scene.world.ccd_solver.query_pipeline().qbvh().leaf_slots.empty());
  EXPECT_FALSE(scene.world.bodies[scene.ball].ccd_active);
}

TEST(Ccd, SensorCrossedWithinOneStepGetsStartedThenStopped) {
  struct Case {
    const char* name;
    uint32_t sensor_events;  // the sensor's collision-event bit
    float sensor_x;
    std::size_t expected_events;
  };
  const Case cases[] = {
      {"crossed", 1, 0.0f, 2},
      {"crossed, no event bit", 0, 0.0f, 0},
      // Overlapping at the end of the step: the narrow phase reports the start, this path nothing.
      {"ends inside", 1, 0.5f, 1},
  };
  for (const Case& c : cases) {
    FastBallScene scene(true);
    ColliderBuilder sensor = ColliderBuilder::ball(0.05f).value();
    sensor.is_sensor = true;
    sensor.events = c.sensor_events;
    sensor.position = Isometry::translation_of(c.sensor_x, 0.0f);
    const ColliderHandle sensor_handle = scene.world.colliders.insert(sensor.build());
    EventRecorder events;
    step(scene.world, events);
    ASSERT_EQ(events.entries.size(), c.expected_events) << c.name;
    EXPECT_NEAR(scene.x(), kStartX + kSpeed * 0.01f, 1e-4f) << c.name << ": a sensor stops nothing";
    if (c.expected_events == 2) {
      const uint32_t flags = CollisionEventFlags::SENSOR_PAIR;
      EXPECT_EQ(events.entries[0].collision, CollisionEvent::started(scene.ball_collider, sensor_handle, flags));
      EXPECT_EQ(events.entries[1].collision, CollisionEvent::stopped(scene.ball_collider, sensor_handle, flags));
    }
  }
}

TEST(Ccd, ImpactQueueTieOrder) {
  // Equal times leave in the order the heap procedure gives, which a replay must reproduce.
  const auto entry = [](float toi, uint32_t id) {
    ToiEntry e;
    e.toi = toi;
    e.c1 = ColliderHandle{platform::Index{id, 0}};
    return e;
  };
  struct Case {
    std::vector<std::pair<float, uint32_t>> pushes;
    std::vector<uint32_t> pops;
  };
  const Case cases[] = {
      {{{1.0f, 0}, {1.0f, 1}, {1.0f, 2}, {1.0f, 3}}, {0, 2, 1, 3}},
      {{{1.0f, 0}, {1.0f, 1}, {1.0f, 2}, {1.0f, 3}, {1.0f, 4}}, {0, 2, 4, 1, 3}},
      {{{3.0f, 0}, {1.0f, 1}, {2.0f, 2}, {1.0f, 3}, {2.0f, 4}}, {1, 3, 2, 4, 0}},
  };
  for (const Case& c : cases) {
    ImpactQueue queue;
    for (const auto& [toi, id] : c.pushes) queue.push(entry(toi, id));
    std::vector<uint32_t> popped;
    while (const auto e = queue.pop()) popped.push_back(e->c1.index.index);
    EXPECT_EQ(popped, c.pops);
  }
}

}  // namespace
}  // namespace tavorn2d::testing
