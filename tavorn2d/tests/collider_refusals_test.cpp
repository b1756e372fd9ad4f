// What cannot describe a body is refused where it enters: sizes, masses and densities that are
// negative or not finite (and a ball of no radius), each refusal quoting the value it was given. And
// boxes the broad phase's grid cannot hold are left out of it rather than stopping the world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quillet2d/shape/ball.hpp"
#include "tavorn2d/tests/world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_refused(const quillet2d::BuildResult<ColliderBuilder>& built, const std::string& quoted) {
  ASSERT_FALSE(built.has_value()) << "accepted, expected a refusal quoting " << quoted;
  EXPECT_NE(built.error().find(quoted), std::string::npos) << built.error();
}

TEST(ColliderRefusals, SizesThatDescribeNoBodyAreRefusedWithTheirValue) {
  expect_refused(ColliderBuilder::cuboid(-1.0f, 1.0f), "-1 was given");
  expect_refused(ColliderBuilder::cuboid(1.0f, -0.5f), "-0.5 was given");
  expect_refused(ColliderBuilder::cuboid(kNaN, 1.0f), "nan was given");
  expect_refused(ColliderBuilder::cuboid(1.0f, kInf), "inf was given");
  expect_refused(ColliderBuilder::cuboid(1.0f, 0x1p61f), "2.30584301e+18 was given");
  expect_refused(ColliderBuilder::ball(-1.0f), "-1 was given");
  expect_refused(ColliderBuilder::ball(0.0f), "0 was given");
  expect_refused(ColliderBuilder::ball(kNaN), "nan was given");
  expect_refused(ColliderBuilder::ball(-kInf), "-inf was given");
  EXPECT_FALSE(quillet2d::SharedShape::cuboid(-1.0f, 1.0f).has_value());
  EXPECT_FALSE(quillet2d::SharedShape::ball(0.0f).has_value());

  // A box of no width is a line, as levels may hold; tiny and huge sizes within range stay.
  EXPECT_TRUE(ColliderBuilder::cuboid(0.0f, 1.0f).has_value());
  EXPECT_TRUE(ColliderBuilder::cuboid(0.0f, 0.0f).has_value());
  EXPECT_TRUE(ColliderBuilder::ball(1e-30f).has_value());
  EXPECT_TRUE(ColliderBuilder::ball(0x1p60f).has_value());
}

TEST(ColliderRefusals, MassesAndDensitiesThatDescribeNoBodyAreRefusedAndChangeNothing) {
  ColliderBuilder b = ColliderBuilder::ball(1.0f).value();
  for (float bad : {-1.0f, kNaN, kInf, -kInf}) {
    const std::optional<std::string> mass = b.set_mass(bad);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NE(mass->find(quillet2d::number_text(bad) + " was given"), std::string::npos) << *mass;
    const std::optional<std::string> density = b.set_density(bad);
    ASSERT_TRUE(density.has_value());
    EXPECT_NE(density->find("density"), std::string::npos) << *density;
    EXPECT_EQ(b.mass, geometry::ColliderMass{geometry::ColliderDensity{1.0f}});
  }
  EXPECT_EQ(b.set_mass(0.0f), std::nullopt);
  EXPECT_EQ(b.mass, geometry::ColliderMass{geometry::ColliderTotalMass{0.0f}});
  EXPECT_EQ(b.set_density(2.5f), std::nullopt);
  EXPECT_EQ(b.mass, geometry::ColliderMass{geometry::ColliderDensity{2.5f}});
}

}  // namespace
}  // namespace tavorn2d::testing

namespace tavorn2d::testing {
namespace {

bool pose_is_finite(const pipeline::PhysicsWorld& world, RigidBodyHandle h) {
  const Isometry& p = world.bodies[h].position;
  return std::isfinite(p.translation.x) && std::isfinite(p.translation.y) && std::isfinite(p.rotation.re) &&
         std::isfinite(p.rotation.im);
}

// Boxes the grid cannot hold (beyond its range, inverted) are left out and the world keeps stepping.
TEST(BroadPhaseRange, FarSmallBodiesAreLeftOutAndTheWorldKeepsStepping) {
  pipeline::PhysicsWorld world = level_world();
  const RigidBodyHandle small = add_body(world, dynamic_at(0.0f, 4.3e8f), ColliderBuilder::ball(0.01f).value());
  const RigidBodyHandle large = add_body(world, dynamic_at(0.5f, 4.3e8f), ColliderBuilder::ball(0.3f).value());
  // Near the origin the world goes on as usual.
  add_floor(world);
  const RigidBodyHandle near = add_body(world, dynamic_at(0.0f, 0.4f), ColliderBuilder::ball(0.3f).value());
  EventRecorder events;
  for (int i = 0; i < 30; ++i) step(world, events);
  EXPECT_TRUE(pose_is_finite(world, small));
  EXPECT_TRUE(pose_is_finite(world, large));
  EXPECT_FALSE(world.broad_phase.collider_proxy(world.bodies[small].colliders()[0]).has_value());
  EXPECT_LT(world.bodies[small].velocity.linvel.y, -1.0f);
  EXPECT_NEAR(world.bodies[near].position.translation.y, 0.3f, 0.01f);
}

TEST(BroadPhaseRange, AFastFarBodyCostsBoundedWorkAndMemory) {
  // Boxes of no area (rounded flat so far out) pass the jump test of their area whatever their jump:
  // 7.5 km a step in regions of 0.2 m and 0.04 m. The first lies beyond the range, the second within.
  pipeline::PhysicsWorld world = level_world();
  for (const auto& [x, radius] : {std::pair{-1e30f, 0.01f}, std::pair{1.5e5f, 0.0005f}}) {
    RigidBodyBuilder body = dynamic_at(x, 1000.0f);
    body.linvel = Vector2{20.0f, 746161.0f};
    add_body(world, body, ColliderBuilder::ball(radius).value());
  }
  EventRecorder events;
  for (int i = 0; i < 3; ++i) step(world, events);
  EXPECT_LT(world.broad_phase.proxies().size(), 64u);
}

TEST(BroadPhaseRange, AnInvertedBoxIsLeftOutOfTheBroadPhase) {
  // Built past the checked builders, as a caller of the plain ball could: a turning body with a
  // ball and a massless ball of negative radius, whose box is inverted.
  pipeline::PhysicsWorld world = level_world();
  RigidBodyBuilder body = dynamic_at(0.0f, 2.0f);
  body.angvel = 3.0f;
  const RigidBodyHandle h = add_body(world, body, ColliderBuilder::ball(1.0f).value());
  ColliderBuilder inverted(quillet2d::SharedShape(std::make_shared<const quillet2d::Ball>(-0.5f)));
  ASSERT_EQ(inverted.set_mass(0.0f), std::nullopt);
  world.colliders.insert_with_parent(inverted, h, world.bodies);
  add_floor(world);
  EventRecorder events;
  for (int i = 0; i < 100; ++i) step(world, events);
  EXPECT_TRUE(pose_is_finite(world, h));
  EXPECT_NEAR(world.bodies[h].position.translation.y, 1.0f, 0.05f);
}

}  // namespace
}  // namespace tavorn2d::testing
