// Game-scale worlds of finite input that mix impulse joints and multibody joints on the same body,
// or give a multibody a free link under a free root: every pose stays finite and the joints hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/dmath/dmath.hpp"
#include "quillet2d/shape/segment.hpp"
#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::JointAxes;
using dynamics::JointDefinition;
using quillet2d::Point2;

ColliderBuilder with_mass(ColliderBuilder c, float mass) {
  EXPECT_FALSE(c.set_mass(mass));
  return c;
}

ColliderBuilder with_density(ColliderBuilder c, float density) {
  EXPECT_FALSE(c.set_density(density));
  return c;
}

RigidBodyHandle insert_dynamic(pipeline::PhysicsWorld& world, Point2 at, float angle = 0.0f) {
  RigidBodyBuilder b = dynamic_at(at.x, at.y);
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(angle);
  b.position.rotation = quillet2d::Rotation::from_cos_sin(sc.cos, sc.sin);
  return world.bodies.insert(b.build());
}

void attach(pipeline::PhysicsWorld& world, RigidBodyHandle body, const ColliderBuilder& collider) {
  world.colliders.insert_with_parent(collider, body, world.bodies);
}

void link(pipeline::PhysicsWorld& world, RigidBodyHandle parent, RigidBodyHandle child, const JointDefinition& joint) {
  ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(
      world.multibody_joints.insert(parent, child, joint, world.bodies, true)));
}

// A fixed body welded by an impulse joint to A, which is the root of a multibody whose hinge hangs B
// from A's centre of mass. A's mass is all in a segment, so it has no rotational inertia of its
// own: turning A against B moves no mass at all.
std::vector<RigidBodyHandle> welded_root_with_hinged_child(pipeline::PhysicsWorld& world) {
  const Point2 a_at{1.0f, 2.0f};
  const Point2 b_at{3.0f, -1.0f};
  const RigidBodyHandle ground = world.bodies.insert(fixed_at(0.0f, 0.0f).build());
  const RigidBodyHandle a = insert_dynamic(world, a_at);
  const RigidBodyHandle b = insert_dynamic(world, b_at);
  attach(world, a,
         with_density(ColliderBuilder::polyline({Point2{-2.0f, 0.0f}, Point2{0.0f, 1.0f}, Point2{2.0f, 0.0f}}).value(),
                      1.0f));
  attach(world, a,
         with_mass(ColliderBuilder(quillet2d::SharedShape(
                       std::make_shared<quillet2d::Segment>(Point2{-1.5f, 0.0f}, Point2{1.5f, 0.0f}))),
                   96.0f));
  attach(world, b, with_mass(ColliderBuilder::cuboid(2.95f, 1.35f).value(), 12.3f));
  attach(world, b, with_density(ColliderBuilder::ball(1.82f).value(), 47.0f));
  world.impulse_joints.insert(ground, a, dynamics::fixed_joint(Isometry::translation_of(a_at.x, a_at.y), Isometry{}),
                              true);
  link(world, a, b, dynamics::revolute_joint(Point2{0.0f, 0.0f}, a_at - b_at));
  return {a, b};
}

// A free dynamic root with a free child and a hinged child, the two children overlapping each other
// and the root; the free child's angle carries a limit whose bounds are given the wrong way round.
std::vector<RigidBodyHandle> free_child_with_reversed_limit(pipeline::PhysicsWorld& world) {
  const RigidBodyHandle root = insert_dynamic(world, Point2{0.0f, 0.0f});
  const Point2 c1{0.526f, -0.788f};
  const Point2 c2{0.334f, -1.010f};
  const RigidBodyHandle free_child = insert_dynamic(world, c1, 1.5695f);
  const RigidBodyHandle hinged = insert_dynamic(world, c2, 1.327f);
  attach(world, root, with_density(ColliderBuilder::cuboid(2.42f, 0.591f).value(), 22.0f));
  attach(world, free_child, with_density(ColliderBuilder::cuboid(1.309f, 1.415f).value(), 36.9f));
  attach(world, hinged, with_density(ColliderBuilder::ball(1.973f).value(), 22.5f));
  JointDefinition free_joint = dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{0.0f, 0.0f} - c1);
  free_joint.locked_axes = 0;
  free_joint.limit_axes = JointAxes::ANG;
  free_joint.limits[2] = dynamics::AxisLimits{1.235f, -2.93f, 0.0f};
  link(world, root, free_child, free_joint);
  link(world, root, hinged, dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{0.0f, 0.0f} - c2));
  return {root, free_child, hinged};
}

bool finite(const Isometry& p) {
  return std::isfinite(p.translation.x) && std::isfinite(p.translation.y) && std::isfinite(p.rotation.re) &&
         std::isfinite(p.rotation.im);
}

TEST(SharedBodyJoints, GameScaleScenesKeepFinitePoses) {
  struct Case {
    const char* name;
    std::function<std::vector<RigidBodyHandle>(pipeline::PhysicsWorld&)> build;
    bool first_body_welded;
  };
  const Case cases[] = {
      {"impulse weld on a multibody root without inertia", welded_root_with_hinged_child, true},
      {"free child with a reversed limit under a free root", free_child_with_reversed_limit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::PhysicsWorld world = level_world();
    const std::vector<RigidBodyHandle> bodies = c.build(world);
    const Isometry first_start = world.bodies[bodies[0]].position;
    EventRecorder events;
    int first_non_finite = -1;
    float fastest = 0.0f;
    for (int i = 1; i <= 200 && first_non_finite < 0; ++i) {
      step(world, events);
      for (RigidBodyHandle h : bodies) {
        if (!finite(world.bodies[h].position)) first_non_finite = i;
        fastest = std::max(fastest, world.bodies[h].velocity.linvel.norm());
      }
    }
    EXPECT_EQ(first_non_finite, -1) << "the first step that left a pose not finite";
    // Finite is not enough: nothing here can fall or swing faster than a few metres a second in 2 s.
    EXPECT_LT(fastest, 30.0f);
    if (c.first_body_welded) {
      // The weld holds A where it started while B swings below it.
      const Point2 held = world.bodies[bodies[0]].position.translation;
      EXPECT_LT(std::sqrt((held - first_start.translation).norm_squared()), 0.05f);
    }
  }
}

}  // namespace
}  // namespace tavorn2d::testing
