// The one operation the physics step needs from a broad phase.
#pragma once

#include <span>
#include <vector>

#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_pair_event.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
}
namespace tavorn2d::geometry {
class ColliderSet;
}

namespace tavorn2d::geometry::broad_phase_multi_sap {

class BroadPhase {
 public:
  virtual ~BroadPhase() = default;
  // Brings the proxies of the listed colliders up to date and appends the pair changes to
  // `out_events`; writes each collider's `proxy_index`.
  virtual void update(float dt, float prediction_distance, ColliderSet& colliders, const dynamics::RigidBodySet& bodies,
                      std::span<const ColliderHandle> modified_colliders,
                      std::span<const ColliderHandle> removed_colliders,
                      std::vector<BroadPhasePairEvent>& out_events) = 0;

 protected:
  BroadPhase() = default;
  BroadPhase(const BroadPhase&) = default;
  BroadPhase(BroadPhase&&) = default;
  BroadPhase& operator=(const BroadPhase&) = default;
  BroadPhase& operator=(BroadPhase&&) = default;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
