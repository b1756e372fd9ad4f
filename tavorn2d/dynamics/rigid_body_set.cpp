// Inserting, marking and removing bodies; removal also takes the body off the island lists and
// detaches or removes its colliders and joints.
#include "tavorn2d/dynamics/rigid_body_set.hpp"

#include <utility>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace tavorn2d::dynamics {

namespace {

// Swap-removes the handle when it sits at position i, and repoints the body moved into its place.
void take_off_list(std::vector<RigidBodyHandle>& list, std::size_t i, RigidBodyHandle handle, RigidBodySet& bodies) {
  if (i >= list.size() || list[i] != handle) return;
  list[i] = list.back();
  list.pop_back();
  if (i < list.size()) {
    if (PhysicsBody* moved = bodies.get_mut_internal(list[i])) moved->active_set_index = i;
  }
}

}  // namespace

RigidBodyHandle RigidBodySet::insert(PhysicsBody body) {
  body.reset_links();
  body.changes = BodyChangeFlags::ALL;
  const RigidBodyHandle handle{arena_.insert(std::move(body))};
  modified_bodies_.push_back(handle);
  dynamic_count_stale_ = true;
  return handle;
}

PhysicsBody* RigidBodySet::get_mut(RigidBodyHandle handle) {
  PhysicsBody* body = arena_.get_mut(handle.index);
  dynamic_count_stale_ = true;
  if (body != nullptr && (body->changes & BodyChangeFlags::MODIFIED) == 0) {
    body->changes = BodyChangeFlags::MODIFIED;
    modified_bodies_.push_back(handle);
  }
  return body;
}

namespace {

std::size_t count_dynamic(const data::Arena<PhysicsBody>& arena) {
  std::size_t n = 0;
  for (const auto& [index, body] : arena) {
    if (body.is_dynamic()) n += 1;
  }
  return n;
}

}  // namespace

std::size_t RigidBodySet::dynamic_body_count() {
  if (dynamic_count_stale_) {
    dynamic_count_ = count_dynamic(arena_);
    dynamic_count_stale_ = false;
  }
#ifndef NDEBUG
  // A type switched without an access for change would leave the kept count behind.
  if (dynamic_count_ != count_dynamic(arena_)) platform::fatal("internal error: the dynamic body count is out of date");
#endif
  return dynamic_count_;
}

std::optional<PhysicsBody> RigidBodySet::remove(RigidBodyHandle handle, IslandManager& islands,
                                                geometry::ColliderSet& colliders, ImpulseJointSet& impulse_joints,
                                                MultibodyJointSet& multibody_joints, bool remove_attached_colliders) {
  std::optional<PhysicsBody> body = arena_.remove(handle.index);
  if (!body) return std::nullopt;
  dynamic_count_stale_ = true;

  const std::size_t i = body->active_set_index;
  take_off_list(islands.moving_kinematic_bodies, i, handle, *this);
  take_off_list(islands.awake_dynamic_bodies, i, handle, *this);

  // The body is out of the arena already, so neither call finds it to do body-side work.
  for (geometry::ColliderHandle collider : body->colliders()) {
    if (remove_attached_colliders) {
      colliders.remove(collider, islands, *this, false);
    } else {
      colliders.set_parent(collider, std::nullopt, *this);
    }
  }

  impulse_joints.remove_joints_attached_to_body(handle);
  multibody_joints.remove_joints_attached_to_rigid_body(handle);
  return body;
}

}  // namespace tavorn2d::dynamics
