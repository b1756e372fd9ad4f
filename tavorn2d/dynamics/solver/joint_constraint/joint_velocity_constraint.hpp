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

}  // namespace tavorn2d::dynamics::solver
