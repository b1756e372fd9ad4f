// Pinned bits of jointed scenes: a hash of every body's pose and velocity and every joint's written-back
// impulses after each step. Any change to the joint rows' arithmetic, or to the order they are built
// or solved in, moves these values; they move only when the numbers are meant to change.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::ImpulseJointHandle;
using dynamics::JointAxes;
using dynamics::JointDefinition;
using quillet2d::Point2;

struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void add(float f) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) {
      h ^= bits & 0xffu;
      h *= 1099511628211ull;
      bits >>= 8;
    }
  }
};

struct JointScene {
  pipeline::PhysicsWorld world = level_world();
  std::vector<RigidBodyHandle> bodies;
  std::vector<ImpulseJointHandle> joints;

  RigidBodyHandle dynamic_box(float x, float y, float hx, float hy, Vector2 linvel = {}, float angvel = 0.0f) {
    RigidBodyBuilder b = dynamic_at(x, y);
    b.can_sleep = false;
    b.linvel = linvel;
    b.angvel = angvel;
    const RigidBodyHandle h = add_body(world, b, ColliderBuilder::cuboid(hx, hy).value());
    bodies.push_back(h);
    return h;
  }
  RigidBodyHandle anchor(float x, float y) { return world.bodies.insert(fixed_at(x, y).build()); }
  // The joint between the two bodies at a world point, in each body's local frame.
  void hinge(RigidBodyHandle a, RigidBodyHandle b, Point2 at, JointDefinition joint) {
    joint.local_frame1.translation = world.bodies[a].position.inverse_transform_point(at);
    joint.local_frame2.translation = world.bodies[b].position.inverse_transform_point(at);
    joint.contacts_enabled = false;
    joints.push_back(world.impulse_joints.insert(a, b, joint, true));
  }

  uint64_t run(int steps) {
    EventRecorder events;
    Hasher hash;
    for (int i = 0; i < steps; ++i) {
      step(world, events);
      for (RigidBodyHandle h : bodies) {
        const dynamics::PhysicsBody& b = world.bodies[h];
        hash.add(b.position.translation.x);
        hash.add(b.position.translation.y);
        hash.add(b.position.rotation.re);
        hash.add(b.position.rotation.im);
        hash.add(b.velocity.linvel.x);
        hash.add(b.velocity.linvel.y);
        hash.add(b.velocity.angvel);
      }
      for (ImpulseJointHandle h : joints) {
        const dynamics::ImpulseJoint& j = *world.impulse_joints.get(h);
        for (std::size_t k = 0; k < 3; ++k) {
          hash.add(j.impulses[k]);
          hash.add(j.data.limits[k].impulse);
          hash.add(j.data.motors[k].impulse);
        }
      }
    }
    return hash.h;
  }
};

JointDefinition revolute() { return dynamics::revolute_joint({}, {}); }

// Twenty links hung by the first from a fixed point and released level.
JointScene chain() {
  JointScene s;
  s.world.gravity = Vector2{0.0f, -9.81f};
  RigidBodyHandle previous = s.anchor(0.0f, 10.0f);
  for (int i = 0; i < 20; ++i) {
    const RigidBodyHandle link = s.dynamic_box(0.25f + 0.5f * static_cast<float>(i), 10.0f, 0.25f, 0.05f);
    s.hinge(previous, link, Point2{0.5f * static_cast<float>(i), 10.0f}, revolute());
    previous = link;
  }
  return s;
}

// A spinning body thrown onto a floor with limited limbs, the hip joints given with the limb first so
// their limits and motors are seen from the other side.
JointScene ragdoll() {
  JointScene s;
  s.world.gravity = Vector2{0.0f, -9.81f};
  add_floor(s.world);
  const Vector2 v{1.5f, 0.0f};
  const RigidBodyHandle torso = s.dynamic_box(0.0f, 3.0f, 0.15f, 0.3f, v, 1.0f);
  const RigidBodyHandle head = s.dynamic_box(0.0f, 3.45f, 0.12f, 0.12f, v, 1.0f);
  const RigidBodyHandle arm = s.dynamic_box(-0.22f, 3.15f, 0.05f, 0.15f, v, 1.0f);
  const RigidBodyHandle forearm = s.dynamic_box(-0.22f, 2.85f, 0.05f, 0.15f, v, 1.0f);
  const RigidBodyHandle thigh = s.dynamic_box(0.08f, 2.5f, 0.06f, 0.2f, v, 1.0f);
  const RigidBodyHandle shin = s.dynamic_box(0.08f, 2.1f, 0.06f, 0.2f, v, 1.0f);
  s.hinge(torso, head, {0.0f, 3.3f}, revolute().set_limits(2, -0.5f, 0.5f));
  s.hinge(torso, arm, {-0.22f, 3.3f}, revolute().set_limits(2, -2.5f, 2.5f));
  s.hinge(arm, forearm, {-0.22f, 3.0f},
          revolute().set_limits(2, 0.0f, 2.0f).set_motor(2, 1.0f, 0.0f, 5.0f, 0.5f).set_motor_max_force(2, 2.0f));
  s.hinge(thigh, torso, {0.08f, 2.7f}, revolute().set_limits(2, -1.2f, 1.2f).set_motor_velocity(2, 0.5f));
  s.hinge(thigh, shin, {0.08f, 2.3f}, revolute().set_limits(2, -2.0f, 0.0f));
  return s;
}

