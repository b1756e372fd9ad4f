// One physics step of a hanging chain of 20 links, each a 0.5 m by 0.1 m box of density 1 hinged
// to the one above, under the game's step (0.01 s, four substeps) and gravity (0, -3.9): once as a
// multibody in reduced coordinates (20 degrees of freedom, dense 20 x 20 mass matrices and their LU
// every substep), once as 20 bodies held by impulse revolute joints. The chain starts horizontal, so it
// swings for the whole run and never sleeps. Each benchmark iteration is one step of the running world.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <variant>

#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"
#include "tavorn2d/pipeline/physics_world.hpp"

namespace {

using quillet2d::Isometry;
using quillet2d::Point2;
using quillet2d::Vector2;
using tavorn2d::dynamics::RigidBodyBuilder;
using tavorn2d::dynamics::RigidBodyHandle;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::pipeline::PhysicsWorld;

constexpr std::size_t kLinks = 20;
constexpr float kLinkLength = 0.5f;

class NoEvents final : public tavorn2d::pipeline::PhysicsEvents {
 public:
  void handle_collision_event(const tavorn2d::dynamics::RigidBodySet&, const tavorn2d::geometry::ColliderSet&,
                              const tavorn2d::pipeline::CollisionEvent&,
                              const tavorn2d::geometry::ContactPair*) override {}
  void handle_contact_force_event(float, const tavorn2d::dynamics::RigidBodySet&,
                                  const tavorn2d::geometry::ColliderSet&, const tavorn2d::geometry::ContactPair&,
                                  float) override {}
};

PhysicsWorld chain(bool reduced) {
  PhysicsWorld world;
  world.gravity = Vector2{0.0f, -3.9f};
  RigidBodyBuilder anchor = RigidBodyBuilder::fixed();
  RigidBodyHandle parent = world.bodies.insert(anchor.build());
  const ColliderBuilder link_shape = ColliderBuilder::cuboid(0.5f * kLinkLength, 0.05f).value();
  const float half = 0.5f * kLinkLength;
  for (std::size_t i = 0; i < kLinks; ++i) {
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.can_sleep = false;
    b.position = Isometry::translation_of((static_cast<float>(i) + 0.5f) * kLinkLength, 0.0f);
    const RigidBodyHandle link = world.bodies.insert(b.build());
    world.colliders.insert_with_parent(link_shape, link, world.bodies);
    const Point2 on_parent = i == 0 ? Point2{0.0f, 0.0f} : Point2{half, 0.0f};
    auto joint = tavorn2d::dynamics::revolute_joint(on_parent, Point2{-half, 0.0f});
    joint.contacts_enabled = false;  // neighbours overlap at their hinge
    if (reduced) {
      const auto inserted = world.multibody_joints.insert(parent, link, joint, world.bodies, true);
      if (!std::holds_alternative<RigidBodyHandle>(inserted)) return world;
    } else {
      world.impulse_joints.insert(parent, link, joint, true);
    }
    parent = link;
  }
  return world;
}

void run(benchmark::State& state, bool reduced) {
  PhysicsWorld world = chain(reduced);
  const tavorn2d::pipeline::DefaultPhysicsHooks hooks;
  NoEvents events;
  for (auto _ : state) {
    world.step(hooks, events, false);
    benchmark::DoNotOptimize(world.bodies.len());
  }
  state.counters["links"] = static_cast<double>(kLinks);
}

void BM_MultibodyChain20Step(benchmark::State& state) { run(state, true); }
void BM_ImpulseJointChain20Step(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_MultibodyChain20Step)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImpulseJointChain20Step)->Unit(benchmark::kMicrosecond);

}  // namespace
