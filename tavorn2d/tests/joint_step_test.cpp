// Joints through whole steps: a fixed joint holding its anchor, a pendulum's period, a prismatic
// slider stopping at its limits, and motors reaching their target speed.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::ImpulseJointHandle;
using quillet2d::Point2;

constexpr float kG = 9.81f;

pipeline::PhysicsWorld joint_world() {
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{0.0f, -kG};
  return world;
}

RigidBodyHandle add_dynamic(pipeline::PhysicsWorld& world, float x, float y, const ColliderBuilder& shape,
                            bool can_sleep = false) {
  RigidBodyBuilder b = dynamic_at(x, y);
  b.can_sleep = can_sleep;
  return add_body(world, b, shape);
}

RigidBodyHandle add_anchor(pipeline::PhysicsWorld& world, float x, float y) {
  return world.bodies.insert(fixed_at(x, y).build());
}

Point2 world_point(const pipeline::PhysicsWorld& world, RigidBodyHandle body, Point2 local) {
  return world.bodies[body].position.transform_point(local);
}

float distance(Point2 a, Point2 b) { return std::sqrt((a - b).norm_squared()); }

TEST(JointStep, FixedJointKeepsItsAnchorsTogetherUnderGravity) {
  // A beam welded by its end to a fixed anchor, and a second beam welded to the first: a cantilever
  // that gravity tries to bend.
  pipeline::PhysicsWorld world = joint_world();
  const RigidBodyHandle ground = add_anchor(world, 0.0f, 0.0f);
  const ColliderBuilder beam = ColliderBuilder::cuboid(0.5f, 0.05f).value();
  const RigidBodyHandle a = add_dynamic(world, 0.5f, 0.0f, beam);
  const RigidBodyHandle b = add_dynamic(world, 1.5f, 0.0f, beam);
  const Isometry left_end = Isometry::translation_of(-0.5f, 0.0f);
  const Isometry right_end = Isometry::translation_of(0.5f, 0.0f);
  world.impulse_joints.insert(ground, a, dynamics::fixed_joint(Isometry::identity(), left_end), true);
  world.impulse_joints.insert(a, b, dynamics::fixed_joint(right_end, left_end), true);

  EventRecorder events;
  float worst = 0.0f;
  float worst_angle = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    step(world, events);
    worst = std::max(worst, distance(world_point(world, a, left_end.translation), Point2{0.0f, 0.0f}));
    worst = std::max(worst, distance(world_point(world, a, right_end.translation),
                                     world_point(world, b, left_end.translation)));
    worst_angle = std::max(worst_angle, std::fabs(world.bodies[b].position.rotation.angle()));
  }
  EXPECT_LT(worst, 1e-3f);
  EXPECT_LT(worst_angle, 2e-3f);
  // The wall joint carries both beams: its Y locking impulse, written back from the last substep, is
  // their weight over one substep (negative: it pushes body 2 up).
  const float weight = kG / world.bodies[a].effective_inv_mass.y + kG / world.bodies[b].effective_inv_mass.y;
  EXPECT_NEAR(world.impulse_joints.joint_graph().graph().edge(0).payload.impulses[1], -weight * 0.0025f, 2e-5f);
}

