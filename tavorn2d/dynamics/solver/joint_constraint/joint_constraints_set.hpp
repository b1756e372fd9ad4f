// The joint constraints of one island: the island's joints sorted by kind, their builders, and the
// rows the builders rewrite every substep, driven through the solver's phases in one fixed order
// (two-body, generic two-body, one-body, generic one-body). Kept from step to step so its lists keep
// their storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

class JointConstraintsSet {
 public:
  // Joint-graph edge indices per kind, in island order. Joints on multibody links go to the generic
  // kinds, which have no rows here: no operation builds a multibody, so those lists stay empty.
  std::vector<uint32_t> two_body;
  std::vector<uint32_t> one_body;
  std::vector<uint32_t> generic_two_body;
  std::vector<uint32_t> generic_one_body;

  std::vector<JointTwoBodyConstraintBuilder> two_body_builders;
  std::vector<JointOneBodyConstraintBuilder> one_body_builders;
  std::vector<JointTwoBodyConstraint> two_body_constraints;
  std::vector<JointOneBodyConstraint> one_body_constraints;

  // Rebuilds the builders for one island and sizes the row lists to exactly the rows they reserve.
  void init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
            const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices);
  // Rewrites every row from the bodies' current solver poses (params.dt is the substep).
  void update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies);
  // One Gauss-Seidel pass over every row.
  void solve(std::span<SolverVelocity> velocities);
  // Sets every row's target to its bias-free value, then solves.
  void solve_wo_bias(std::span<SolverVelocity> velocities);
  // Stores each row's impulse into its joint, overwriting what was there.
  void write_back_impulses(ImpulseJointSet& impulse_joints) const;
};

}  // namespace tavorn2d::dynamics::solver
