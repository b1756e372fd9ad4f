// Multibodies through whole steps: a double pendulum in reduced coordinates against the same
// pendulum built from impulse joints, and links resting on the floor through the generic contacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <variant>
#include <vector>

#include "platform/dmath/dmath.hpp"
#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using quillet2d::Point2;

constexpr float kG = 9.81f;
constexpr float kLength = 1.0f;

float distance(Point2 a, Point2 b) { return std::sqrt((a - b).norm_squared()); }

struct DoublePendulum {
  pipeline::PhysicsWorld world = level_world();
  RigidBodyHandle pivot;
  RigidBodyHandle bob1;
  RigidBodyHandle bob2;
};

// Two balls on massless rods of 1 m, started in the slow normal mode (the lower rod √2 times as far
// out as the upper one), held either by multibody joints or by impulse joints.
DoublePendulum double_pendulum(bool reduced, float theta1) {
  DoublePendulum p;
  p.world.gravity = Vector2{0.0f, -kG};
  const float theta2 = theta1 * std::numbers::sqrt2_v<float>;
  const Point2 p1{kLength * std::sin(theta1), -kLength * std::cos(theta1)};
  const Point2 p2 = p1 + Vector2{kLength * std::sin(theta2), -kLength * std::cos(theta2)};
  p.pivot = p.world.bodies.insert(fixed_at(0.0f, 0.0f).build());
  const ColliderBuilder ball = ColliderBuilder::ball(0.05f).value();
  RigidBodyBuilder b = dynamic_at(p1.x, p1.y);
  b.can_sleep = false;
  p.bob1 = add_body(p.world, b, ball);
  b.position = Isometry::translation_of(p2.x, p2.y);
  p.bob2 = add_body(p.world, b, ball);
  const auto j1 = dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{0.0f, 0.0f} - p1);
  const auto j2 = dynamics::revolute_joint(Point2{0.0f, 0.0f}, p1 - p2);
  if (reduced) {
    EXPECT_TRUE(std::holds_alternative<RigidBodyHandle>(
        p.world.multibody_joints.insert(p.pivot, p.bob1, j1, p.world.bodies, true)));
    EXPECT_TRUE(std::holds_alternative<RigidBodyHandle>(
        p.world.multibody_joints.insert(p.bob1, p.bob2, j2, p.world.bodies, true)));
  } else {
    p.world.impulse_joints.insert(p.pivot, p.bob1, j1, true);
    p.world.impulse_joints.insert(p.bob1, p.bob2, j2, true);
  }
  return p;
}

// Mean time between upward zero crossings of the upper bob's x over `steps` steps.
struct Swing {
  float period = 0.0f;
  float worst_rod_error = 0.0f;  // largest deviation of either rod from 1 m
};

Swing swing(DoublePendulum& p, int steps) {
  EventRecorder events;
  std::vector<float> crossings;
  float previous = p.world.bodies[p.bob1].position.translation.x;
  Swing s;
  for (int i = 1; i <= steps; ++i) {
    step(p.world, events);
    const Point2 a = p.world.bodies[p.bob1].position.translation;
    const Point2 b = p.world.bodies[p.bob2].position.translation;
    s.worst_rod_error = std::max({s.worst_rod_error, std::fabs(distance(a, Point2{}) - kLength),
                                  std::fabs(distance(a, b) - kLength)});
    if (previous < 0.0f && a.x >= 0.0f) {
      const float t = (static_cast<float>(i) - a.x / (a.x - previous)) * 0.01f;
      crossings.push_back(t);
    }
    previous = a.x;
  }
  if (crossings.size() >= 2) {
    s.period = (crossings.back() - crossings.front()) / static_cast<float>(crossings.size() - 1);
  }
  return s;
}

// Kinetic energy from the joint velocities through the link Jacobians, plus potential energy.
float energy(const pipeline::PhysicsWorld& world, RigidBodyHandle any_link) {
  const dynamics::Multibody& mb = world.multibody_joints[world.multibody_joints.link_of(any_link)->multibody];
  float e = 0.0f;
  for (std::size_t i = 0; i < mb.links.size(); ++i) {
    const dynamics::PhysicsBody& body = world.bodies[mb.links[i].rigid_body];
    if (!body.is_dynamic()) continue;
    const float m = 1.0f / body.effective_inv_mass.x;
    const float inertia = 1.0f / (body.world_inv_inertia_sqrt * body.world_inv_inertia_sqrt);
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < mb.ndofs; ++c) v[r] += mb.link_jacobians[i](r, c) * mb.velocities[c];
    }
    e += 0.5f * m * (v[0] * v[0] + v[1] * v[1]) + 0.5f * inertia * v[2] * v[2] + m * kG * body.world_com.y;
  }
  return e;
}

