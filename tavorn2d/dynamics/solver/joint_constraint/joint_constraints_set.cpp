// Setting up, updating, solving and writing back an island's joint rows.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraints_set.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/categorization.hpp"

namespace tavorn2d::dynamics::solver {

void JointConstraintsSet::init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                               const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices) {
  two_body.clear();
  one_body.clear();
  generic_two_body.clear();
  generic_one_body.clear();
  two_body_builders.clear();
  one_body_builders.clear();
  two_body_constraints.clear();
  one_body_constraints.clear();

  const auto& edges = impulse_joints.joint_graph().graph().edges();
  categorize_joints(bodies, multibody_joints, edges, joint_indices, one_body, two_body, generic_one_body,
                    generic_two_body);
  if (!generic_two_body.empty() || !generic_one_body.empty()) {
    platform::fatal("internal error: a joint on a multibody link reached the impulse-joint solver");
  }

  std::size_t rows = 0;
  for (uint32_t j : two_body) {
    two_body_builders.push_back(JointTwoBodyConstraintBuilder::make(edges[j].payload, bodies, j, rows));
  }
  two_body_constraints.resize(rows);
  rows = 0;
  for (uint32_t j : one_body) {
    one_body_builders.push_back(JointOneBodyConstraintBuilder::make(edges[j].payload, bodies, j, rows));
  }
  one_body_constraints.resize(rows);
}

void JointConstraintsSet::update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies) {
  for (const JointTwoBodyConstraintBuilder& b : two_body_builders) b.update(params, bodies, two_body_constraints);
  for (const JointOneBodyConstraintBuilder& b : one_body_builders) b.update(params, bodies, one_body_constraints);
}

void JointConstraintsSet::solve(std::span<SolverVelocity> velocities) {
  for (JointTwoBodyConstraint& c : two_body_constraints) c.solve(velocities);
  for (JointOneBodyConstraint& c : one_body_constraints) c.solve(velocities);
}

void JointConstraintsSet::solve_wo_bias(std::span<SolverVelocity> velocities) {
  for (JointTwoBodyConstraint& c : two_body_constraints) c.remove_bias();
  for (JointOneBodyConstraint& c : one_body_constraints) c.remove_bias();
  solve(velocities);
}

void JointConstraintsSet::write_back_impulses(ImpulseJointSet& impulse_joints) const {
  for (const JointTwoBodyConstraint& c : two_body_constraints) {
    c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
  for (const JointOneBodyConstraint& c : one_body_constraints) {
    c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
}

}  // namespace tavorn2d::dynamics::solver
