// A pyramid of ten rows of unit boxes on a fixed floor stands still for ten seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tavorn2d/tests/world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

TEST(StepPyramid, TenRowsStandForTenSeconds) {
  pipeline::PhysicsWorld world = level_world();
  add_floor(world);
  std::vector<RigidBodyHandle> boxes;
  std::vector<Vector2> start;
  const int rows = 10;
  for (int row = 0; row < rows; ++row) {
    for (int k = 0; k < rows - row; ++k) {
      const float x = (static_cast<float>(k) - 0.5f * static_cast<float>(rows - row - 1)) * 1.0f;
      const float y = 0.5f + static_cast<float>(row);
      boxes.push_back(add_body(world, dynamic_at(x, y), ColliderBuilder::cuboid(0.5f, 0.5f).value()));
      start.push_back(Vector2{x, y});
    }
  }

  EventRecorder events;
  std::vector<Vector2> settled;
  for (int i = 1; i <= 1000; ++i) {
    step(world, events);
    if (i == 100) {
      for (RigidBodyHandle h : boxes) settled.push_back(world.bodies[h].position.translation);
    }
  }

  for (std::size_t b = 0; b < boxes.size(); ++b) {
    const Isometry& pose = world.bodies[boxes[b]].position;
    // Nothing slides or tips.
    EXPECT_LT(std::fabs(pose.translation.x - start[b].x), 0.001f) << b;
    EXPECT_LT(std::fabs(pose.rotation.angle()), 1e-3f) << b;
    // Each contact settles into its allowed penetration plus the give of a soft contact under the
    // load above it, a millimetre or two per row, within the first second; after that nothing moves.
    const float sink = start[b].y - pose.translation.y;
    EXPECT_GT(sink, 0.0f) << b;
    EXPECT_LT(sink, 0.002f * (start[b].y + 0.5f)) << b;
    EXPECT_LT((pose.translation - settled[b]).norm(), 0.001f) << b;
  }
  // Resting for the last eight seconds, the whole pyramid has fallen asleep.
  EXPECT_TRUE(world.islands.awake_dynamic_bodies.empty());
  EXPECT_TRUE(events.entries.empty());
}

}  // namespace
}  // namespace tavorn2d::testing
