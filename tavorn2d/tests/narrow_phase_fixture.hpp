// A small world for the narrow-phase tests: bodies and colliders placed by hand, pairs added
// directly (no broad phase), and one collision pass run the way the step runs it.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"

namespace narrow_phase_test {

using namespace tavorn2d::dynamics;
using namespace tavorn2d::geometry;
using namespace tavorn2d::pipeline;
using quillet2d::Isometry;
using quillet2d::Point2;
using quillet2d::Vector2;

// What a handler was given: the event, and the colliders of the pair when one was passed.
struct Recorded {
  CollisionEvent event;
  std::optional<std::pair<ColliderHandle, ColliderHandle>> pair;
  bool operator==(const Recorded&) const = default;
};

class RecordingEvents final : public PhysicsEvents {
 public:
  void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                              const ContactPair* pair) override {
    Recorded r{event, std::nullopt};
    if (pair != nullptr) r.pair = std::pair{pair->collider1, pair->collider2};
    collisions.push_back(r);
  }
  void handle_contact_force_event(float dt, const RigidBodySet&, const ColliderSet&, const ContactPair& pair,
                                  float magnitude) override {
    forces.push_back(contact_force_event_of(dt, pair, magnitude));
  }
  std::vector<Recorded> collisions;
  std::vector<ContactForceEvent> forces;
};

// A rocket-like hull: wider at the bottom, 1 high.
inline ColliderBuilder hull() {
  const std::array<Point2, 4> points{Point2(-0.5f, -0.5f), Point2(0.5f, -0.5f), Point2(0.3f, 0.5f),
                                     Point2(-0.3f, 0.5f)};
  return *ColliderBuilder::convex_polyline(points);
}

struct Scene {
  RigidBodySet bodies;
  ColliderSet colliders;
  IslandManager islands;
  ImpulseJointSet impulse_joints;
  MultibodyJointSet multibody_joints;
  NarrowPhase narrow_phase;
  RecordingEvents recorder;
  PhysicsEvents* events = &recorder;
  DefaultPhysicsHooks default_hooks;
  const PhysicsHooks* hooks = &default_hooks;
  float prediction = 0.002f;
  float dt = 0.01f;

  RigidBodyHandle body(RigidBodyBuilder b, Vector2 at) {
    b.position = Isometry::translation_of(at.x, at.y);
    return bodies.insert(b.build());
  }
  ColliderHandle attach(const ColliderBuilder& c, RigidBodyHandle parent) {
    return colliders.insert_with_parent(c, parent, bodies);
  }
  // A collider on a new body of the given kind, with the body placed at `at`.
  ColliderHandle fixed(const ColliderBuilder& c, Vector2 at = {}) {
    return attach(c, body(RigidBodyBuilder::fixed(), at));
  }
  ColliderHandle dynamic(const ColliderBuilder& c, Vector2 at = {}) {
    return attach(c, body(RigidBodyBuilder::dynamic(), at));
  }
  RigidBodyHandle parent(ColliderHandle c) const { return colliders[c].parent->handle; }

  // Moves a collider by hand and marks it for the next pass.
  void move(ColliderHandle c, Vector2 to) {
    Collider& co = colliders[c];
    co.position.translation = to;
    if ((co.changes & ColliderChangeFlags::MODIFIED) == 0) colliders.modified_colliders().push_back(c);
    co.changes |= ColliderChangeFlags::MODIFIED | ColliderChangeFlags::POSE;
  }
  // Marks a collider changed without moving it, so its pairs are recomputed.
  void touch(ColliderHandle c) { move(c, colliders[c].position.translation); }

  // One collision pass: user changes, the new pairs, contacts, intersections, then the change bits
  // of the listed colliders cleared, as the step does.
  void pass(std::vector<NarrowPhase::ColliderPair> added = {}) {
    auto modified = std::exchange(colliders.modified_colliders(), {});
    auto removed = std::exchange(colliders.removed_colliders(), {});
    narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, *events);
    for (const auto& p : added) narrow_phase.add_pair(colliders, p);
    narrow_phase.compute_contacts(prediction, dt, bodies, colliders, impulse_joints, multibody_joints, modified, *hooks,
                                  *events);
    narrow_phase.compute_intersections(bodies, colliders, modified, *hooks, *events);
    for (ColliderHandle h : modified) {
      if (colliders.get(h) != nullptr) colliders[h].changes = 0;
    }
    for (RigidBodyHandle h : std::exchange(bodies.modified_bodies(), {})) {
      if (bodies.get(h) != nullptr) bodies[h].changes = 0;
    }
  }

  const ContactPair& pair(ColliderHandle a, ColliderHandle b) const {
    const ContactPair* p = narrow_phase.contact_pair(a, b);
    if (p == nullptr) platform::fatal("test: no contact pair");
    return *p;
  }
  std::size_t solver_contact_count(ColliderHandle a, ColliderHandle b) const {
    std::size_t n = 0;
    for (const auto& m : pair(a, b).manifolds) n += m.data.solver_contacts.size();
    return n;
  }
};

}  // namespace narrow_phase_test