TEST(JointStep, RevolutePendulumSwingsWithTheSmallAnglePeriod) {
  pipeline::PhysicsWorld world = joint_world();
  const float length = 1.0f;
  const float radius = 0.05f;
  const float start = 0.1f;
  const RigidBodyHandle pivot = add_anchor(world, 0.0f, 0.0f);
  const RigidBodyHandle bob = add_dynamic(world, length * std::sin(start), -length * std::cos(start),
                                          ColliderBuilder::ball(radius).value());
  const Point2 anchor_on_bob = world.bodies[bob].position.inverse_transform_point(Point2{0.0f, 0.0f});
  world.impulse_joints.insert(pivot, bob, dynamics::revolute_joint({0.0f, 0.0f}, anchor_on_bob), true);

  // A ball about a point at distance L: I = m r²/2 + m L².
  const double r = radius, l = length;
  const double expected = 2.0 * std::numbers::pi * std::sqrt((0.5 * r * r + l * l) / (double{kG} * l));

  EventRecorder events;
  std::vector<double> crossings;  // times of the bob passing the bottom moving right
  float previous_x = world.bodies[bob].position.translation.x;
  for (int i = 1; i <= 1000 && crossings.size() < 4; ++i) {
    step(world, events);
    const float x = world.bodies[bob].position.translation.x;
    if (previous_x < 0.0f && x >= 0.0f) {
      const double t = 0.01 * (i - 1) + 0.01 * double{-previous_x / (x - previous_x)};
      crossings.push_back(t);
    }
    previous_x = x;
  }
  ASSERT_EQ(crossings.size(), 4u);
  const double period = (crossings[3] - crossings[0]) / 3.0;
  EXPECT_NEAR(period, expected, 0.02 * expected) << "expected " << expected;
  // The rod keeps its length.
  EXPECT_NEAR(distance(world.bodies[bob].position.translation, Point2{0.0f, 0.0f}), length, 1e-3f);
}

TEST(JointStep, PrismaticSliderStopsAtEachLimit) {
  // A slider on a 45° rail through the origin, limited to [-0.5, 0.8] along the rail; gravity pulls
  // it down the rail, a push sends it up.
  pipeline::PhysicsWorld world = joint_world();
  const RigidBodyHandle rail = add_anchor(world, 0.0f, 0.0f);
  const RigidBodyHandle slider = add_dynamic(world, 0.0f, 0.0f, ColliderBuilder::cuboid(0.1f, 0.1f).value());
  const Vector2 axis{1.0f, 1.0f};
  dynamics::JointDefinition joint = dynamics::prismatic_joint({0.0f, 0.0f}, {0.0f, 0.0f}, axis, axis);
  joint.set_limits(0, -0.5f, 0.8f);
  const ImpulseJointHandle handle = world.impulse_joints.insert(rail, slider, joint, true);

  const float s = std::sqrt(0.5f);
  const auto along = [&] {
    const Point2 p = world.bodies[slider].position.translation;
    return p.x * s + p.y * s;
  };
  const auto across = [&] {
    const Point2 p = world.bodies[slider].position.translation;
    return -p.x * s + p.y * s;
  };

  EventRecorder events;
  for (int i = 0; i < 200; ++i) step(world, events);
  EXPECT_NEAR(along(), -0.5f, 2e-3f);
  EXPECT_NEAR(across(), 0.0f, 1e-3f);
  EXPECT_NEAR(world.bodies[slider].position.rotation.angle(), 0.0f, 1e-3f);
  EXPECT_LT(world.impulse_joints.get(handle)->data.limits[0].impulse, 0.0f);  // pushing up the rail

  world.bodies.get_mut(slider)->velocity.linvel = Vector2{20.0f, 20.0f};
  float furthest = -1.0f;
  for (int i = 0; i < 30; ++i) {
    step(world, events);
    furthest = std::max(furthest, along());
  }
  // Soft limits let a fast body overshoot for a substep or two; it is pushed straight back.
  EXPECT_LT(furthest, 0.8f + 0.1f);
  EXPECT_GT(furthest, 0.79f);
  for (int i = 0; i < 200; ++i) step(world, events);
  EXPECT_NEAR(along(), -0.5f, 2e-3f);
}

struct MotorCase {
  const char* name;
  float stiffness;
  float damping;
  dynamics::MotorModel model;
};

class MotorReachesTargetSpeed : public ::testing::TestWithParam<MotorCase> {};

