// Turning an impulse joint into velocity rows, substep by substep: the builders remember which joint
// and solver bodies they serve and where the joint's rows start; JointConstraintHelper holds one
// joint's geometry for one substep and builds its rows (locks, limits, motors, coupled pairs), then
// regularises and orthogonalises a group of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

// Rows reserved for a joint: one per locked axis, one per uncoupled limit and motor, one for the
// coupled linear pair's limit and motor each, and one for a coupled angle's limit and motor each
// (those last two are never written and stay inert).
std::size_t joint_row_count(const JointDefinition& joint);

// What every row of one joint in one substep shares.
struct JointRowContext {
  std::size_t joint_id = 0;
  float erp_inv_dt = 0.0f;  // joint softness
  float cfm_coeff = 0.0f;
  float inv_dt = 0.0f;  // 1/dt, 0 for dt = 0
  static JointRowContext of(const IntegrationParameters& params, std::size_t joint_id);
};

struct JointLimitRange {
  float min = 0.0f;
  float max = 0.0f;
};

struct JointConstraintHelper {
  // Columns of frame 1's rotation: the directions of linear axes 0 and 1.
  Vector2 basis[2];
  // Lever arms of each body crossed with each basis axis.
  float cmat1_basis[2] = {0.0f, 0.0f};
  float cmat2_basis[2] = {0.0f, 0.0f};
  Vector2 lin_err;              // frame 2's origin − frame 1's
  quillet2d::Rotation ang_err;  // frame1⁻¹ · frame2

  // Body 1's application point is frame 2's origin moved back onto frame 1 along the locked linear
  // axes, so a sliding joint's lever arm follows the slide.
  static JointConstraintHelper make(const Isometry& frame1, const Isometry& frame2, Point2 world_com1,
                                    Point2 world_com2, uint8_t locked_axes);

  // Two-body rows. An axis above 1 stops the program.
  JointTwoBodyConstraint lock_linear(const JointRowContext& ctx, const JointSolverBody& b1, const JointSolverBody& b2,
                                     std::size_t axis, WritebackId writeback) const;
  JointTwoBodyConstraint lock_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                      const JointSolverBody& b2, WritebackId writeback) const;
  JointTwoBodyConstraint limit_linear(const JointRowContext& ctx, const JointSolverBody& b1,
                                      const JointSolverBody& b2, std::size_t axis, JointLimitRange limits,
                                      WritebackId writeback) const;
  JointTwoBodyConstraint limit_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                       const JointSolverBody& b2, JointLimitRange limits, WritebackId writeback) const;
  JointTwoBodyConstraint motor_linear(const JointRowContext& ctx, const JointSolverBody& b1,
                                      const JointSolverBody& b2, std::size_t axis, const MotorParameters& motor,
                                      std::optional<JointLimitRange> limits, WritebackId writeback) const;
  JointTwoBodyConstraint motor_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                       const JointSolverBody& b2, const MotorParameters& motor,
                                       WritebackId writeback) const;
  JointTwoBodyConstraint limit_linear_coupled(const JointRowContext& ctx, const JointSolverBody& b1,
                                              const JointSolverBody& b2, uint8_t coupled_axes, JointLimitRange limits,
                                              WritebackId writeback) const;
  JointTwoBodyConstraint motor_linear_coupled(const JointRowContext& ctx, const JointSolverBody& b1,
                                              const JointSolverBody& b2, uint8_t coupled_axes,
                                              const MotorParameters& motor, std::optional<JointLimitRange> limits,
                                              WritebackId writeback) const;

  // One-body rows: body 1's velocity is folded into the right-hand side, only body 2 is stored.
  JointOneBodyConstraint lock_linear_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                              const JointSolverBody& b2, std::size_t axis,
                                              WritebackId writeback) const;
  JointOneBodyConstraint lock_angular_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                               const JointSolverBody& b2, WritebackId writeback) const;
  JointOneBodyConstraint limit_linear_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                               const JointSolverBody& b2, std::size_t axis, JointLimitRange limits,
                                               WritebackId writeback) const;
  JointOneBodyConstraint limit_angular_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                                const JointSolverBody& b2, JointLimitRange limits,
                                                WritebackId writeback) const;
  JointOneBodyConstraint motor_linear_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                               const JointSolverBody& b2, std::size_t axis,
                                               const MotorParameters& motor, std::optional<JointLimitRange> limits,
                                               WritebackId writeback) const;
  JointOneBodyConstraint motor_angular_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                                const JointSolverBody& b2, const MotorParameters& motor,
                                                WritebackId writeback) const;
  JointOneBodyConstraint limit_linear_coupled_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                                       const JointSolverBody& b2, uint8_t coupled_axes,
                                                       JointLimitRange limits, WritebackId writeback) const;
  JointOneBodyConstraint motor_linear_coupled_one_body(const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                                       const JointSolverBody& b2, uint8_t coupled_axes,
                                                       const MotorParameters& motor,
                                                       std::optional<JointLimitRange> limits,
                                                       WritebackId writeback) const;

  // Effective masses with softness, and every later row made independent of each lock row in the
  // mass metric. Limits and motors are not used to orthogonalise.
  static void finalize(std::span<JointTwoBodyConstraint> rows);
  static void finalize_one_body(std::span<JointOneBodyConstraint> rows);
};

