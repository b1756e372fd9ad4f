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
#include "tavorn2d/dynamics/solver/joint_constraint/joint_generic_constraint_builder.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

class JointConstraintsSet {
 public:
  // Joint-graph edge indices per kind, in island order. Joints that move a multibody link go to the
  // generic kinds.
  std::vector<uint32_t> two_body;
  std::vector<uint32_t> one_body;
  std::vector<uint32_t> generic_two_body;
  std::vector<uint32_t> generic_one_body;

  std::vector<JointTwoBodyConstraintBuilder> two_body_builders;
  std::vector<JointOneBodyConstraintBuilder> one_body_builders;
  std::vector<JointTwoBodyConstraint> two_body_constraints;
  std::vector<JointOneBodyConstraint> one_body_constraints;
  // The generic kinds, with the island's generic Jacobian buffer; the one-body builders also hold
  // the limits and motors of the island's links' own joints.
  std::vector<float> generic_jacobians;
  std::vector<JointGenericTwoBodyConstraintBuilder> generic_two_body_builders;
  std::vector<JointGenericOneBodyConstraintBuilder> generic_one_body_builders;
  std::vector<JointGenericTwoBodyConstraint> generic_two_body_constraints;
  std::vector<JointGenericOneBodyConstraint> generic_one_body_constraints;

  // Rebuilds the builders for one island and sizes the row lists to exactly the rows they reserve.
  // `island_bodies` are the island's bodies in order, for the links' own limits and motors.
  void init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
            const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices,
            std::span<const RigidBodyHandle> island_bodies = {});
  // Rewrites every row from the bodies' current solver poses (params.dt is the substep); the generic
  // rows read their link poses from `multibody_joints`, which they need only when there are any.
  // Between one init() and the next, the bodies' inverse masses must stay as the first update saw them
  // (the solver's do within a step).
  void update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
              const MultibodyJointSet* multibody_joints = nullptr);
  // One Gauss-Seidel pass over every row.
  void solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities = {});
  // Sets every row's target to its bias-free value, then solves.
  void solve_wo_bias(std::span<SolverVelocity> velocities, std::span<float> generic_velocities = {});
  // Stores each row's impulse into its joint, overwriting what was there.
  void write_back_impulses(ImpulseJointSet& impulse_joints) const;
  // No builder and no row of any kind: every phase would leave the velocities and the rows as they are.
  bool empty() const {
    return two_body_builders.empty() && one_body_builders.empty() && generic_two_body_builders.empty() &&
           generic_one_body_builders.empty() && two_body_constraints.empty() && one_body_constraints.empty() &&
           generic_two_body_constraints.empty() && generic_one_body_constraints.empty();
  }

 private:
  // Per two-body builder with rows, in builder order: where its rows lie and which bodies they act on,
  // checked when the set is made so that the passes go straight to the rows.
  struct RowGroup {
    std::size_t start = 0;
    std::size_t count = 0;
    std::size_t body1 = 0;
    std::size_t body2 = 0;
  };
  std::vector<RowGroup> two_body_groups_;
  std::size_t group_body_limit_ = 0;  // one past the largest body index of the groups
  // Set once the rows' targets are bias-free; cleared when the rows are made again.
  bool bias_removed_ = false;
  // Set once an update since init() has written the two-body rows whole, with the softness it used:
  // the bodies' inverse masses do not change until the next init().
  bool rows_written_ = false;
  uint32_t written_cfm_coeff_ = 0;
};

}  // namespace tavorn2d::dynamics::solver
