// A physics world set up as the level simulation runs it (gravity (0, -3.9), steps of 0.01 s), an
// event recorder, and builders for the small scenes the world, step and copy tests share.
#pragma once

#include <cstddef>
#include <vector>

#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"
#include "tavorn2d/pipeline/physics_world.hpp"

namespace tavorn2d::testing {

using dynamics::RigidBodyBuilder;
using dynamics::RigidBodyHandle;
using geometry::ColliderBuilder;
using geometry::ColliderHandle;
using quillet2d::Isometry;
using quillet2d::Vector2;

// Keeps every event in arrival order, both kinds in one list so their interleaving is kept too.
class EventRecorder final : public pipeline::PhysicsEvents {
 public:
  struct Entry {
    bool is_force = false;
    pipeline::CollisionEvent collision;
    pipeline::ContactForceEvent force;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;

  void handle_collision_event(const dynamics::RigidBodySet&, const geometry::ColliderSet&,
                              const pipeline::CollisionEvent& event, const geometry::ContactPair*) override {
    entries.push_back({false, event, {}});
  }
  void handle_contact_force_event(float dt, const dynamics::RigidBodySet&, const geometry::ColliderSet&,
                                  const geometry::ContactPair& pair, float magnitude) override {
    entries.push_back({true, {}, pipeline::contact_force_event_of(dt, pair, magnitude)});
  }

  std::size_t force_count() const {
    std::size_t n = 0;
    for (const Entry& e : entries) n += e.is_force ? 1 : 0;
    return n;
  }
};

inline pipeline::PhysicsWorld level_world() {
  pipeline::PhysicsWorld world;
  world.integration_parameters = dynamics::IntegrationParameters{};
  world.gravity = Vector2{0.0f, -3.9f};
  return world;
}

// One step of the world; with `query` the world's own scene query structure is kept up to date.
inline void step(pipeline::PhysicsWorld& world, pipeline::PhysicsEvents& events, bool query = false,
                 const pipeline::PhysicsHooks& hooks = pipeline::DefaultPhysicsHooks()) {
  world.step(hooks, events, query);
}

inline RigidBodyHandle add_body(pipeline::PhysicsWorld& world, RigidBodyBuilder builder,
                                const ColliderBuilder& collider) {
  const RigidBodyHandle h = world.bodies.insert(builder.build());
  world.colliders.insert_with_parent(collider, h, world.bodies);
  return h;
}

inline RigidBodyBuilder dynamic_at(float x, float y) {
  RigidBodyBuilder b = RigidBodyBuilder::dynamic();
  b.position = Isometry::translation_of(x, y);
  return b;
}

inline RigidBodyBuilder fixed_at(float x, float y) {
  RigidBodyBuilder b = RigidBodyBuilder::fixed();
  b.position = Isometry::translation_of(x, y);
  return b;
}

// A fixed floor whose top face is the line y = 0.
inline RigidBodyHandle add_floor(pipeline::PhysicsWorld& world, float half_width = 20.0f) {
  return add_body(world, fixed_at(0.0f, -0.5f), ColliderBuilder::cuboid(half_width, 0.5f).value());
}

}  // namespace tavorn2d::testing
