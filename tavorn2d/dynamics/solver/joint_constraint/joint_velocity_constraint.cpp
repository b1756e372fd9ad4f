// Joint softness, motor parameters, the two row groups of a joint, and the row solve.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"

namespace tavorn2d::dynamics::solver {

// Turns spring-like settings into row coefficients, builds the velocity rows of joints between
// plain bodies, and solves them. Both kinds of lock_axes reduce the definition to masks, let a
// JointConstraintHelper build each row, and finalize the motors as one group and the locks and
// limits as a second. After that, solve can be called repeatedly: it adds to the row's accumulated
// impulse and changes the shared velocities in place, so each row sees the effect of those before
// it. Last, write_back_impulses stores the total in the joint.
JointSoftness JointSoftness::of(const IntegrationParameters& params) {
  const float zeta = params.joint_damping_ratio;
  // Converts cycles per second to radians per second.
  const float omega = params.joint_natural_frequency * 6.2831855f;
  JointSoftness s;
  // With omega 10, a damping ratio of 1 and dt 0.1 this is 10 / (1 + 2) = 3.33, so a third of the
  // error is corrected per step.
  s.erp_inv_dt = omega / (params.dt * omega + 2.0f * zeta);
  const float erp = params.dt * s.erp_inv_dt;
  // A zero dt or frequency gives a zero erp, which the reciprocal below could not take; cfm_coeff
  // then stays at its default. In the example above a is 2 and cfm_coeff is 4 / (3 * 4) = 0.33.
  if (erp != 0.0f) {
    const float a = 1.0f / erp - 1.0f;
    s.cfm_coeff = a * a / ((a + 1.0f) * 4.0f * zeta * zeta);
  }
  return s;
}

// Rewrites a spring and damper as an implicit velocity constraint: a rate at which position error
// turns into velocity, and a softness that lets the row yield.
MotorParameters MotorParameters::of(const AxisMotor& motor, float dt) {
  MotorParameters p;
  // Stiffness 100, damping 10 and dt 0.1 give 100 / (10 + 10) = 5, and the softness below becomes
  // 1 / (1 + 1) = 0.5.
  p.erp_inv_dt = motor.stiffness * inv(dt * motor.stiffness + motor.damping);
  const float s = inv(dt * dt * motor.stiffness + dt * motor.damping);
  if (motor.model == 0) {
    // Acceleration: the softness scales with the constrained direction's effective mass.
    p.cfm_coeff = s;
  } else {
    // Any other model puts the softness in the gain, which solve multiplies by the accumulated
    // impulse without scaling it by the effective mass.
    p.cfm_gain = s;
  }
  p.target_pos = motor.target_pos;
  p.target_vel = motor.target_vel;
  // Rows are bounded by impulse, so the force limit is multiplied by the step: 50 over 0.1 becomes
  // 5.
  p.max_impulse = motor.max_force * dt;
  return p;
}

// Both bounds are zero, so the clamp in solve holds the impulse at zero. The body indices are
// still filled in because solve looks up both velocities regardless.
JointTwoBodyConstraint JointTwoBodyConstraint::inert(std::size_t joint_id, std::size_t solver_vel1,
                                                     std::size_t solver_vel2) {
  JointTwoBodyConstraint c;
  c.joint_id = joint_id;
  c.solver_vel1 = solver_vel1;
  c.solver_vel2 = solver_vel2;
  c.impulse_min = 0.0f;
  c.impulse_max = 0.0f;
  return c;
}

// The one-body counterpart, neutral for the same reason; only side 2 needs a valid index.
JointOneBodyConstraint JointOneBodyConstraint::inert(std::size_t joint_id, std::size_t solver_vel2) {
  JointOneBodyConstraint c;
  c.joint_id = joint_id;
  c.solver_vel2 = solver_vel2;
  c.impulse_min = 0.0f;
  c.impulse_max = 0.0f;
  return c;
}

namespace {

using Kind = WritebackId::Kind;

constexpr WritebackId dof(uint8_t axis) { return {Kind::Dof, axis}; }
constexpr WritebackId limit(uint8_t axis) { return {Kind::Limit, axis}; }
constexpr WritebackId motor(uint8_t axis) { return {Kind::Motor, axis}; }

bool has(uint8_t mask, std::size_t axis) { return (mask & (1u << axis)) != 0; }

JointLimitRange range_of(const JointDefinition& joint, std::size_t axis) {
  return {joint.limits[axis].min, joint.limits[axis].max};
}

// The masks both kinds of lock_axes read. The first coupled linear axis is the lowest bit of C & 3.
struct JointMasks {
  uint8_t locked;
  uint8_t limited;
  uint8_t motorized;
  uint8_t coupled;
  std::optional<uint8_t> first_coupled;

