// The substepped velocity solver of one island: external forces, constraint refresh, warm start,
// projected Gauss-Seidel passes with soft position correction, pose integration and bias-free
// stabilisation, then the write-back of velocities and next poses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_constraints_set.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraints_set.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

class VelocitySolver {
 public:
  // Indexed by the body's active_set_offset. Kept between steps so their storage is reused.
  std::vector<SolverBodyState> bodies;
  std::vector<SolverVelocity> velocities;
  std::vector<SolverVelocity> increments;  // velocity change the external force gives over one substep

  // params.dt is the substep length.
  void init_bodies(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                   const RigidBodySet& body_set);
  // Builds the island's contact constraints from its active manifolds, then its joint builders.
  void init_constraints(const RigidBodySet& body_set, const MultibodyJointSet& multibody_joints,
                        std::span<quillet2d::ContactManifold* const> manifolds,
                        std::span<const uint32_t> manifold_indices, ContactConstraintsSet& contacts,
                        const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices,
                        JointConstraintsSet& joints) const;
  // n substeps of params.dt each.
  void solve(const IntegrationParameters& params, std::size_t substeps, ContactConstraintsSet& contacts,
             JointConstraintsSet& joints);
  // params.dt is the whole step length.
  void write_back_bodies(const IntegrationParameters& params, std::size_t substeps, const IslandManager& islands,
                         std::size_t island, RigidBodySet& body_set) const;

  // Copies one body in at solver slot k.
  void init_body(std::size_t k, const PhysicsBody& body, float substep_dt);
  // Writes solver slot k back into the body.
  void write_back_body(std::size_t k, PhysicsBody& body, float dt, std::size_t substeps) const;
};

// What the pipeline keeps per island index from step to step.
struct IslandSolveState {
  ContactConstraintsSet contact_constraints;
  JointConstraintsSet joint_constraints;
  VelocitySolver velocity_solver;
};

// Exactly `island_count` states: extra ones dropped from the end, missing ones appended empty.
void resize_island_solve_states(std::vector<IslandSolveState>& states, std::size_t island_count);

// The island solve of one step, in order: bodies in, constraints, substeps, joint impulses out,
// contact impulses out, bodies out. params.dt is the whole step length.
void solve_island(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                  RigidBodySet& body_set, const MultibodyJointSet& multibody_joints,
                  std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices,
                  ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices, IslandSolveState& state);

}  // namespace tavorn2d::dynamics::solver
