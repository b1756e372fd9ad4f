// Applying the caller's changes at the start of a step. Membership tests on the active sets are one
// comparison at the body's stored index and removals are swap-removals, so each change costs
// constant time apart from the per-collider loops.
#include "tavorn2d/pipeline/user_changes.hpp"

#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/geometry/collider.hpp"

namespace tavorn2d::pipeline::user_changes {

using dynamics::BodyChangeFlags;
using dynamics::PhysicsBody;
using dynamics::RigidBodyType;
using geometry::Collider;
using geometry::ColliderChangeFlags;
using geometry::ColliderEnabledState;

namespace {

// Both active sets share the body's one stored index, and that index may be out of date. It counts
// only when the slot exists and holds this very handle, so a stale index reads as "not in this
// set".
bool holds_at(const std::vector<RigidBodyHandle>& set, RigidBodyHandle handle, std::size_t i) {
  return i < set.size() && set[i] == handle;
}

// Needs i to be in range, which the callers establish with holds_at. When i is the last slot the
// handle is copied onto itself and the pop alone removes it.
void swap_remove(std::vector<RigidBodyHandle>& set, std::size_t i) {
  set[i] = set.back();
  set.pop_back();
}

std::size_t append(std::vector<RigidBodyHandle>& set, RigidBodyHandle handle) {
  set.push_back(handle);
  return set.size() - 1;
}

// After a swap-removal at p, the body moved into p learns its new place; it must be alive.
void repair_position(dynamics::RigidBodySet& bodies, const std::vector<RigidBodyHandle>& set, std::size_t p) {
  // If p equals the new size, the removed entry was the last one and nothing moved into its place.
  if (p < set.size()) bodies[set[p]].active_set_index = p;
}

// Removal on disabling: a dead body moved into the gap is left alone.
void remove_from(dynamics::RigidBodySet& bodies, std::vector<RigidBodyHandle>& set, RigidBodyHandle handle,
                 std::size_t i) {
  if (!holds_at(set, handle, i)) return;
  swap_remove(set, i);
  if (i < set.size()) {
    if (PhysicsBody* moved = bodies.get_mut_internal(set[i])) moved->active_set_index = i;
  }
}

void mark_collider(Collider& collider, ColliderHandle handle, uint32_t bits,
                   std::vector<ColliderHandle>& modified_colliders) {
  // The bit is tested before it is set below, so a collider touched by several passes is listed
  // once while its reason bits still add up.
  if ((collider.changes & ColliderChangeFlags::MODIFIED) == 0) modified_colliders.push_back(handle);
  collider.changes |= ColliderChangeFlags::MODIFIED | bits;
}

// Work on the active sets left until the body's own index is stored. One value per body is enough:
// the repairs arise only for an enabled body, the removal only for a disabled one.
enum class Deferred { None, RepairKinematic, RepairDynamic, RemoveFromActiveSets };

}  // namespace

void apply_collider_changes(dynamics::RigidBodySet& bodies, geometry::ColliderSet& colliders,
                            const std::vector<ColliderHandle>& modified_colliders) {
  constexpr uint32_t mass_affecting = ColliderChangeFlags::MASS_PROPERTIES | ColliderChangeFlags::PARENT |
                                      ColliderChangeFlags::SHAPE | ColliderChangeFlags::ENABLED_STATE;
  for (ColliderHandle handle : modified_colliders) {
    if (!colliders.contains(handle)) continue;
    Collider& collider = colliders[handle];
    // The pose comes from the new parent's current pose, and the POSE bit records that the
    // collider moved along with the re-parenting.
    if ((collider.changes & ColliderChangeFlags::PARENT) != 0 && collider.parent) {
      const PhysicsBody& body = bodies[collider.parent->handle];
      collider.position = body.position * collider.parent->relative_pose;
      collider.changes |= ColliderChangeFlags::POSE;
    }
    if ((collider.changes & mass_affecting) != 0 && collider.parent) {
      const RigidBodyHandle parent = collider.parent->handle;
      PhysicsBody* body = bodies.get_mut_internal(parent);
      if (body == nullptr) continue;
      // Assigning instead of or-ing drops bits left on a body that is not on the modified list. A
      // body already listed keeps its bits and is not pushed twice, however many of its colliders
      // changed.
      if ((body->changes & BodyChangeFlags::MODIFIED) == 0) {
        body->changes = BodyChangeFlags::MODIFIED;
        bodies.modified_bodies().push_back(parent);
      }
      body->changes |= BodyChangeFlags::MASS_PROPERTIES;
    }
  }
}

void apply_body_changes(dynamics::IslandManager* islands, dynamics::RigidBodySet& bodies,
                        geometry::ColliderSet& colliders, dynamics::ImpulseJointSet& impulse_joints,
                        const std::vector<RigidBodyHandle>& modified_bodies,
                        std::vector<ColliderHandle>& modified_colliders) {
  for (RigidBodyHandle handle : modified_bodies) {
    PhysicsBody* body = bodies.get_mut_internal(handle);
    if (body == nullptr) continue;
    // Taken after apply_collider_changes has run, so a MASS_PROPERTIES bit set there is seen here
    // in the same step.
    const uint32_t flags = body->changes;
    // i0 remembers the slot the body may vacate, while i follows the body to its new slot. With
    // kinematic set [A, B, C], turning A dynamic leaves [C, B]: i0 stays 0, the place C must
    // learn, and i becomes A's position in the dynamic set if A is awake.
    const std::size_t i0 = body->active_set_index;
    std::size_t i = i0;
    Deferred deferred = Deferred::None;

    if (islands != nullptr && body->enabled) {
      auto& dynamic_set = islands->awake_dynamic_bodies;
      auto& kinematic_set = islands->moving_kinematic_bodies;
      const bool kinematic = dynamics::is_kinematic(body->body_type);
      if ((flags & BodyChangeFlags::BODY_TYPE) != 0) {
        if (body->body_type == RigidBodyType::Dynamic) {
          // Only the removal happens here; the append to the dynamic set is left to the sleep test
          // further down, which also reacts to BODY_TYPE.
          if (holds_at(kinematic_set, handle, i)) {
            swap_remove(kinematic_set, i);
            deferred = Deferred::RepairKinematic;
          }
        } else if (kinematic) {
          if (holds_at(dynamic_set, handle, i)) {
            swap_remove(dynamic_set, i);
            deferred = Deferred::RepairDynamic;
          }
          // Updating i at once makes the next test find the body in the kinematic set, so a type
          // change combined with a pose change does not append it twice.
          if (!holds_at(kinematic_set, handle, i)) i = append(kinematic_set, handle);
        }
      }
      if ((flags & (BodyChangeFlags::POSE | BodyChangeFlags::COLLIDER_LIST)) != 0 && kinematic &&
          !holds_at(kinematic_set, handle, i)) {
        i = append(kinematic_set, handle);
      }
      // A sleeping body is not appended. Its index then keeps the old value, which holds_at
      // rejects unless that slot really holds its handle.
      if ((flags & (BodyChangeFlags::SLEEP_STATE | BodyChangeFlags::BODY_TYPE)) != 0 && body->enabled &&
          !body->sleep.asleep && body->body_type == RigidBodyType::Dynamic && !holds_at(dynamic_set, handle, i)) {
        i = append(dynamic_set, handle);
      }
    }

    if ((flags & (BodyChangeFlags::POSE | BodyChangeFlags::COLLIDER_LIST)) != 0) {
      body->update_collider_positions(colliders, modified_colliders);
    }

    if ((flags & (BodyChangeFlags::BODY_TYPE | BodyChangeFlags::DOMINANCE)) != 0) {
      for (ColliderHandle ch : body->colliders()) {
        mark_collider(colliders[ch], ch, ColliderChangeFlags::PARENT_TYPE_OR_DOMINANCE, modified_colliders);
      }
    }

    if ((flags & BodyChangeFlags::ENABLED_STATE) != 0) {
      for (ColliderHandle ch : body->colliders()) {
        Collider& collider = colliders[ch];
        // Only states that followed the parent are switched back. A collider disabled in some
        // other way matches neither branch and keeps its state while the body is disabled and
        // enabled again.
        if (body->enabled && collider.enabled_state == ColliderEnabledState::DisabledByParent) {
          collider.enabled_state = ColliderEnabledState::Enabled;
        } else if (!body->enabled && collider.enabled_state == ColliderEnabledState::Enabled) {
          collider.enabled_state = ColliderEnabledState::DisabledByParent;
        }
        // Marked even when the state did not change, so each collider of the body carries the
        // ENABLED_STATE bit.
        mark_collider(collider, ch, ColliderChangeFlags::ENABLED_STATE, modified_colliders);
      }
      impulse_joints.propagate_body_enabled_state(handle, body->enabled);
      if (!body->enabled) deferred = Deferred::RemoveFromActiveSets;
    }

    if ((flags & (BodyChangeFlags::COLLIDER_LIST | BodyChangeFlags::MASS_PROPERTIES)) != 0) {
      body->recompute_mass_properties_from_colliders(colliders);
    }

    // Stored before the deferred work, which may write the index of whichever body was swapped
    // into the gap.
    body->active_set_index = i;

    if (islands == nullptr) continue;
    switch (deferred) {
      case Deferred::None:
        break;
      case Deferred::RepairKinematic:
        // The gap is at i0; by now i may be a position in the other set.
        repair_position(bodies, islands->moving_kinematic_bodies, i0);
        break;
      case Deferred::RepairDynamic:
        repair_position(bodies, islands->awake_dynamic_bodies, i0);
        break;
      case Deferred::RemoveFromActiveSets:
        // A disabled body skipped the membership block, so i is still its stored index. It may
        // belong to either set, and remove_from does nothing where the handle does not match.
        remove_from(bodies, islands->moving_kinematic_bodies, handle, i);
        remove_from(bodies, islands->awake_dynamic_bodies, handle, i);
        break;
    }
  }
}

}  // namespace tavorn2d::pipeline::user_changes
