// One physics step over a world's parts: the caller's edits, collision detection on the poses the
// caller left, islands, the island solves, contact-force events, the move to the new poses and
// collision detection on those, so that pairs and events read afterwards describe the world as it
// now stands. The pipeline itself holds only counters and storage reused from step to step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillet2d/math.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/ccd/ccd_solver.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/velocity_solver.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_pair_event.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace tavorn2d::pipeline {

// The step reads no clock, so the only statistic is the number of substeps run.
struct PhysicsCounters {
  std::size_t substeps = 0;
  constexpr bool operator==(const PhysicsCounters&) const = default;
};

class PhysicsPipeline {
 public:
  // When set, every step starts its counters from zero; otherwise they add up over steps.
  bool counters_enabled = true;
  PhysicsCounters counters;

  // Indices in the contact graph of the pairs that reached the solver in the running substep.
  std::vector<uint32_t> out_contact_pairs;
  // The running substep's active manifolds (pointing into the contact graph) and, per island, the
  // positions of its manifolds and joints.
  std::vector<quillet2d::ContactManifold*> manifolds;
  std::vector<std::vector<uint32_t>> island_manifolds;
  std::vector<std::vector<uint32_t>> island_joints;
  std::vector<geometry::broad_phase_multi_sap::BroadPhasePairEvent> broad_phase_events;
  std::vector<dynamics::solver::IslandSolveState> solvers;

  PhysicsPipeline() = default;

  // Advances the world by integration_parameters.dt. `query_pipeline` may be null: the scene query
  // structure is then left as it is.
  void step(quillet2d::Vector2 gravity, const dynamics::IntegrationParameters& integration_parameters,
            dynamics::IslandManager& islands, geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
            geometry::NarrowPhase& narrow_phase, dynamics::RigidBodySet& bodies, geometry::ColliderSet& colliders,
            dynamics::ImpulseJointSet& impulse_joints, dynamics::MultibodyJointSet& multibody_joints,
            dynamics::ccd::CcdSolver& ccd_solver, QueryPipeline* query_pipeline, const PhysicsHooks& hooks,
            PhysicsEvents& events);

 private:
  // Collision detection over `modified` (and `removed`): broad phase, the caller's changes to the
  // pair graphs when `with_user_changes`, the broad phase's pair changes, contacts and intersections.
  void detect_collisions(float dt, float prediction, geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
                         geometry::NarrowPhase& narrow_phase, dynamics::IslandManager& islands,
                         dynamics::RigidBodySet& bodies, geometry::ColliderSet& colliders,
                         const dynamics::ImpulseJointSet& impulse_joints,
                         const dynamics::MultibodyJointSet& multibody_joints,
                         const std::vector<geometry::ColliderHandle>& modified,
                         const std::vector<geometry::ColliderHandle>& removed, bool with_user_changes,
                         const PhysicsHooks& hooks, PhysicsEvents& events);
  // Solves, moves and re-detects for one substep of length s.
  void run_substep(float s, bool last, quillet2d::Vector2 gravity, const dynamics::IntegrationParameters& params,
                   dynamics::IslandManager& islands, geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
                   geometry::NarrowPhase& narrow_phase, dynamics::RigidBodySet& bodies,
                   geometry::ColliderSet& colliders, dynamics::ImpulseJointSet& impulse_joints,
                   dynamics::MultibodyJointSet& multibody_joints, dynamics::ccd::CcdSolver& ccd_solver,
                   QueryPipeline* query_pipeline, const PhysicsHooks& hooks, PhysicsEvents& events);

  // The caller's change lists while the step works on them; their storage goes back to the sets.
  std::vector<geometry::ColliderHandle> modified_colliders_;
  std::vector<geometry::ColliderHandle> removed_colliders_;
  std::vector<dynamics::RigidBodyHandle> modified_bodies_;
  std::vector<geometry::ColliderHandle> no_colliders_;
};

}  // namespace tavorn2d::pipeline
