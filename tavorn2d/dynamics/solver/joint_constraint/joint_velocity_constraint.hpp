// An impulse joint as scalar velocity rows, and their projected Gauss-Seidel solve. Each substep the
// builders rewrite a joint's rows from the current solver poses: motors first (group 1), then locks
// and limits (group 2), each group regularised and orthogonalised on its own. Rows start with a zero
// impulse; only the impulse left after the last pass is written back into the joint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

// The softness of every joint lock and limit row for a step of length dt.
struct JointSoftness {
  float erp_inv_dt = 0.0f;
  float cfm_coeff = 0.0f;
  static JointSoftness of(const IntegrationParameters& params);
};

// One motor ready for one substep.
struct MotorParameters {
  float erp_inv_dt = 0.0f;
  float cfm_coeff = 0.0f;
  float cfm_gain = 0.0f;
  float target_pos = 0.0f;
  float target_vel = 0.0f;
  float max_impulse = 0.0f;
  static MotorParameters of(const AxisMotor& motor, float dt);
};

struct JointRowContext;

// A moving body as a joint row sees it.
struct JointSolverBody {
  Vector2 im;  // effective inverse mass per world axis
  Point2 world_com;
  std::size_t solver_vel = 0;  // index into the island's SolverVelocity list
  float sqrt_ii = 0.0f;        // inverse square root of the world angular inertia
};

// The side of a one-body row that the solver does not move: its velocity is a constant of the row.
struct JointFixedSolverBody {
  Vector2 linvel;
  float angvel = 0.0f;
  Point2 world_com;
};

// Where a row's impulse goes when the island is written back. Reserved rows that lock_axes leaves
// unwritten carry None and write nothing.
struct WritebackId {
  enum class Kind : uint8_t { Dof = 0, Limit = 1, Motor = 2, None = 3 };
  Kind kind = Kind::None;
  uint8_t axis = 0;
  constexpr bool operator==(const WritebackId&) const = default;
};

struct JointTwoBodyConstraint {
  WritebackId writeback;
  std::size_t solver_vel1 = 0;
  std::size_t solver_vel2 = 0;
  std::size_t joint_id = 0;
  float impulse_min = -quillet2d::MAXF;
  float impulse_max = quillet2d::MAXF;
  Vector2 lin_jacobian;
  // Already scaled by the bodies' sqrt_ii: they act directly on SolverVelocity::angular.
  float ang_jacobian1 = 0.0f;
  float ang_jacobian2 = 0.0f;
  Vector2 im1;
  Vector2 im2;
  float impulse = 0.0f;
  float inv_lhs = 0.0f;
  float rhs = 0.0f;
  float rhs_no_bias = 0.0f;
  float cfm_gain = 0.0f;
  float cfm_coeff = 0.0f;

  // A row that never acts: zero jacobians and bounds [0, 0], on valid body indices.
  static JointTwoBodyConstraint inert(std::size_t joint_id, std::size_t solver_vel1, std::size_t solver_vel2);

  // Writes the joint's rows into the front of `out` and answers how many; `out` must have room.
  static std::size_t lock_axes(const IntegrationParameters& params, std::size_t joint_id, const JointSolverBody& body1,
                               const JointSolverBody& body2, const Isometry& frame1, const Isometry& frame2,
                               const JointDefinition& joint, std::span<JointTwoBodyConstraint> out);
  static std::size_t lock_axes(const JointRowContext& ctx, const IntegrationParameters& params,
                               const JointSolverBody& body1, const JointSolverBody& body2, const Isometry& frame1,
                               const Isometry& frame2, const JointDefinition& joint,
                               std::span<JointTwoBodyConstraint> out);
  void solve(std::span<SolverVelocity> velocities);
  // Solves consecutive rows of one body pair in order, as solve() on each would; every row must name
  // the first row's bodies.
  static void solve_rows(std::span<JointTwoBodyConstraint> rows, std::span<SolverVelocity> velocities);
  void remove_bias() { rhs = rhs_no_bias; }
  void write_back_impulses(ImpulseJoint& joint) const;
};

struct JointOneBodyConstraint {
  WritebackId writeback;
  std::size_t solver_vel2 = 0;
  std::size_t joint_id = 0;
  float impulse_min = -quillet2d::MAXF;
  float impulse_max = quillet2d::MAXF;
  Vector2 lin_jacobian;
  Vector2 im2;
  float impulse = 0.0f;
  float ang_jacobian2 = 0.0f;
  float inv_lhs = 0.0f;
  float cfm_coeff = 0.0f;
  float cfm_gain = 0.0f;
  float rhs = 0.0f;
  float rhs_no_bias = 0.0f;

  static JointOneBodyConstraint inert(std::size_t joint_id, std::size_t solver_vel2);

