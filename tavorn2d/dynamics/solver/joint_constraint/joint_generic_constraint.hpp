// Joint rows that touch a multibody link. Each row keeps, in the island's generic Jacobian buffer, its
// Jacobian over each side's degrees of freedom followed by the M⁻¹-weighted copy: a link side has its
// multibody's degree count, a plain side three (linear x, y and the angle in the solver's scaled
// angular space). The one-body kind moves only a link; the other side's velocity is folded into its
// right-hand side. Rows follow the joint definition: motors, then locks, then limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/multibody.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

// joint_id of a row that writes no impulse back (a link's own limits and motors).
inline constexpr std::size_t NO_JOINT = std::numeric_limits<std::size_t>::max();

// A plain body as a generic joint row sees it.
struct JointGenericSolverBody {
  Vector2 im;
  Point2 local_com;
  std::size_t solver_index = 0;
  float sqrt_ii = 0.0f;
  Point2 world_com;  // refreshed from the current pose in every update
};

// One side of a generic two-body row: a link (multibody and link position) or a plain body.
struct JointGenericSide {
  const JointGenericSolverBody* body = nullptr;
  const Multibody* multibody = nullptr;
  std::size_t link = 0;
  Point2 world_com;
};

struct JointGenericTwoBodyConstraint {
  WritebackId writeback;
  std::size_t solver_vel1 = 0;
  std::size_t solver_vel2 = 0;
  std::size_t ndofs1 = 0;
  std::size_t j_id1 = 0;
  std::size_t ndofs2 = 0;
  std::size_t j_id2 = 0;
  std::size_t joint_id = 0;
  float impulse_min = -quillet2d::MAXF;
  float impulse_max = quillet2d::MAXF;
  float impulse = 0.0f;
  float inv_lhs = 0.0f;
  float rhs = 0.0f;
  float rhs_no_bias = 0.0f;
  float cfm_coeff = 0.0f;
  float cfm_gain = 0.0f;
  bool is_rigid_body1 = false;
  bool is_rigid_body2 = false;

  // Writes the joint's rows into the front of `out` (which must have room) and their Jacobians into
  // `jacobians` from `j` on, advancing it; answers the row count.
  static std::size_t lock_axes(const IntegrationParameters& params, std::size_t joint_id, const JointGenericSide& side1,
                               const JointGenericSide& side2, const Isometry& frame1, const Isometry& frame2,
                               const JointDefinition& joint, std::vector<float>& jacobians, std::size_t& j,
                               std::span<JointGenericTwoBodyConstraint> out);
  void solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
             std::span<const float> jacobians);
  void remove_bias() { rhs = rhs_no_bias; }
  void write_back_impulses(ImpulseJoint& joint) const;
};

struct JointGenericOneBodyConstraint {
  WritebackId writeback;
  std::size_t solver_vel2 = 0;
  std::size_t ndofs2 = 0;
  std::size_t j_id2 = 0;
  std::size_t joint_id = NO_JOINT;
  float impulse_min = -quillet2d::MAXF;
  float impulse_max = quillet2d::MAXF;
  float impulse = 0.0f;
  float inv_lhs = 0.0f;
  float rhs = 0.0f;
  float rhs_no_bias = 0.0f;
  float cfm_coeff = 0.0f;
  float cfm_gain = 0.0f;

  // The same for a joint whose body 1 is not solved; side 2 is the link.
  static std::size_t lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                               const JointFixedSolverBody& body1, const Multibody& multibody, std::size_t link,
                               Point2 world_com2, const Isometry& frame1, const Isometry& frame2,
                               const JointDefinition& joint, std::vector<float>& jacobians, std::size_t& j,
                               std::span<JointGenericOneBodyConstraint> out);
  void solve(std::span<float> generic_velocities, std::span<const float> jacobians);
  void remove_bias() { rhs = rhs_no_bias; }
  // Rows with joint_id NO_JOINT write nothing.
  void write_back_impulses(ImpulseJoint& joint) const;
};

// Effective masses with softness of one group of rows. Generic rows are not orthogonalised.
void finalize_generic(std::span<JointGenericTwoBodyConstraint> rows, std::span<const float> jacobians);
void finalize_generic_one_body(std::span<JointGenericOneBodyConstraint> rows, std::span<const float> jacobians);

}  // namespace tavorn2d::dynamics::solver
