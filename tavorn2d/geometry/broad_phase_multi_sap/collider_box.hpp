// The box the broad phase keeps for a collider: its shape's box loosened by the contact skin and half
// the prediction distance, grown to cover a predicted pose when its body asks for motion prediction.
#pragma once

#include "quillet2d/bounding_volume/aabb.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

// Stops with "The loosening margin must be positive." on a negative margin.
quillet2d::Aabb collider_box(float dt, float prediction_distance, const Collider& collider,
                             const dynamics::RigidBodySet& bodies);

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