  static std::size_t lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                               const JointFixedSolverBody& body1, const JointSolverBody& body2, const Isometry& frame1,
                               const Isometry& frame2, const JointDefinition& joint,
                               std::span<JointOneBodyConstraint> out);
  static std::size_t lock_axes(const JointRowContext& ctx, const IntegrationParameters& params,
                               const JointFixedSolverBody& body1, const JointSolverBody& body2,
                               const Isometry& frame1, const Isometry& frame2, const JointDefinition& joint,
                               std::span<JointOneBodyConstraint> out);
  void solve(std::span<SolverVelocity> velocities);
  // Solves consecutive rows of one body in order, as solve() on each would; every row must name the
  // first row's body.
  static void solve_rows(std::span<JointOneBodyConstraint> rows, std::span<SolverVelocity> velocities);
  void remove_bias() { rhs = rhs_no_bias; }
  void write_back_impulses(ImpulseJoint& joint) const;
};

namespace joint_rows_detail {

[[noreturn]] void velocity_out_of_range();

inline float clamp_impulse(float candidate, float lo, float hi) {
  if (lo > candidate) return lo;
  return hi < candidate ? hi : candidate;
}

inline SolverVelocity& velocity_at(std::span<SolverVelocity> velocities, std::size_t index) {
  if (index >= velocities.size()) velocity_out_of_range();
  return velocities[index];
}

// One row of a joint on two distinct bodies whose velocities are held in v1 and v2.
inline void solve_pair_row(JointTwoBodyConstraint& c, SolverVelocity& v1, SolverVelocity& v2) {
  const float dvel =
      c.lin_jacobian.dot(v2.linear - v1.linear) + c.ang_jacobian2 * v2.angular - c.ang_jacobian1 * v1.angular;
  const float candidate = c.impulse + c.inv_lhs * (dvel + c.rhs - c.cfm_gain * c.impulse);
  const float next = clamp_impulse(candidate, c.impulse_min, c.impulse_max);
  const float delta = next - c.impulse;
  c.impulse = next;
  v1.linear += c.im1.component_mul(c.lin_jacobian) * delta;
  v1.angular += c.ang_jacobian1 * delta;
  v2.linear -= c.im2.component_mul(c.lin_jacobian) * delta;
  v2.angular -= c.ang_jacobian2 * delta;
}

// The `count` rows of one joint on two distinct bodies, in order; the velocities stay in locals across
// the rows. A plain hinge's two rows go without the loop.
inline void solve_pair_rows(JointTwoBodyConstraint* rows, std::size_t count, SolverVelocity& out1,
                            SolverVelocity& out2) {
  SolverVelocity v1 = out1;
  SolverVelocity v2 = out2;
  if (count == 2) {
    solve_pair_row(rows[0], v1, v2);
    solve_pair_row(rows[1], v1, v2);
  } else {
    for (std::size_t i = 0; i < count; ++i) solve_pair_row(rows[i], v1, v2);
  }
  out1 = v1;
  out2 = v2;
}

}  // namespace joint_rows_detail

// The row solves are inline so that the island's pass over its joints runs them without a call per
// joint. The rows of one joint share their bodies (its builder writes them all with the same two):
// their velocities stay in locals across the rows instead of going back to the list after each. A
// joint whose two sides are one solver body must see each row's change at once, so it keeps the
// row-by-row form.
inline void JointTwoBodyConstraint::solve_rows(std::span<JointTwoBodyConstraint> rows,
                                               std::span<SolverVelocity> velocities) {
  if (rows.empty()) return;
  const std::size_t i1 = rows[0].solver_vel1;
  const std::size_t i2 = rows[0].solver_vel2;
  if (i1 == i2) {
    for (JointTwoBodyConstraint& c : rows) c.solve(velocities);
    return;
  }
  SolverVelocity& out1 = joint_rows_detail::velocity_at(velocities, i1);
  SolverVelocity& out2 = joint_rows_detail::velocity_at(velocities, i2);
  joint_rows_detail::solve_pair_rows(rows.data(), rows.size(), out1, out2);
}

inline void JointOneBodyConstraint::solve_rows(std::span<JointOneBodyConstraint> rows,
                                               std::span<SolverVelocity> velocities) {
  if (rows.empty()) return;
  const std::size_t i2 = rows[0].solver_vel2;
  SolverVelocity& out2 = joint_rows_detail::velocity_at(velocities, i2);
  SolverVelocity v2 = out2;
  for (JointOneBodyConstraint& c : rows) {
    const float dvel = c.lin_jacobian.dot(v2.linear) + c.ang_jacobian2 * v2.angular;
    const float candidate = c.impulse + c.inv_lhs * (dvel + c.rhs - c.cfm_gain * c.impulse);
    const float next = joint_rows_detail::clamp_impulse(candidate, c.impulse_min, c.impulse_max);
    const float delta = next - c.impulse;
    c.impulse = next;
    v2.linear -= c.im2.component_mul(c.lin_jacobian) * delta;
    v2.angular -= c.ang_jacobian2 * delta;
  }
  out2 = v2;
}

}  // namespace tavorn2d::dynamics::solver