  // A lock overrides a limit or motor on the same axis, so both masks drop the locked bits. With
  // locked 0b001 and motors 0b011, motorized is 0b010.
  explicit JointMasks(const JointDefinition& joint)
      : locked(joint.locked_axes),
        limited(joint.limit_axes & static_cast<uint8_t>(~joint.locked_axes)),
        motorized(joint.motor_axes & static_cast<uint8_t>(~joint.locked_axes)),
        coupled(joint.coupled_axes) {
    if ((coupled & 1) != 0) {
      // Stays empty when neither linear axis is coupled, so it may be dereferenced only after
      // testing coupled & 3 or the optional itself.
      first_coupled = 0;
    } else if ((coupled & 2) != 0) {
      first_coupled = 1;
    }
  }
  bool free_of_coupling(std::size_t axis) const { return !has(coupled, axis); }
};

// Gives a motor the range it must respect, or nothing when the axis is unlimited or locked.
std::optional<JointLimitRange> limits_if(const JointMasks& m, const JointDefinition& joint, std::size_t axis) {
  if (!has(m.limited, axis)) return std::nullopt;
  return range_of(joint, axis);
}

template <typename Row>
std::size_t checked_push(std::span<Row> out, std::size_t count, const Row& row) {
  // Stops instead of writing beyond the reserved rows, which would reach into memory the joint
  // does not own.
  if (count >= out.size()) platform::fatal("index out of bounds: a joint writes more rows than it reserved");
  out[count] = row;
  return count + 1;
}

}  // namespace

// Derives the row context from the parameters and forwards; callers that already hold a context
// can use the other overload directly.
std::size_t JointTwoBodyConstraint::lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                                              const JointSolverBody& body1, const JointSolverBody& body2,
                                              const Isometry& frame1, const Isometry& frame2,
                                              const JointDefinition& joint, std::span<JointTwoBodyConstraint> out) {
  return lock_axes(JointRowContext::of(params, joint_id), params, body1, body2, frame1, frame2, joint, out);
}

// Writes rows from the front of out and returns how many it used, which depends on the masks
// alone. Poses and limits affect the contents of the rows but never their number.
std::size_t JointTwoBodyConstraint::lock_axes(const JointRowContext& ctx, const IntegrationParameters& params,
                                              const JointSolverBody& body1, const JointSolverBody& body2,
                                              const Isometry& frame1, const Isometry& frame2,
                                              const JointDefinition& joint, std::span<JointTwoBodyConstraint> out) {
  const JointMasks m(joint);
  const JointConstraintHelper h =
      JointConstraintHelper::make(frame1, frame2, body1.world_com, body2.world_com, m.locked);
  const auto motor_params = [&](std::size_t axis) { return MotorParameters::of(joint.motors[axis], params.dt); };

  std::size_t n = 0;
  // Coupled axes are left out of the per-axis rows; coupled linear axes share one row further
  // down.
  if (has(m.motorized, 2) && m.free_of_coupling(2)) {
    n = checked_push(out, n, h.motor_angular(ctx, body1, body2, motor_params(2), motor(2)));
  }
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.motorized, i) && m.free_of_coupling(i)) {
      n = checked_push(out, n, h.motor_linear(ctx, body1, body2, i, motor_params(i), limits_if(m, joint, i), motor(i)));
    }
  }
  // A motor on either coupled linear axis is enough to create the shared row, but its parameters
  // and range come from the first coupled axis. The mask test also guarantees that first_coupled
  // is set.
  if ((m.motorized & m.coupled & 3) != 0) {
    const uint8_t f = *m.first_coupled;
    n = checked_push(out, n,
                     h.motor_linear_coupled(ctx, body1, body2, m.coupled, motor_params(f), limits_if(m, joint, f),
                                            motor(f)));
  }
  // Finalized before any lock or limit exists, so the two groups are never processed together.
  JointConstraintHelper::finalize(out.subspan(0, n));

  // Marks where the motor rows end; the second finalize must start exactly here, or motor rows
  // would be finalized twice.
  const std::size_t group2 = n;
  if (has(m.locked, 2)) n = checked_push(out, n, h.lock_angular(ctx, body1, body2, dof(2)));
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.locked, i)) n = checked_push(out, n, h.lock_linear(ctx, body1, body2, i, dof(i)));
  }
  // limited no longer holds locked axes, so an axis never gets both a lock row and a limit row.
  if (has(m.limited, 2) && m.free_of_coupling(2)) {
    n = checked_push(out, n, h.limit_angular(ctx, body1, body2, range_of(joint, 2), limit(2)));
  }
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.limited, i) && m.free_of_coupling(i)) {
      n = checked_push(out, n, h.limit_linear(ctx, body1, body2, i, range_of(joint, i), limit(i)));
    }
  }
  // The coupling test has to come first, since it is what makes dereferencing first_coupled valid.
  // The pair is limited through the first coupled axis's range.
  if ((m.coupled & 3) != 0 && has(m.limited, *m.first_coupled)) {
    const uint8_t f = *m.first_coupled;
    n = checked_push(out, n, h.limit_linear_coupled(ctx, body1, body2, m.coupled, range_of(joint, f), limit(f)));
  }
  JointConstraintHelper::finalize(out.subspan(group2, n - group2));
  return n;
}

