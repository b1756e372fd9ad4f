// The passes that turn the caller's edits between two steps (the change flags and the sets' modified
// lists) into their consequences at the start of the next step: collider poses, membership of the
// island manager's active sets, enabled states of colliders and joints, and mass properties.
#pragma once

#include <vector>

#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace tavorn2d::pipeline::user_changes {

using dynamics::RigidBodyHandle;
using geometry::ColliderHandle;

// Places re-parented colliders and marks the bodies whose mass their change affects. Runs before
// apply_body_changes, which then sees those bodies on the body set's modified list.
void apply_collider_changes(dynamics::RigidBodySet& bodies, geometry::ColliderSet& colliders,
                            const std::vector<ColliderHandle>& modified_colliders);

// Applies each listed body's change flags. Colliders the pass touches are appended to
// `modified_colliders` (once: only when their MODIFIED bit is clear). Without an island manager the
// active sets are left alone.
void apply_body_changes(dynamics::IslandManager* islands, dynamics::RigidBodySet& bodies,
                        geometry::ColliderSet& colliders, dynamics::ImpulseJointSet& impulse_joints,
                        const std::vector<RigidBodyHandle>& modified_bodies,
                        std::vector<ColliderHandle>& modified_colliders);

}  // namespace tavorn2d::pipeline::user_changes
