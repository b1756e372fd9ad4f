// Setting up, updating, solving and writing back an island's joint rows.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraints_set.hpp"

#include <bit>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/categorization.hpp"

namespace tavorn2d::dynamics::solver {

void JointConstraintsSet::init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                               const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices,
                               std::span<const RigidBodyHandle> island_bodies) {
  two_body.clear();
  one_body.clear();
  generic_two_body.clear();
  generic_one_body.clear();
  two_body_builders.clear();
  one_body_builders.clear();
  // The two plain row lists keep their old rows: resizing them below constructs only the rows they gain,
  // and the first update writes every row whole before anything reads one.
  generic_jacobians.clear();
  generic_two_body_builders.clear();
  generic_one_body_builders.clear();
  generic_two_body_constraints.clear();
  generic_one_body_constraints.clear();

  const auto& edges = impulse_joints.joint_graph().graph().edges();
  categorize_joints(bodies, multibody_joints, edges, joint_indices, one_body, two_body, generic_one_body,
                    generic_two_body);

  std::size_t rows = 0;
  two_body_groups_.clear();
  group_body_limit_ = 0;
  for (uint32_t j : two_body) {
    const JointTwoBodyConstraintBuilder& b =
        two_body_builders.emplace_back(JointTwoBodyConstraintBuilder::make(edges[j].payload, bodies, j, rows));
    if (b.row_count == 0) continue;
    two_body_groups_.push_back({b.constraint_start, b.row_count, b.body1, b.body2});
    const std::size_t top = (b.body1 > b.body2 ? b.body1 : b.body2) + 1;
    if (top > group_body_limit_) group_body_limit_ = top;
  }
  two_body_constraints.resize(rows);
  rows = 0;
  for (uint32_t j : one_body) {
    one_body_builders.push_back(JointOneBodyConstraintBuilder::make(edges[j].payload, bodies, j, rows));
  }
  one_body_constraints.resize(rows);

  std::size_t jacobian_counter = 0;
  rows = 0;
  for (uint32_t j : generic_two_body) {
    generic_two_body_builders.push_back(JointGenericTwoBodyConstraintBuilder::make(
        edges[j].payload, bodies, multibody_joints, j, jacobian_counter, generic_jacobians, rows));
  }
  generic_two_body_constraints.assign(rows, JointGenericTwoBodyConstraint{});
  rows = 0;
  for (uint32_t j : generic_one_body) {
    generic_one_body_builders.push_back(JointGenericOneBodyConstraintBuilder::make(
        edges[j].payload, bodies, multibody_joints, j, jacobian_counter, generic_jacobians, rows));
  }
  for (RigidBodyHandle handle : island_bodies) {
    const BodyLink* link = multibody_joints.link_of(handle);
    if (link == nullptr) continue;
    if (auto builder = JointGenericOneBodyConstraintBuilder::make_internal(multibody_joints, *link, jacobian_counter,
                                                                           generic_jacobians, rows)) {
      generic_one_body_builders.push_back(*builder);
    }
  }
  generic_one_body_constraints.assign(rows, JointGenericOneBodyConstraint{});
  bias_removed_ = false;
  rows_written_ = false;
}

void JointConstraintsSet::update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
                                 const MultibodyJointSet* multibody_joints) {
  if (!generic_two_body_builders.empty() || !generic_one_body_builders.empty()) {
    if (multibody_joints == nullptr) platform::fatal("internal error: generic joint rows updated without their multibodies");
    for (const JointGenericTwoBodyConstraintBuilder& b : generic_two_body_builders) {
      b.update(params, *multibody_joints, bodies, generic_jacobians, generic_two_body_constraints);
    }
    for (const JointGenericOneBodyConstraintBuilder& b : generic_one_body_builders) {
      b.update(params, *multibody_joints, generic_jacobians, generic_one_body_constraints);
    }
  }
  // Every joint's rows share the substep's softness; it is made once here rather than per joint.
  const JointRowContext ctx = JointRowContext::of(params, 0);
  // Within a step the bodies' inverse masses stay put, so the rows written whole by the first update
  // need only their changing parts afterwards, as long as the softness is the same.
  const bool refresh = rows_written_ && std::bit_cast<uint32_t>(ctx.cfm_coeff) == written_cfm_coeff_;
  JointTwoBodyConstraintBuilder::update_all(two_body_builders, ctx, params, bodies, two_body_constraints, refresh);
  rows_written_ = true;
  written_cfm_coeff_ = std::bit_cast<uint32_t>(ctx.cfm_coeff);
  for (const JointOneBodyConstraintBuilder& b : one_body_builders) b.update(ctx, params, bodies, one_body_constraints);
  bias_removed_ = false;
}

void JointConstraintsSet::solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities) {
  // A builder's rows are consecutive and share its bodies, so they are solved together. Its rows lie
  // within the list, which init() sized to them.
  // Every group's rows lie within the list and its bodies below group_body_limit_, checked once here.
  if (!two_body_groups_.empty()) {
    if (group_body_limit_ > velocities.size()) joint_rows_detail::velocity_out_of_range();
    JointTwoBodyConstraint* const two_rows = two_body_constraints.data();
    SolverVelocity* const v = velocities.data();
    for (const RowGroup& g : two_body_groups_) {
      if (g.body1 == g.body2) {
        // Both sides on one body: each row must see the change the one before it made.
        for (std::size_t i = 0; i < g.count; ++i) two_rows[g.start + i].solve(velocities);
      } else {
        joint_rows_detail::solve_pair_rows(two_rows + g.start, g.count, v[g.body1], v[g.body2]);
      }
    }
  }
  for (JointGenericTwoBodyConstraint& c : generic_two_body_constraints) {
    c.solve(velocities, generic_velocities, generic_jacobians);
  }
  JointOneBodyConstraint* const one_rows = one_body_constraints.data();
  for (const JointOneBodyConstraintBuilder& b : one_body_builders) {
    JointOneBodyConstraint::solve_rows({one_rows + b.constraint_start, b.row_count}, velocities);
  }
  for (JointGenericOneBodyConstraint& c : generic_one_body_constraints) c.solve(generic_velocities, generic_jacobians);
}

void JointConstraintsSet::solve_wo_bias(std::span<SolverVelocity> velocities, std::span<float> generic_velocities) {
  // The targets stay bias-free until the next update, so later passes of a substep skip this.
  if (!bias_removed_) {
    for (JointTwoBodyConstraint& c : two_body_constraints) c.remove_bias();
    for (JointGenericTwoBodyConstraint& c : generic_two_body_constraints) c.remove_bias();
    for (JointOneBodyConstraint& c : one_body_constraints) c.remove_bias();
    for (JointGenericOneBodyConstraint& c : generic_one_body_constraints) c.remove_bias();
    bias_removed_ = true;
  }
  solve(velocities, generic_velocities);
}

void JointConstraintsSet::write_back_impulses(ImpulseJointSet& impulse_joints) const {
  for (const JointTwoBodyConstraint& c : two_body_constraints) {
    c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
  for (const JointGenericTwoBodyConstraint& c : generic_two_body_constraints) {
    c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
  for (const JointOneBodyConstraint& c : one_body_constraints) {
    c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
  for (const JointGenericOneBodyConstraint& c : generic_one_body_constraints) {
    if (c.joint_id != NO_JOINT) c.write_back_impulses(impulse_joints.joint_at_edge(c.joint_id));
  }
}

}  // namespace tavorn2d::dynamics::solver
