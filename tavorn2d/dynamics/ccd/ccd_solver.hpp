// Continuous collision detection: keeps fast dynamic bodies from passing through other colliders
// within one step. Bodies that ask for it (ccd_enabled) and move far compared with their thinnest
// shape are marked CCD-active; the step can shorten a substep to the earliest predicted impact, and
// after the velocity solve every impact on the way to the next poses is found earliest first and each
// affected body's next pose is pulled back to its time of impact. A sensor crossed entirely within a
// step gets a started and a stopped event.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavorn2d/dynamics/ccd/toi_entry.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace tavorn2d::dynamics::ccd {

// Bodies stopped at an impact, with the time they stop at, in the order they were stopped.
class FrozenBodies {
 public:
  // False (and no change) when the body is already there.
  bool insert(RigidBodyHandle body, float time);
  std::optional<float> time_of(RigidBodyHandle body) const;
  const std::vector<std::pair<RigidBodyHandle, float>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<RigidBodyHandle, float>> entries_;
  std::map<RigidBodyHandle, std::size_t> index_;
};

class CcdSolver {
 public:
  // Marks each listed body that asks for continuous collision detection as active or not, by how far
  // it moves over dt (with its forces acting on its mean velocity when `include_forces`); bodies that
  // do not ask keep their flag. Answers whether any body was marked.
  bool mark_fast_bodies(float dt, std::span<const RigidBodyHandle> active_bodies, RigidBodySet& bodies,
                        bool include_forces) const;

  // The earliest impact within dt of a CCD-active body moving towards its force-predicted pose, when
  // earlier than dt.
  std::optional<float> earliest_impact_time(float dt, std::span<const RigidBodyHandle> active_bodies,
                                            const RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                                            const geometry::NarrowPhase& narrow_phase);

  // Every impact on the way of the CCD-active bodies to their next poses, earliest first; each body
  // freezes at its first real impact. Sensor crossings are reported to `events` as they are found.
  // None when nothing is hit.
  std::optional<FrozenBodies> predict_impacts(float dt, std::span<const RigidBodyHandle> active_bodies,
                                              const RigidBodySet& bodies, const geometry::ColliderSet& colliders,
                                              const geometry::NarrowPhase& narrow_phase,
                                              pipeline::PhysicsEvents& events);

  // Pulls each frozen body's next pose back to its impact (but never below a small fraction of the
  // step, so that a body resting on a wall still moves along it).
  static void clamp_to_impacts(float dt, RigidBodySet& bodies, const std::optional<FrozenBodies>& impacts);

  const pipeline::QueryPipeline& query_pipeline() const { return query_pipeline_; }

 private:
  pipeline::QueryPipeline query_pipeline_;
};

}  // namespace tavorn2d::dynamics::ccd
