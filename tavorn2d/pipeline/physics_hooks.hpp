// The user's say in collision detection: whether a pair is computed at all, and a last look at the
// solver contacts of a manifold before the solver sees them. The narrow phase asks only for pairs
// where one of the two colliders carries the matching hook flag.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillet2d/math.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
}
namespace tavorn2d::geometry {
class ColliderSet;
}

namespace tavorn2d::pipeline {

using dynamics::RigidBodyHandle;
using geometry::ColliderHandle;
using quillet2d::ManifoldFlags;

// What a pair filter sees.
struct PairFilterInput {
  const dynamics::RigidBodySet& bodies;
  const geometry::ColliderSet& colliders;
  ColliderHandle collider1;
  ColliderHandle collider2;
  std::optional<RigidBodyHandle> body1;  // parent of collider1
  std::optional<RigidBodyHandle> body2;  // parent of collider2
};

// What the contact modification sees and may change.
struct ContactEditInput {
  const dynamics::RigidBodySet& bodies;
  const geometry::ColliderSet& colliders;
  ColliderHandle collider1;
  ColliderHandle collider2;
  std::optional<RigidBodyHandle> body1;
  std::optional<RigidBodyHandle> body2;
  const quillet2d::ContactManifold& manifold;
  std::vector<quillet2d::SolverContact>& solver_contacts;
  quillet2d::Vector2& normal;
  uint32_t& user_data;
};

// The default answers compute every pair with SOLVE, let every sensor pair intersect and change
// nothing.
class PhysicsHooks {
 public:
  virtual ~PhysicsHooks() = default;
  // None: the pair gets no contacts in this update.
  virtual std::optional<ManifoldFlags> accept_contact_pair(const PairFilterInput&) const {
    return ManifoldFlags::solve();
  }
  virtual bool accept_sensor_pair(const PairFilterInput&) const { return true; }
  virtual void edit_solver_contacts(ContactEditInput&) const {}

 protected:
  PhysicsHooks() = default;
  PhysicsHooks(const PhysicsHooks&) = default;
  PhysicsHooks& operator=(const PhysicsHooks&) = default;
};

// Hooks that override nothing.
class DefaultPhysicsHooks final : public PhysicsHooks {};

}  // namespace tavorn2d::pipeline