std::size_t JointOneBodyConstraint::lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                                              const JointFixedSolverBody& body1, const JointSolverBody& body2,
                                              const Isometry& frame1, const Isometry& frame2,
                                              const JointDefinition& joint, std::span<JointOneBodyConstraint> out) {
  return lock_axes(JointRowContext::of(params, joint_id), params, body1, body2, frame1, frame2, joint, out);
}

// Same sequence and grouping as the two-body kind, built with the one-body helpers because only
// body 2 has a solver velocity to change.
std::size_t JointOneBodyConstraint::lock_axes(const JointRowContext& ctx, const IntegrationParameters& params,
                                              const JointFixedSolverBody& body1, const JointSolverBody& body2,
                                              const Isometry& frame1, const Isometry& frame2,
                                              const JointDefinition& joint, std::span<JointOneBodyConstraint> out) {
  const JointMasks m(joint);
  const JointConstraintHelper h =
      JointConstraintHelper::make(frame1, frame2, body1.world_com, body2.world_com, m.locked);
  const auto motor_params = [&](std::size_t axis) { return MotorParameters::of(joint.motors[axis], params.dt); };

  std::size_t n = 0;
  if (has(m.motorized, 2) && m.free_of_coupling(2)) {
    n = checked_push(out, n, h.motor_angular_one_body(ctx, body1, body2, motor_params(2), motor(2)));
  }
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.motorized, i) && m.free_of_coupling(i)) {
      n = checked_push(out, n,
                       h.motor_linear_one_body(ctx, body1, body2, i, motor_params(i), limits_if(m, joint, i),
                                               motor(i)));
    }
  }
  // Unlike the two-body kind, only a motor on the first coupled axis drives the pair.
  if (m.first_coupled && has(m.motorized, *m.first_coupled)) {
    const uint8_t f = *m.first_coupled;
    n = checked_push(out, n,
                     h.motor_linear_coupled_one_body(ctx, body1, body2, m.coupled, motor_params(f),
                                                     limits_if(m, joint, f), motor(f)));
  }
  JointConstraintHelper::finalize_one_body(out.subspan(0, n));

  // As above, locks and limits form their own group, starting after the last motor row.
  const std::size_t group2 = n;
  if (has(m.locked, 2)) n = checked_push(out, n, h.lock_angular_one_body(ctx, body1, body2, dof(2)));
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.locked, i)) n = checked_push(out, n, h.lock_linear_one_body(ctx, body1, body2, i, dof(i)));
  }
  if (has(m.limited, 2) && m.free_of_coupling(2)) {
    n = checked_push(out, n, h.limit_angular_one_body(ctx, body1, body2, range_of(joint, 2), limit(2)));
  }
  for (uint8_t i = 0; i < 2; ++i) {
    if (has(m.limited, i) && m.free_of_coupling(i)) {
      n = checked_push(out, n, h.limit_linear_one_body(ctx, body1, body2, i, range_of(joint, i), limit(i)));
    }
  }
  if ((m.coupled & 3) != 0 && has(m.limited, *m.first_coupled)) {
    const uint8_t f = *m.first_coupled;
    n = checked_push(out, n,
                     h.limit_linear_coupled_one_body(ctx, body1, body2, m.coupled, range_of(joint, f), limit(f)));
  }
  JointConstraintHelper::finalize_one_body(out.subspan(group2, n - group2));
  return n;
}