TEST(MultibodyStep, ReducedDoublePendulumKeepsItsRodsAndItsEnergy) {
  DoublePendulum p = double_pendulum(true, 0.3f);
  EventRecorder events;
  step(p.world, events);  // the link Jacobians exist from the first step on
  const float e0 = energy(p.world, p.bob1);
  // The energy of lifting both bobs by one rod's length.
  const float mass = 1.0f / p.world.bodies[p.bob1].effective_inv_mass.x + 1.0f / p.world.bodies[p.bob2].effective_inv_mass.x;
  const float scale = mass * kG * kLength;
  float worst_drift = 0.0f;
  float first_second = 0.0f;
  float last_second = 0.0f;
  float worst_rod = 0.0f;
  for (int i = 1; i <= 1000; ++i) {
    step(p.world, events);
    const float e = energy(p.world, p.bob1) - e0;
    worst_drift = std::max(worst_drift, std::fabs(e));
    if (i <= 100) first_second += e / 100.0f;
    if (i > 900) last_second += e / 100.0f;
    const Point2 a = p.world.bodies[p.bob1].position.translation;
    const Point2 b = p.world.bodies[p.bob2].position.translation;
    worst_rod = std::max({worst_rod, std::fabs(distance(a, Point2{}) - kLength), std::fabs(distance(a, b) - kLength)});
  }
  std::printf("reduced double pendulum over 10 s: worst energy drift %.3e J (%.3f %% of mgL), "
              "mean drift first second %.3e J, last second %.3e J, worst rod error %.3e m\n",
              static_cast<double>(worst_drift), static_cast<double>(100.0f * worst_drift / scale),
              static_cast<double>(first_second), static_cast<double>(last_second), static_cast<double>(worst_rod));
  // The rods are the joints themselves: only rounding separates the bobs from 1 m.
  EXPECT_LT(worst_rod, 1e-5f);
  // Bounded, and no steady growth from the first second to the last.
  EXPECT_LT(worst_drift, 0.02f * scale);
  EXPECT_LT(last_second - first_second, 0.005f * scale);
}

TEST(MultibodyStep, ReducedAndImpulseDoublePendulumsSwingAlike) {
  DoublePendulum reduced = double_pendulum(true, 0.1f);
  DoublePendulum impulse = double_pendulum(false, 0.1f);
  const Swing a = swing(reduced, 1000);
  const Swing b = swing(impulse, 1000);
  const float expected = 2.0f * std::numbers::pi_v<float> /
                         std::sqrt((2.0f - std::numbers::sqrt2_v<float>) * kG / kLength);
  std::printf("double pendulum slow mode: reduced %.4f s, impulse joints %.4f s, point masses %.4f s; "
              "rod error reduced %.2e m, impulse %.2e m\n",
              static_cast<double>(a.period), static_cast<double>(b.period), static_cast<double>(expected),
              static_cast<double>(a.worst_rod_error), static_cast<double>(b.worst_rod_error));
  ASSERT_GT(a.period, 0.0f);
  ASSERT_GT(b.period, 0.0f);
  EXPECT_NEAR(a.period / b.period, 1.0f, 0.02f);
  EXPECT_NEAR(a.period / expected, 1.0f, 0.03f);
}

TEST(MultibodyStep, RestoredCopyReplaysTheSameBits) {
  DoublePendulum p = double_pendulum(true, 0.3f);
  EventRecorder events;
  for (int i = 0; i < 50; ++i) step(p.world, events);
  const pipeline::WorldParts copy = p.world.copy_parts();
  auto run = [&]() {
    std::vector<Isometry> poses;
    for (int i = 0; i < 50; ++i) {
      step(p.world, events);
      poses.push_back(p.world.bodies[p.bob1].position);
      poses.push_back(p.world.bodies[p.bob2].position);
    }
    return poses;
  };
  const std::vector<Isometry> first = run();
  p.world.restore_parts(copy);
  EXPECT_EQ(run(), first);
}

