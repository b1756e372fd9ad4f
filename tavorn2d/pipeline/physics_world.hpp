// A whole physics world kept side by side as the step wants it, and its copy: every part but the
// pipeline's scratch storage, as an independent value that can be put back later. Shapes and query
// dispatchers are immutable and stay shared between a world and its copies.
#pragma once

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/ccd/ccd_solver.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"
#include "tavorn2d/pipeline/physics_pipeline.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace tavorn2d::pipeline {

// Every world part the step's results depend on, in the world's member order.
struct WorldParts {
  // Kept up to date only by a caller that passes it to the step.
  QueryPipeline query_pipeline;
  dynamics::IslandManager islands;
  geometry::broad_phase_multi_sap::BroadPhaseMultiSap broad_phase;
  geometry::NarrowPhase narrow_phase;
  dynamics::RigidBodySet bodies;
  geometry::ColliderSet colliders;
  dynamics::ImpulseJointSet impulse_joints;
  dynamics::MultibodyJointSet multibody_joints;
  dynamics::ccd::CcdSolver ccd_solver;
  dynamics::IntegrationParameters integration_parameters;
  quillet2d::Vector2 gravity;
};

// A new world has every part empty; the caller sets the parameters and gravity. The world is its parts
// plus the pipeline, so the copy, the restore and the step all read the one set of members in
// WorldParts (callers still write world.bodies and the like).
struct PhysicsWorld : WorldParts {
  PhysicsPipeline pipeline;

  // An independent copy of everything but the pipeline: stepping either side leaves the other as it
  // was. (Also known as copy_state.)
  WorldParts copy_parts() const;
  // Puts `parts` in place of the world's parts and starts the pipeline afresh. A copy to be restored
  // more than once is copied again for each restore. (Also known as restore_state.)
  void restore_parts(WorldParts parts);

  // One step of the world's own parts; with `update_query_pipeline` the world's scene query structure
  // is kept up to date as well.
  void step(const PhysicsHooks& hooks, PhysicsEvents& events, bool update_query_pipeline = false);
};

}  // namespace tavorn2d::pipeline