namespace {

using joint_rows_detail::clamp_impulse;
using joint_rows_detail::velocity_at;

// Each kind has its own destination: locks go to the joint's impulses, limits and motors to their
// entries in the joint's data. None is tested first, so its axis value does not matter.
void store(ImpulseJoint& joint, WritebackId writeback, float impulse) {
  if (writeback.kind == Kind::None) return;
  if (writeback.axis > 2) platform::fatal("Matrix index out of bounds.");
  switch (writeback.kind) {
    case Kind::Dof:
      joint.impulses[writeback.axis] = impulse;
      break;
    case Kind::Limit:
      joint.data.limits[writeback.axis].impulse = impulse;
      break;
    case Kind::Motor:
      joint.data.motors[writeback.axis].impulse = impulse;
      break;
    case Kind::None:
      break;
  }
}

}  // namespace

// One iteration on one row: measure the velocity error along it, update the total impulse, and
// apply only the change to both bodies.
void JointTwoBodyConstraint::solve(std::span<SolverVelocity> velocities) {
  SolverVelocity& v1 = velocity_at(velocities, solver_vel1);
  SolverVelocity& v2 = velocity_at(velocities, solver_vel2);
  const float dvel = lin_jacobian.dot(v2.linear - v1.linear) + ang_jacobian2 * v2.angular - ang_jacobian1 * v1.angular;
  // The gain term makes a soft row yield as its impulse grows. With impulse 0, inv_lhs 0.5, dvel 2
  // and rhs 0 the candidate is 1.
  const float candidate = impulse + inv_lhs * (dvel + rhs - cfm_gain * impulse);
  // The bounds apply to the total and not to the step, so a later iteration can take back impulse
  // given earlier. A candidate of 1 with a maximum of 0.8 gives 0.8, and delta is 0.8 minus what
  // was already applied.
  const float next = clamp_impulse(candidate, impulse_min, impulse_max);
  const float delta = next - impulse;
  impulse = next;
  // The bodies receive opposite signs: a positive delta lowers the relative velocity measured in
  // dvel. Flipping one sign alone would make the iterations drive the error up.
  v1.linear += im1.component_mul(lin_jacobian) * delta;
  v1.angular += ang_jacobian1 * delta;
  v2.linear -= im2.component_mul(lin_jacobian) * delta;
  v2.angular -= ang_jacobian2 * delta;
}

// Body 1 does not appear in dvel, so its motion can count only through rhs. Nothing is applied to
// it either.
void JointOneBodyConstraint::solve(std::span<SolverVelocity> velocities) {
  SolverVelocity& v2 = velocity_at(velocities, solver_vel2);
  const float dvel = lin_jacobian.dot(v2.linear) + ang_jacobian2 * v2.angular;
  const float candidate = impulse + inv_lhs * (dvel + rhs - cfm_gain * impulse);
  const float next = clamp_impulse(candidate, impulse_min, impulse_max);
  const float delta = next - impulse;
  impulse = next;
  v2.linear -= im2.component_mul(lin_jacobian) * delta;
  v2.angular -= ang_jacobian2 * delta;
}

namespace joint_rows_detail {

[[noreturn]] void velocity_out_of_range() {
  platform::fatal("index out of bounds: a joint row's body is beyond the island");
}

}  // namespace joint_rows_detail

// Stores the accumulated total, so it belongs after the last solve iteration.
void JointTwoBodyConstraint::write_back_impulses(ImpulseJoint& joint) const { store(joint, writeback, impulse); }
void JointOneBodyConstraint::write_back_impulses(ImpulseJoint& joint) const { store(joint, writeback, impulse); }

}  // namespace tavorn2d::dynamics::solver
