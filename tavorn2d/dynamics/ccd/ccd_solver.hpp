// Continuous collision detection as far as the engine has it: the per-substep test that finds bodies
// moving far compared with their thinnest shape, and the scene query structure the impact searches
// will rebuild. The searches themselves are not built, so a body cannot ask for them: the body set
// refuses such a body, and the step stops if one still turns up fast.
#pragma once

#include <span>

#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace tavorn2d::dynamics::ccd {

inline constexpr const char* CCD_UNAVAILABLE =
    "Continuous collision detection is not available yet: build the body with ccd_enabled false.";

class CcdSolver {
 public:
  // Marks each listed body that asks for continuous collision detection as active or not, by how far
  // it moves over dt (with its forces acting on its mean velocity when `include_forces`); bodies that
  // do not ask keep their flag. Answers whether any body was marked.
  bool mark_fast_bodies(float dt, std::span<const RigidBodyHandle> active_bodies, RigidBodySet& bodies,
                        bool include_forces) const;

  const pipeline::QueryPipeline& query_pipeline() const { return query_pipeline_; }

 private:
  pipeline::QueryPipeline query_pipeline_;
};

}  // namespace tavorn2d::dynamics::ccd