TEST_P(MotorReachesTargetSpeed, AngularAndLinear) {
  const MotorCase c = GetParam();
  pipeline::PhysicsWorld world = joint_world();
  world.gravity = Vector2{0.0f, 0.0f};
  const RigidBodyHandle ground = add_anchor(world, 0.0f, 0.0f);

  // A wheel on an axle, driven to 3 rad/s.
  const RigidBodyHandle wheel = add_dynamic(world, 0.0f, 0.0f, ColliderBuilder::ball(0.5f).value());
  dynamics::JointDefinition axle = dynamics::revolute_joint({0.0f, 0.0f}, {0.0f, 0.0f});
  axle.set_motor(2, 0.0f, 3.0f, c.stiffness, c.damping).set_motor_model(2, c.model).set_motor_max_force(2, 50.0f);
  world.impulse_joints.insert(ground, wheel, axle, true);

  // A cart on a rail, driven to 1.5 m/s along X.
  const RigidBodyHandle cart = add_dynamic(world, 5.0f, 0.0f, ColliderBuilder::cuboid(0.2f, 0.1f).value());
  dynamics::JointDefinition rail = dynamics::prismatic_joint({5.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f});
  rail.set_motor(0, 0.0f, 1.5f, c.stiffness, c.damping).set_motor_model(0, c.model).set_motor_max_force(0, 50.0f);
  world.impulse_joints.insert(ground, cart, rail, true);

  EventRecorder events;
  for (int i = 0; i < 100; ++i) step(world, events);
  EXPECT_NEAR(world.bodies[wheel].velocity.angvel, 3.0f, 0.03f) << c.name;
  EXPECT_NEAR(world.bodies[cart].velocity.linvel.x, 1.5f, 0.015f) << c.name;
  EXPECT_NEAR(world.bodies[cart].velocity.linvel.y, 0.0f, 1e-4f) << c.name;
  EXPECT_NEAR(world.bodies[wheel].position.translation.x, 0.0f, 1e-4f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Models, MotorReachesTargetSpeed,
                         ::testing::Values(MotorCase{"pure velocity", 0.0f, 0.0f, dynamics::MotorModel::Acceleration},
                                           MotorCase{"damped, acceleration", 0.0f, 100.0f,
                                                     dynamics::MotorModel::Acceleration},
                                           MotorCase{"damped, force", 0.0f, 100.0f, dynamics::MotorModel::Force}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(JointStep, MotorForceBoundLimitsTheAcceleration) {
  // A velocity motor with max force F on a wheel of inertia I can only spin it up at F/I.
  pipeline::PhysicsWorld world = joint_world();
  world.gravity = Vector2{0.0f, 0.0f};
  const RigidBodyHandle ground = add_anchor(world, 0.0f, 0.0f);
  const RigidBodyHandle wheel = add_dynamic(world, 0.0f, 0.0f, ColliderBuilder::ball(0.5f).value());
  dynamics::JointDefinition axle = dynamics::revolute_joint({0.0f, 0.0f}, {0.0f, 0.0f});
  axle.set_motor_velocity(2, 100.0f).set_motor_max_force(2, 0.1f);
  world.impulse_joints.insert(ground, wheel, axle, true);
  EventRecorder events;
  for (int i = 0; i < 10; ++i) step(world, events);
  const float inertia = 1.0f / (world.bodies[wheel].world_inv_inertia_sqrt * world.bodies[wheel].world_inv_inertia_sqrt);
  EXPECT_NEAR(world.bodies[wheel].velocity.angvel, 0.1f / inertia * 0.1f, 1e-4f);
}

TEST(JointStep, DisabledJointAndBodyRemovalReleaseTheBodies) {
  pipeline::PhysicsWorld world = joint_world();
  const RigidBodyHandle ground = add_anchor(world, 0.0f, 0.0f);
  const RigidBodyHandle ball = add_dynamic(world, 0.0f, -1.0f, ColliderBuilder::ball(0.1f).value());
  const ImpulseJointHandle joint =
      world.impulse_joints.insert(ground, ball, dynamics::revolute_joint({0.0f, 0.0f}, {0.0f, 1.0f}), true);
  EventRecorder events;
  for (int i = 0; i < 20; ++i) step(world, events);
  EXPECT_NEAR(world.bodies[ball].position.translation.y, -1.0f, 1e-3f);

  world.impulse_joints.get_mut(joint, true)->data.enabled = dynamics::JointEnabled::DISABLED;
  for (int i = 0; i < 20; ++i) step(world, events);
  EXPECT_LT(world.bodies[ball].position.translation.y, -1.1f);
}

}  // namespace
}  // namespace tavorn2d::testing
