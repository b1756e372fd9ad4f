// The substepped velocity solver of one island: external forces, constraint refresh, warm start,
// projected Gauss-Seidel passes with soft position correction, pose integration and bias-free
// stabilisation, then the write-back of velocities and next poses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/dmath/dmath.hpp"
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
  // The island's multibodies in joint space: each owns the slice from its solver_index on.
  std::vector<float> generic_velocities;
  std::vector<float> generic_increments;  // acceleration times the substep length
  // Whether each substep's integration refreshes the bodies' world_com. Only joint rows read it while
  // the substeps run (contact rows work from the poses), so an island without joints or multibodies
  // can leave it.
  bool refresh_world_com = true;
  // Per body, the factors damping scales the linear and the angular velocity by over one substep.
  struct DampingFactors {
    float linear = 1.0f;
    float angular = 1.0f;
  };
  std::vector<DampingFactors> damping_factors;
  // Per body, the damped angular velocity of the substep being integrated and the turn it gives.
  struct Turn {
    float angvel = 0.0f;
    platform::dmath::SinCos sin_cos{0.0f, 1.0f};
  };
  std::vector<Turn> turns;
  // The first link of each of the island's multibodies that the solver moves, in the order found.
  std::vector<std::pair<platform::Index, std::size_t>> multibody_roots;

  // params.dt is the substep length.
  void init_bodies(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                   const RigidBodySet& body_set);
  // After init_bodies: gives each multibody of the island its slice of the generic vectors, its
  // dynamics and acceleration for params.dt, and takes its links out of the plain body slots.
  void init_multibodies(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                        RigidBodySet& body_set, MultibodyJointSet& multibody_joints);
  // Builds the island's contact constraints from its active manifolds, then its joint builders.
  void init_constraints(const RigidBodySet& body_set, const MultibodyJointSet& multibody_joints,
                        std::span<quillet2d::ContactManifold* const> manifolds,
                        std::span<const uint32_t> manifold_indices, ContactConstraintsSet& contacts,
                        const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices,
                        JointConstraintsSet& joints, std::span<const RigidBodyHandle> island_bodies = {}) const;
  // n substeps of params.dt each. The multibody set and body set are needed only when the island
  // has multibodies (their joints are integrated and their link poses refreshed every substep).
  void solve(const IntegrationParameters& params, std::size_t substeps, ContactConstraintsSet& contacts,
             JointConstraintsSet& joints, RigidBodySet* body_set = nullptr,
             MultibodyJointSet* multibody_joints = nullptr);
  // params.dt is the whole step length. A multibody takes its joint velocities back; its links are
  // not plain bodies and are skipped.
  void write_back_bodies(const IntegrationParameters& params, std::size_t substeps, const IslandManager& islands,
                         std::size_t island, RigidBodySet& body_set,
                         MultibodyJointSet* multibody_joints = nullptr) const;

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
                  RigidBodySet& body_set, MultibodyJointSet& multibody_joints,
                  std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices,
                  ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices, IslandSolveState& state);

}  // namespace tavorn2d::dynamics::solver
