// Every collider of a world in one generational arena, with the lists of colliders inserted,
// changed and removed since the last step.
#pragma once

#include <optional>
#include <vector>

#include "tavorn2d/data/arena.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/geometry/collider.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
struct IslandManager;
}  // namespace tavorn2d::dynamics

namespace tavorn2d::geometry {

class ColliderSet {
 public:
  ColliderSet() : arena_(data::Arena<Collider>::with_capacity(4)) {}

  // A collider without a body: it keeps its pose for good.
  ColliderHandle insert(Collider collider);
  // Attaches the collider to the body; a parent handle that names no body stops the program.
  ColliderHandle insert_with_parent(Collider collider, dynamics::RigidBodyHandle parent, dynamics::RigidBodySet& bodies);
  ColliderHandle insert_with_parent(const ColliderBuilder& builder, dynamics::RigidBodyHandle parent,
                                    dynamics::RigidBodySet& bodies) {
    return insert_with_parent(builder.build(), parent, bodies);
  }
  // Detaches the collider from its body (which the next step re-weighs) and records the removal.
  std::optional<Collider> remove(ColliderHandle handle, dynamics::IslandManager& islands, dynamics::RigidBodySet& bodies,
                                 bool wake_up);
  void set_parent(ColliderHandle handle, std::optional<dynamics::RigidBodyHandle> new_parent,
                  dynamics::RigidBodySet& bodies);

  const Collider* get(ColliderHandle handle) const { return arena_.get(handle.index); }
  // For the engine's own bookkeeping, which must not count as a caller's change.
  Collider* get_mut_internal(ColliderHandle handle) { return arena_.get_mut(handle.index); }
  bool contains(ColliderHandle handle) const { return arena_.contains(handle.index); }
  // Strict lookup for handles the engine keeps: a stale one stops with "No element at index".
  const Collider& operator[](ColliderHandle handle) const { return arena_[handle.index]; }
  Collider& operator[](ColliderHandle handle) { return arena_[handle.index]; }

  std::size_t len() const { return arena_.len(); }
  const data::Arena<Collider>& arena() const { return arena_; }

  std::vector<ColliderHandle>& modified_colliders() { return modified_colliders_; }
  const std::vector<ColliderHandle>& modified_colliders() const { return modified_colliders_; }
  std::vector<ColliderHandle>& removed_colliders() { return removed_colliders_; }
  const std::vector<ColliderHandle>& removed_colliders() const { return removed_colliders_; }

 private:
  data::Arena<Collider> arena_;
  std::vector<ColliderHandle> modified_colliders_;
  std::vector<ColliderHandle> removed_colliders_;
};

}  // namespace tavorn2d::geometry