// The shape of a joint's rows, read once when its builder is made. A hinge (both translations
// locked, the angle uncoupled) always writes [angle motor,] X lock, Y lock[, angle limit] and takes a
// direct path that makes the same rows without walking the masks.
struct JointRowPlan {
  bool hinge = false;
  bool angle_motor = false;
  bool angle_limit = false;
  // Half-angle sines of the angle limits, which do not change during a step.
  float limit_sin_min = 0.0f;
  float limit_sin_max = 0.0f;
  static JointRowPlan of(const JointDefinition& joint);
};

// One per two-body joint of an island, made at the island's set-up.
struct JointTwoBodyConstraintBuilder {
  JointDefinition joint;
  std::size_t body1 = 0;  // solver indices (active_set_offset)
  std::size_t body2 = 0;
  std::size_t joint_id = 0;
  std::size_t constraint_start = 0;
  std::size_t row_count = 0;
  JointRowPlan plan;

  // Reserves the joint's rows after `row_counter`, which grows by their number.
  static JointTwoBodyConstraintBuilder make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                            std::size_t joint_id, std::size_t& row_counter);
  // Rewrites the joint's rows for the bodies' current solver poses.
  void update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
              std::span<JointTwoBodyConstraint> out) const;
  // The same with the substep's row context already made (its joint id is replaced by this joint's).
  void update(const JointRowContext& substep, const IntegrationParameters& params,
              std::span<const SolverBodyState> bodies, std::span<JointTwoBodyConstraint> out) const;
  // update() on every builder in order, without a call per joint. With `refresh`, `out` holds the rows
  // these builders wrote for the same bodies, with the same bodies' inverse masses and the same
  // softness, earlier in the step: a hinge then leaves what cannot have changed since.
  static void update_all(std::span<const JointTwoBodyConstraintBuilder> builders, const JointRowContext& substep,
                         const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
                         std::span<JointTwoBodyConstraint> out, bool refresh = false);
};

// One per joint with a single solved body. The body that is not solved becomes body 1 (the joint is
// flipped when it was body 2); its frame and velocity are fixed at creation.
struct JointOneBodyConstraintBuilder {
  Isometry frame1;
  JointDefinition joint;
  std::size_t body2 = 0;
  std::size_t joint_id = 0;
  std::size_t constraint_start = 0;
  std::size_t row_count = 0;
  JointFixedSolverBody body1;
  JointRowPlan plan;

  static JointOneBodyConstraintBuilder make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                            std::size_t joint_id, std::size_t& row_counter);
  void update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
              std::span<JointOneBodyConstraint> out) const;
  void update(const JointRowContext& substep, const IntegrationParameters& params,
              std::span<const SolverBodyState> bodies, std::span<JointOneBodyConstraint> out) const;
};

// The joint as seen from its other body: frames exchanged, uncoupled limits mirrored, motor targets
// negated.
JointDefinition flipped_joint(const JointDefinition& joint);

}  // namespace tavorn2d::dynamics::solver
