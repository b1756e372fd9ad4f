// Copying a world's parts out and putting them back.
#include "tavorn2d/pipeline/physics_world.hpp"

#include <utility>

namespace tavorn2d::pipeline {

WorldParts PhysicsWorld::copy_parts() const {
  return WorldParts{query_pipeline, islands,          broad_phase, narrow_phase,           bodies, colliders,
                    impulse_joints, multibody_joints, ccd_solver,  integration_parameters, gravity};
}

void PhysicsWorld::restore_parts(WorldParts parts) {
  // The scratch lists may point into the parts being replaced.
  pipeline = PhysicsPipeline();
  query_pipeline = std::move(parts.query_pipeline);
  islands = std::move(parts.islands);
  broad_phase = std::move(parts.broad_phase);
  narrow_phase = std::move(parts.narrow_phase);
  bodies = std::move(parts.bodies);
  colliders = std::move(parts.colliders);
  impulse_joints = std::move(parts.impulse_joints);
  multibody_joints = std::move(parts.multibody_joints);
  ccd_solver = std::move(parts.ccd_solver);
  integration_parameters = parts.integration_parameters;
  gravity = parts.gravity;
}

}  // namespace tavorn2d::pipeline
