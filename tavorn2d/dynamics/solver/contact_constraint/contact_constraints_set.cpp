// Solver phases over every contact constraint of an island. Every phase visits the kinds in the order
// two-body, generic two-body, one-body, generic one-body, each kind in list order; updates are
// independent of one another.
#include "tavorn2d/dynamics/solver/contact_constraint/contact_constraints_set.hpp"

namespace tavorn2d::dynamics::solver {

void ContactConstraintsSet::categorize(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                       std::span<quillet2d::ContactManifold* const> manifolds,
                                       std::span<const uint32_t> manifold_indices) {
  two_body.clear();
  one_body.clear();
  generic_two_body.clear();
  generic_one_body.clear();
  categorize_contacts(bodies, multibody_joints, manifolds, manifold_indices, one_body, two_body, generic_one_body,
                      generic_two_body);
}

void ContactConstraintsSet::update(const IntegrationParameters& params, float solved_time,
                                   std::span<const SolverBodyState> bodies, const MultibodyJointSet* multibodies,
                                   std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
                                   bool warm_start) {
  if (multibodies == nullptr && (!generic_two_body_constraints.empty() || !generic_one_body_constraints.empty())) {
    platform::fatal("internal error: generic contacts updated without their multibodies");
  }
  for (std::size_t i = 0; i < generic_two_body_constraints.size(); ++i) {
    generic_two_body_builders[i].update(params, solved_time, bodies, *multibodies, generic_two_body_constraints[i]);
  }
  // Softness and limits depend on the parameters only: one computation serves every constraint.
  const ContactSoftness soft =
      contact_softness(params.dt, params.contact_natural_frequency, params.contact_damping_ratio);
  SubstepLimits limits(params);
  update_rows(two_body_anchors, two_body_constraints, params, solved_time, soft, limits, bodies, velocities,
              warm_start);
  if (warm_start) {
    for (const GenericTwoBodyConstraint& c : generic_two_body_constraints) {
      c.warm_start(velocities, generic_velocities, generic_jacobians);
    }
  }
  update_rows(one_body_anchors, one_body_constraints, params, solved_time, soft, limits, bodies, velocities,
              warm_start);
  for (std::size_t i = 0; i < generic_one_body_constraints.size(); ++i) {
    generic_one_body_builders[i].update(params, solved_time, *multibodies, generic_one_body_constraints[i]);
  }
  if (warm_start) {
    for (const GenericOneBodyConstraint& c : generic_one_body_constraints) {
      c.warm_start(generic_velocities, generic_jacobians);
    }
  }
  bias_removed_ = false;
}

void ContactConstraintsSet::normal_pass(std::span<SolverVelocity> velocities, std::span<float> generic_velocities) {
  solve_normal_rows(two_body_constraints, velocities);
  for (GenericTwoBodyConstraint& c : generic_two_body_constraints) {
    c.solve(velocities, generic_velocities, generic_jacobians, true, false);
  }
  solve_normal_rows(one_body_constraints, velocities);
  for (GenericOneBodyConstraint& c : generic_one_body_constraints) {
    c.solve(generic_velocities, generic_jacobians, true, false);
  }
}

void ContactConstraintsSet::friction_pass(std::span<SolverVelocity> velocities, std::span<float> generic_velocities) {
  solve_tangent_rows(two_body_constraints, velocities);
  for (GenericTwoBodyConstraint& c : generic_two_body_constraints) {
    c.solve(velocities, generic_velocities, generic_jacobians, false, true);
  }
  solve_tangent_rows(one_body_constraints, velocities);
  for (GenericOneBodyConstraint& c : generic_one_body_constraints) {
    c.solve(generic_velocities, generic_jacobians, false, true);
  }
}

void ContactConstraintsSet::stabilization_pass(std::span<SolverVelocity> velocities,
                                               std::span<float> generic_velocities) {
  // No pass changes a target or a softness scale, so once the bias is gone it stays gone until the
  // next update: every later pass of the substep only solves. Each constraint's bias removal touches
  // that constraint alone, so removing it just before the constraint is solved gives the rows that
  // removing every bias first would.
  const bool remove_bias = !bias_removed_;
  bias_removed_ = true;
  solve_normal_rows(two_body_constraints, velocities, remove_bias);
  for (GenericTwoBodyConstraint& c : generic_two_body_constraints) {
    if (remove_bias) c.remove_bias();
    c.solve(velocities, generic_velocities, generic_jacobians, true, false);
  }
  solve_normal_rows(one_body_constraints, velocities, remove_bias);
  for (GenericOneBodyConstraint& c : generic_one_body_constraints) {
    if (remove_bias) c.remove_bias();
    c.solve(generic_velocities, generic_jacobians, true, false);
  }
}

void ContactConstraintsSet::write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const {
  for (const TwoBodyConstraint& c : two_body_constraints) c.write_back_impulses(manifolds);
  for (const GenericTwoBodyConstraint& c : generic_two_body_constraints) c.write_back_impulses(manifolds);
  for (const OneBodyConstraint& c : one_body_constraints) c.write_back_impulses(manifolds);
  for (const GenericOneBodyConstraint& c : generic_one_body_constraints) c.write_back_impulses(manifolds);
}

}  // namespace tavorn2d::dynamics::solver