TEST(MultibodyStep, LinkJointLimitStopsTheSwing) {
  // One link hanging 1 m below a fixed pivot, let go at 0.45 rad with its joint limited to
  // [-0.3, 0.5]: it swings back and is held at the lower limit instead of reaching -0.45.
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{0.0f, -kG};
  const RigidBodyHandle pivot = world.bodies.insert(fixed_at(0.0f, 0.0f).build());
  const float start = 0.45f;
  // The bob is turned with its rod, so that the pivot sits 1 m above it in its own frame.
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(start);
  RigidBodyBuilder b = dynamic_at(sc.sin, -sc.cos);
  b.position.rotation = quillet2d::Rotation::from_cos_sin(sc.cos, sc.sin);
  b.can_sleep = false;
  const RigidBodyHandle bob = add_body(world, b, ColliderBuilder::ball(0.05f).value());
  dynamics::JointDefinition joint = dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{0.0f, 1.0f});
  joint.limit_axes = dynamics::JointAxes::ANG;
  joint.limits[2] = dynamics::AxisLimits{-0.3f, 0.5f, 0.0f};
  ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(
      world.multibody_joints.insert(pivot, bob, joint, world.bodies, true)));
  // The joint's zero is the bob straight below the pivot, so its angle is the swing angle.
  const dynamics::Multibody& mb = world.multibody_joints[world.multibody_joints.link_of(bob)->multibody];
  EXPECT_NEAR(mb.links[1].joint.coords[2], start, 1e-6f);

  EventRecorder events;
  float lowest = start;
  for (int i = 0; i < 300; ++i) {
    step(world, events);
    lowest = std::min(lowest, mb.links[1].joint.coords[2]);
  }
  EXPECT_LT(lowest, -0.29f);
  EXPECT_GT(lowest, -0.31f);
}

TEST(MultibodyStep, LinkJointMotorDrivesAndSpringsTheArm) {
  // A 1 m arm of mass 1 on a hinge from a fixed pivot, started level, with a motor on its own joint.
  // Driven at 1 rad/s through damping it turns at that speed; as a spring toward the level pose it
  // sags under gravity to where kθ = g·cos θ (acceleration model, or the force model with the
  // stiffness and damping scaled by the arm's inertia about the pivot).
  struct Case {
    const char* name;
    uint8_t model;
    float stiffness;
    float damping;
    float target_vel;
    float gravity;
    float expected_speed;  // NaN: not checked
    float expected_angle;  // NaN: not checked
  };
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  constexpr float kRadius = 0.05f;
  // Inertia about the pivot of a unit mass 1 m out, plus the ball's own (½·m·r²).
  const float pivot_inertia = 1.0f + 0.5f * kRadius * kRadius;
  // kθ = g·cos θ · m·L / I_pivot at k = 20, g = 9.81.
  float sag = 0.44f;
  for (int i = 0; i < 50; ++i) sag = kG * std::cos(sag) / (20.0f * pivot_inertia);
  const Case cases[] = {
      {"force model, damping 1", 1, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, kNone},
      {"force model, damping 5", 1, 0.0f, 5.0f, 1.0f, 0.0f, 1.0f, kNone},
      {"acceleration model, damping 1", 0, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, kNone},
      {"acceleration model, spring", 0, 20.0f, 5.0f, 0.0f, kG, 0.0f, -sag},
      {"force model, spring", 1, 20.0f * pivot_inertia, 5.0f * pivot_inertia, 0.0f, kG, 0.0f, -sag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::PhysicsWorld world = level_world();
    world.gravity = Vector2{0.0f, -c.gravity};
    const RigidBodyHandle pivot = world.bodies.insert(fixed_at(0.0f, 0.0f).build());
    RigidBodyBuilder b = dynamic_at(1.0f, 0.0f);
    b.can_sleep = false;
    ColliderBuilder ball = ColliderBuilder::ball(kRadius).value();
    ASSERT_FALSE(ball.set_mass(1.0f));
    const RigidBodyHandle arm = add_body(world, b, ball);
    dynamics::JointDefinition joint = dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{-1.0f, 0.0f});
    joint.motor_axes = dynamics::JointAxes::ANG;
    joint.motors[2] = dynamics::AxisMotor{c.target_vel, 0.0f, c.stiffness, c.damping, quillet2d::MAXF, 0.0f, c.model};
    ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(
        world.multibody_joints.insert(pivot, arm, joint, world.bodies, true)));
    const dynamics::Multibody& mb = world.multibody_joints[world.multibody_joints.link_of(arm)->multibody];

    EventRecorder events;
    int first_non_finite = -1;
    for (int i = 0; i < 800 && first_non_finite < 0; ++i) {
      step(world, events);
      const Isometry pose = world.bodies[arm].position;
      if (!(std::isfinite(pose.translation.x) && std::isfinite(pose.translation.y) &&
            std::isfinite(pose.rotation.re) && std::isfinite(pose.rotation.im))) {
        first_non_finite = i;
      }
    }
    EXPECT_EQ(first_non_finite, -1) << "the first step with a pose that is not finite";
    if (!std::isnan(c.expected_speed)) {
      EXPECT_NEAR(mb.velocities[0], c.expected_speed, 2e-3f);
    }
    if (!std::isnan(c.expected_angle)) {
      EXPECT_NEAR(mb.links[1].joint.coords[2], c.expected_angle, 5e-3f);
    }
  }
}