// Every other row kind, each both against a fixed body (flipped in one case) and between two moving
// bodies: prismatic limits and motors, welds, limited angular motors, coupled rope-like pairs with a
// distance limit and a motor.
JointScene mixed() {
  JointScene s;
  s.world.gravity = Vector2{0.0f, -9.81f};
  const RigidBodyHandle ground = s.anchor(0.0f, 0.0f);

  const RigidBodyHandle slider = s.dynamic_box(1.0f, 1.0f, 0.2f, 0.1f, {0.5f, 0.2f}, 0.3f);
  JointDefinition rail = dynamics::prismatic_joint({}, {}, {1.0f, 1.0f}, {1.0f, 1.0f});
  rail.set_limits(0, -0.5f, 0.8f).set_motor(0, 0.3f, 0.0f, 20.0f, 1.0f).set_motor_max_force(0, 5.0f);
  s.hinge(ground, slider, {1.0f, 1.0f}, rail);
  const RigidBodyHandle carriage = s.dynamic_box(1.5f, 1.0f, 0.1f, 0.1f);
  JointDefinition rail2 = dynamics::prismatic_joint({}, {}, {0.0f, 1.0f}, {0.0f, 1.0f});
  rail2.set_limits(0, -0.2f, 0.2f).set_motor_velocity(0, 1.0f).set_motor_model(0, dynamics::MotorModel::Force);
  s.hinge(slider, carriage, {1.5f, 1.0f}, rail2);

  const RigidBodyHandle beam = s.dynamic_box(-1.0f, 0.0f, 0.5f, 0.05f);
  s.hinge(beam, ground, {-0.5f, 0.0f}, dynamics::fixed_joint({}, {}));
  const RigidBodyHandle beam2 = s.dynamic_box(-2.0f, 0.0f, 0.5f, 0.05f, {}, 2.0f);
  s.hinge(beam, beam2, {-1.5f, 0.0f}, dynamics::fixed_joint({}, {}));

  const RigidBodyHandle wheel = s.dynamic_box(0.0f, -2.0f, 0.3f, 0.3f);
  s.hinge(ground, wheel, {0.0f, -2.0f},
          revolute().set_limits(2, -1.0f, 1.5f).set_motor(2, 2.0f, 1.0f, 10.0f, 2.0f).set_motor_max_force(2, 3.0f));
  const RigidBodyHandle pedal = s.dynamic_box(0.6f, -2.0f, 0.2f, 0.05f);
  s.hinge(wheel, pedal, {0.4f, -2.0f}, revolute().set_motor_velocity(2, -4.0f).set_motor_max_force(2, 1.0f));

  JointDefinition rope = dynamics::generic_joint(0, Isometry::identity(), Isometry::identity());
  rope.coupled_axes = JointAxes::LIN_X | JointAxes::LIN_Y;
  rope.set_limits(0, 0.0f, 1.0f);
  const RigidBodyHandle bob = s.dynamic_box(3.0f, -0.5f, 0.1f, 0.1f, {2.0f, 0.0f});
  s.hinge(ground, bob, {3.0f, -0.5f}, rope);
  rope.set_motor(0, 0.5f, 0.0f, 4.0f, 0.5f);
  const RigidBodyHandle bob2 = s.dynamic_box(3.5f, -1.0f, 0.1f, 0.1f, {0.0f, -1.0f});
  s.hinge(bob, bob2, {3.0f, -0.5f}, rope);
  return s;
}

struct PinnedRun {
  const char* name;
  JointScene (*scene)();
  uint64_t expected;
};

TEST(JointBits, ScenesReplayTheirPinnedBits) {
  const PinnedRun runs[] = {
      {"chain", chain, 0x0c08abaecb0aa1cbull},
      {"ragdoll", ragdoll, 0x3ae8af128c23b71bull},
      {"mixed", mixed, 0xa5da6bc1e3ac5824ull},
  };
  for (const PinnedRun& run : runs) {
    JointScene scene = run.scene();
    const uint64_t got = scene.run(300);
    EXPECT_EQ(got, run.expected) << run.name << std::hex << " gave 0x" << got;
  }
}

}  // namespace
}  // namespace tavorn2d::testing
