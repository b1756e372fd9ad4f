// Every rigid body of a world in one generational arena, with the list of bodies the caller
// changed since the last step. There is no list of removed bodies: removal cleans up the islands,
// the colliders and the joints at once.
#pragma once

#include <optional>
#include <vector>

#include "tavorn2d/data/arena.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::geometry {
class ColliderSet;
}

namespace tavorn2d::dynamics {

struct IslandManager;
class ImpulseJointSet;
class MultibodyJointSet;

class RigidBodySet {
 public:
  RigidBodySet() : arena_(data::Arena<PhysicsBody>::with_capacity(4)) {}

  // A body asking for continuous collision detection stops the program: the engine has none yet.
  RigidBodyHandle insert(PhysicsBody body);
  const PhysicsBody* get(RigidBodyHandle handle) const { return arena_.get(handle.index); }
  // For change: the first call between two steps puts the body on the modified list.
  PhysicsBody* get_mut(RigidBodyHandle handle);
  // For the engine's own bookkeeping, which must not count as a caller's change.
  PhysicsBody* get_mut_internal(RigidBodyHandle handle) { return arena_.get_mut(handle.index); }
  bool contains(RigidBodyHandle handle) const { return arena_.contains(handle.index); }
  // Strict lookup for handles the engine keeps: a stale one stops with "No element at index".
  const PhysicsBody& operator[](RigidBodyHandle handle) const { return arena_[handle.index]; }
  PhysicsBody& operator[](RigidBodyHandle handle) { return arena_[handle.index]; }

  std::optional<PhysicsBody> remove(RigidBodyHandle handle, IslandManager& islands, geometry::ColliderSet& colliders,
                                    ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                                    bool remove_attached_colliders);

  std::size_t len() const { return arena_.len(); }
  // Dynamic bodies in the set, enabled or not, asleep or not. Counted again after an insertion, a
  // removal, or a caller's access for change (which may switch a body's type).
  std::size_t dynamic_body_count();
  const data::Arena<PhysicsBody>& arena() const { return arena_; }
  std::vector<RigidBodyHandle>& modified_bodies() { return modified_bodies_; }
  const std::vector<RigidBodyHandle>& modified_bodies() const { return modified_bodies_; }

 private:
  data::Arena<PhysicsBody> arena_;
  std::vector<RigidBodyHandle> modified_bodies_;
  std::size_t dynamic_count_ = 0;
  bool dynamic_count_stale_ = false;
};

}  // namespace tavorn2d::dynamics
