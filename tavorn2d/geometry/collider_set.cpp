// Inserting, attaching, detaching and removing colliders, keeping both sides of the body link and
// the change lists right.
#include "tavorn2d/geometry/collider_set.hpp"

#include <algorithm>
#include <utility>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::geometry {

using dynamics::BodyChangeFlags;
using dynamics::PhysicsBody;
using dynamics::RigidBodyHandle;

namespace {

// Takes the collider out of the body's list (first match, last entry into the gap).
void detach_from(PhysicsBody& body, ColliderHandle handle) {
  auto& list = body.attached_colliders;
  auto it = std::find(list.begin(), list.end(), handle);
  // A handle not in the list leaves the body's change flags alone.
  if (it == list.end()) return;
  body.changes |= BodyChangeFlags::COLLIDER_LIST;
  *it = list.back();
  // The order of the list is not kept: removing b from [a, b, c, d] leaves [a, d, c].
  list.pop_back();
}

}  // namespace

// Resets the bookkeeping a collider may carry from an earlier stay in a set, such as its proxy
// index and parent. ALL includes MODIFIED, which matches the push onto the modified list below.
ColliderHandle ColliderSet::insert(Collider collider) {
  collider.changes = ColliderChangeFlags::ALL;
  collider.proxy_index = quillet2d::NO_INDEX;
  collider.parent = std::nullopt;
  const ColliderHandle handle{arena_.insert(std::move(collider))};
  modified_colliders_.push_back(handle);
  return handle;
}

ColliderHandle ColliderSet::insert_with_parent(Collider collider, RigidBodyHandle parent,
                                               dynamics::RigidBodySet& bodies) {
  collider.changes = ColliderChangeFlags::ALL;
  collider.proxy_index = quillet2d::NO_INDEX;
  // A collider that already has a parent record, such as one returned by remove, keeps its
  // relative pose and changes only the body. Otherwise its position is taken as the pose in the
  // body frame.
  if (collider.parent) {
    collider.parent->handle = parent;
  } else {
    collider.parent = ColliderParent{collider.position, parent};
  }
  // Looked up before the arena insertion, so a missing body stops the program before the set has
  // changed.
  PhysicsBody* body = bodies.get_mut(parent);
  if (body == nullptr) platform::fatal("Parent rigid body not found.");

  const ColliderHandle handle{arena_.insert(std::move(collider))};
  modified_colliders_.push_back(handle);
  // The argument has been moved from, so the body is given the values of the stored collider.
  Collider& stored = arena_[handle.index];
  body->add_collider_internal(handle, *stored.parent, stored.position, stored.shape, stored.mass);
  return handle;
}

std::optional<Collider> ColliderSet::remove(ColliderHandle handle, dynamics::IslandManager& islands,
                                            dynamics::RigidBodySet& bodies, bool wake_up) {
  std::optional<Collider> collider = arena_.remove(handle.index);
  if (!collider) return std::nullopt;

  // The returned collider keeps its parent record even after the body has dropped it from its
  // list. If the body is already gone, only the removal is recorded.
  if (collider->parent) {
    const RigidBodyHandle parent = collider->parent->handle;
    if (PhysicsBody* body = bodies.get_mut(parent)) {
      detach_from(*body, handle);
      // Its mass is left as it is: the next step recomputes it from the collider list.
      if (wake_up) islands.wake_body(bodies, parent, true);
    }
  }
  removed_colliders_.push_back(handle);
  return collider;
}

void ColliderSet::set_parent(ColliderHandle handle, std::optional<RigidBodyHandle> new_parent,
                             dynamics::RigidBodySet& bodies) {
  Collider* collider = arena_.get_mut(handle.index);
  if (collider == nullptr) return;
  // MODIFIED means the handle is already listed, so testing it first keeps several calls within
  // one step from listing it twice.
  if ((collider->changes & ColliderChangeFlags::MODIFIED) == 0) {
    collider->changes = ColliderChangeFlags::MODIFIED;
    modified_colliders_.push_back(handle);
  }

  if (collider->parent) {
    // Naming the current parent again must not reach add_collider_internal, since the handle was
    // not detached from that body's list.
    if (new_parent && *new_parent == collider->parent->handle) return;
    collider->changes |= ColliderChangeFlags::PARENT;
    if (PhysicsBody* old_body = bodies.get_mut(collider->parent->handle)) detach_from(*old_body, handle);
    if (!new_parent) {
      // Discards the relative pose too, while position stays as it was.
      collider->parent = std::nullopt;
      return;
    }
  } else {
    if (!new_parent) return;
    collider->changes |= ColliderChangeFlags::PARENT;
    // A collider without a parent is attached at the body's own frame; its former position is not
    // converted into a relative pose.
    collider->parent = ColliderParent{Isometry::identity(), *new_parent};
  }

  // Only the handle changes, so a collider moved from one body to another keeps its relative pose.
  collider->parent->handle = *new_parent;
  if (PhysicsBody* body = bodies.get_mut(*new_parent)) {
    body->add_collider_internal(handle, *collider->parent, collider->position, collider->shape, collider->mass);
  }
}

}  // namespace tavorn2d::geometry