TEST(MultibodyStep, LinksRestOnTheFloorThroughGenericContacts) {
  // Two boxes hinged at their touching top corners, the first a free (dynamic) root, dropped from a
  // little height onto the floor; a plain ball lands on the second one.
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{0.0f, -kG};
  add_floor(world);
  const ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.25f).value();
  RigidBodyBuilder b = dynamic_at(0.0f, 0.3f);
  b.can_sleep = false;
  const RigidBodyHandle a = add_body(world, b, box);
  b.position = Isometry::translation_of(1.0f, 0.3f);
  const RigidBodyHandle c = add_body(world, b, box);
  ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(world.multibody_joints.insert(
      a, c, dynamics::revolute_joint(Point2{0.5f, 0.25f}, Point2{-0.5f, 0.25f}), world.bodies, true)));
  b.position = Isometry::translation_of(1.0f, 1.0f);
  const RigidBodyHandle ball = add_body(world, b, ColliderBuilder::ball(0.1f).value());
  // The same box with a ball on it as a plain body, far away: how deep ordinary contacts let a body
  // rest.
  b.position = Isometry::translation_of(10.0f, 0.3f);
  const RigidBodyHandle plain = add_body(world, b, box);
  b.position = Isometry::translation_of(10.0f, 1.0f);
  add_body(world, b, ColliderBuilder::ball(0.1f).value());

  EventRecorder events;
  const float allowed = world.integration_parameters.allowed_penetration * world.integration_parameters.length_unit;
  auto lowest = [&](RigidBodyHandle h) {
    const Isometry pose = world.bodies[h].position;
    return std::min(pose.transform_point(Point2{-0.5f, -0.25f}).y, pose.transform_point(Point2{0.5f, -0.25f}).y);
  };
  float deepest = 0.0f;
  float deepest_plain = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    step(world, events);
    if (i < 100) continue;  // the drop and the first bounces
    deepest = std::min({deepest, lowest(a), lowest(c)});
    deepest_plain = std::min(deepest_plain, lowest(plain));
  }
  std::printf("links on the floor, 1 s to 10 s: deepest corner %.3e m, plain box %.3e m (allowed %.1e m)\n",
              static_cast<double>(deepest), static_cast<double>(deepest_plain), static_cast<double>(allowed));
  // The soft contact lets a resting body settle just past the allowed penetration, where its bias
  // starts; a link settles no deeper than a plain body does.
  EXPECT_GT(deepest, -1.5f * allowed);
  EXPECT_GT(deepest, deepest_plain - 0.1f * allowed);
  EXPECT_NEAR(world.bodies[a].position.translation.y, 0.25f, 2.0f * allowed);
  EXPECT_NEAR(world.bodies[c].position.translation.y, 0.25f, 2.0f * allowed);
  // The ball rests on the second link (0.5 m top face plus its radius).
  EXPECT_NEAR(world.bodies[ball].position.translation.y, 0.6f, 0.01f);
  EXPECT_LT(std::fabs(world.bodies[a].velocity.linvel.y), 1e-2f);
}

}  // namespace
}  // namespace tavorn2d::testing
