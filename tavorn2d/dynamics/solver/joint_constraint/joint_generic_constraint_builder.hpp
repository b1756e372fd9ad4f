// Builders of the generic joint rows of one island: joints with a multibody link on at least one
// side, and the limits and motors of a link's own joint. Made at the island's set-up, where they
// reserve their rows and Jacobian room; every substep they rewrite their rows from the current link
// poses and solver poses.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"

namespace tavorn2d::dynamics::solver {

// Rows a generic joint writes: one per locked, limited and motorised axis, each mask taken as it is
// (a motor on a locked axis still drives it; generic rows do not couple the linear axes).
std::size_t generic_joint_row_count(const JointDefinition& joint);
// Rows of a link's own joint: one per limit and one per motor on each free axis.
std::size_t link_joint_row_count(const MultibodyJoint& joint);

// The limit and motor rows of link `link`'s own joint, written from out's front with Jacobians from
// j on; answers the row count. The rows write no impulse back.
std::size_t link_joint_velocity_constraints(const IntegrationParameters& params, const Multibody& multibody,
                                            std::size_t link, std::size_t j, std::vector<float>& jacobians,
                                            std::span<JointGenericOneBodyConstraint> out);

struct GenericLinkRef {
  platform::Index multibody;
  std::size_t link = 0;
};

struct JointGenericTwoBodyConstraintBuilder {
  std::optional<GenericLinkRef> link1;
  std::optional<GenericLinkRef> link2;
  JointDefinition joint;
  JointGenericSolverBody body1;
  JointGenericSolverBody body2;
  std::size_t joint_id = 0;
  std::size_t jacobian_start = 0;
  std::size_t ndofs = 0;  // both sides together; 0 reserves and writes nothing
  std::size_t constraint_start = 0;
  std::size_t row_count = 0;

  // Reserves Jacobian room after `jacobian_counter` (the buffer grows with zeros) and rows after
  // `row_counter`; both counters advance.
  static JointGenericTwoBodyConstraintBuilder make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                                   const MultibodyJointSet& multibodies, std::size_t joint_id,
                                                   std::size_t& jacobian_counter, std::vector<float>& jacobians,
                                                   std::size_t& row_counter);
  void update(const IntegrationParameters& params, const MultibodyJointSet& multibodies,
              std::span<const SolverBodyState> bodies, std::vector<float>& jacobians,
              std::span<JointGenericTwoBodyConstraint> rows) const;
};

struct JointGenericOneBodyConstraintBuilder {
  // Joint: an impulse joint from a body the solver does not move to a link. Internal: a link's own
  // limits and motors. Empty: nothing to build (the multibody has no degree of freedom).
  enum class Kind : uint8_t { Joint, Internal, Empty };
  Kind kind = Kind::Empty;
  Isometry frame1;  // world, fixed at creation
  JointDefinition joint;
  JointFixedSolverBody body1;
  JointGenericSolverBody body2;
  GenericLinkRef link;
  std::size_t joint_id = NO_JOINT;
  std::size_t jacobian_start = 0;
  std::size_t constraint_start = 0;
  std::size_t row_count = 0;

  static JointGenericOneBodyConstraintBuilder make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                                   const MultibodyJointSet& multibodies, std::size_t joint_id,
                                                   std::size_t& jacobian_counter, std::vector<float>& jacobians,
                                                   std::size_t& row_counter);
  // None when the link's joint has no limit or motor on a free axis.
  static std::optional<JointGenericOneBodyConstraintBuilder> make_internal(const MultibodyJointSet& multibodies,
                                                                           const BodyLink& link,
                                                                           std::size_t& jacobian_counter,
                                                                           std::vector<float>& jacobians,
                                                                           std::size_t& row_counter);
  void update(const IntegrationParameters& params, const MultibodyJointSet& multibodies,
              std::vector<float>& jacobians, std::span<JointGenericOneBodyConstraint> rows) const;
};

}  // namespace tavorn2d::dynamics::solver
