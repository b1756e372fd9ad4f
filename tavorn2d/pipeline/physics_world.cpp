// Copying a world's parts out, putting them back, and stepping them.
#include "tavorn2d/pipeline/physics_world.hpp"

#include <utility>

namespace tavorn2d::pipeline {

WorldParts PhysicsWorld::copy_parts() const { return static_cast<const WorldParts&>(*this); }

void PhysicsWorld::restore_parts(WorldParts parts) {
  // The scratch lists may point into the parts being replaced.
  pipeline = PhysicsPipeline();
  static_cast<WorldParts&>(*this) = std::move(parts);
}

void PhysicsWorld::step(const PhysicsHooks& hooks, PhysicsEvents& events, bool update_query_pipeline) {
  pipeline.step(gravity, integration_parameters, islands, broad_phase, narrow_phase, bodies, colliders,
                impulse_joints, multibody_joints, ccd_solver, update_query_pipeline ? &query_pipeline : nullptr, hooks,
                events);
}

}  // namespace tavorn2d::pipeline
