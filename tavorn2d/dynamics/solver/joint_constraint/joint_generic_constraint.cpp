// Generic joint rows: their Jacobians, the two lock_axes builders, finalisation, the projected
// Gauss-Seidel solve and the impulse write-back.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"

#include <cmath>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

using Kind = WritebackId::Kind;
constexpr float MAXF = quillet2d::MAXF;

// The range is checked on every use, because the offsets come from rows filled earlier and the
// buffer belongs to the whole island. A range that runs past the end stops the program instead of
// reading another row's floats.
std::span<const float> slice(std::span<const float> buffer, std::size_t start, std::size_t len) {
  if (start + len > buffer.size()) platform::fatal("Matrix slicing out of bounds.");
  return buffer.subspan(start, len);
}

// The loop runs over a's length, so b must be at least as long. The callers here pass two spans of
// the same ndofs.
float dot(std::span<const float> a, std::span<const float> b) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
  return sum;
}

float max0(float x) { return x > 0.0f ? x : 0.0f; }  // NaN gives 0

// Overwrites the one slot chosen by the row's kind and axis: 0 and 1 are the linear axes, 2 the
// angular one. A None row returns before the axis is checked, so its axis may hold anything.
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

// Writes one side's Jacobian and weighted Jacobian at j (checked room) and advances j.
void side_jacobian(const JointGenericSide& side, Vector2 lin, float ang, std::vector<float>& jacobians,
                   std::size_t& j) {
  // A link's motion is spread over its multibody's degrees of freedom, so the multibody fills the
  // block itself. The readers expect ndofs Jacobian entries followed directly by ndofs weighted
  // ones.
  if (side.multibody != nullptr) {
    side.multibody->fill_jacobians(side.link, lin, ang, j, jacobians);
    return;
  }
  const JointGenericSolverBody& b = *side.body;
  // Room is made before the pointer below is taken, since growing a vector can move its storage
  // and leave an older pointer dangling.
  ensure_jacobian_room(jacobians, j, 6);
  float* e = jacobians.data() + j;
  e[0] = lin.x;
  e[1] = lin.y;
  e[2] = ang;
  // The second half is the first weighted by inverse mass, so their dot product is this side's
  // share of the row's effective inverse mass. With im = (0.5, 0.5), sqrt_ii = 0.5, lin = (1, 0)
  // and ang = 2 the block ends as 1, 0, 1, 0.5, 0, 1, giving 0.5 + 1 = 1.5, which equals im +
  // sqrt_ii² · ang².
  e[3] = b.im.x * lin.x;
  e[4] = b.im.y * lin.y;
  e[5] = b.sqrt_ii * ang;
  // The solver keeps plain angular velocities scaled by 1/sqrt_ii; the row works in that space.
  e[2] = e[5];
  j += 6;
}

// Fills only the Jacobians and the addressing of a row. The targets, bounds and softness stay at
// the row's defaults until the caller sets them.
JointGenericTwoBodyConstraint lock_jacobians_generic(WritebackId writeback, std::size_t joint_id,
                                                     const JointGenericSide& s1, const JointGenericSide& s2,
                                                     Vector2 lin, float ang1, float ang2,
                                                     std::vector<float>& jacobians, std::size_t& j) {
  JointGenericTwoBodyConstraint row;
  row.writeback = writeback;
  row.joint_id = joint_id;
  // Each offset is recorded just before its side is written, because side_jacobian moves j past
  // the block.
  row.j_id1 = j;
  side_jacobian(s1, lin, ang1, jacobians, j);
  row.j_id2 = j;
  side_jacobian(s2, lin, ang2, jacobians, j);
  row.is_rigid_body1 = s1.multibody == nullptr;
  row.is_rigid_body2 = s2.multibody == nullptr;
  row.ndofs1 = row.is_rigid_body1 ? 3 : s1.multibody->ndofs;
  row.ndofs2 = row.is_rigid_body2 ? 3 : s2.multibody->ndofs;
  // The index has two meanings: for a rigid side it selects an entry of the solver velocities, for
  // a multibody it is the first float of its run in the generic velocities. The is_rigid_body
  // flags tell solve which one applies.
  row.solver_vel1 = row.is_rigid_body1 ? s1.body->solver_index : s1.multibody->solver_index;
  row.solver_vel2 = row.is_rigid_body2 ? s2.body->solver_index : s2.multibody->solver_index;
  return row;
}

// Only the link's side is stored. Body 1 is not changed by the row, so its velocity enters through
// the right-hand side that lock_axes sets.
JointGenericOneBodyConstraint one_body_jacobians(WritebackId writeback, std::size_t joint_id, const Multibody& mb,
                                                 std::size_t link, Vector2 lin, float ang2,
                                                 std::vector<float>& jacobians, std::size_t& j) {
  JointGenericOneBodyConstraint row;
  row.writeback = writeback;
  row.joint_id = joint_id;
  row.j_id2 = j;
  mb.fill_jacobians(link, lin, ang2, j, jacobians);
  row.ndofs2 = mb.ndofs;
  row.solver_vel2 = mb.solver_index;
  return row;
}

// The wrapped half-angle error of an angular motor: the candidate of smaller magnitude between e and
// e − 2·sign(e), the sign taken from the bit pattern.
float half_angle_error(float theta, float target) {
  const float e = platform::dmath::sin(theta * 0.5f) - platform::dmath::sin(target * 0.5f);
  // Keeps the motor from turning the long way round. For theta = 3 and target = -3, e is about
  // 1.995 and e2 about -0.005, so the small step across the half turn wins. An exact tie at |e| =
  // 1 goes to e2.
  const float e2 = e - 2.0f * std::copysign(1.0f, e);
  return std::fabs(e) < std::fabs(e2) ? e : e2;
}

struct AngularLimitRow {
  float lo;
  float hi;
  float error;
};

// Compares sines of half angles. Theta comes from atan2, so its half lies within a quarter turn of
// zero, where the sine is increasing and limits in that same range keep their order. For min = -1,
// max = 1, theta = 1.2 the error is 0.565 - 0.479 = 0.085 and only the upper impulse bound opens.
AngularLimitRow angular_limit(float theta, const AxisLimits& limits) {
  const float s = platform::dmath::sin(theta * 0.5f);
  const float s_min = platform::dmath::sin(limits.min * 0.5f);
  const float s_max = platform::dmath::sin(limits.max * 0.5f);
  return {s_min >= s ? -MAXF : -0.0f, s >= s_max ? MAXF : 0.0f, max0(s - s_max) - max0(s_min - s)};
}

struct LinearLimitRow {
  float lo;
  float hi;
  float error;
};

// Strictly between the limits both bounds are zero, so the row can apply no impulse. At or past a
// limit only the bound that pushes back opens: with min = 0, max = 2, dist = 2.5 the result is lo
// = 0, hi = MAXF, error = 0.5. Equal limits met exactly open both.
LinearLimitRow linear_limit(float dist, const AxisLimits& limits) {
  return {limits.min >= dist ? -MAXF : 0.0f, limits.max <= dist ? MAXF : 0.0f,
          max0(dist - limits.max) - max0(limits.min - dist)};
}

// The out span is the slots reserved for this joint, so writing past it would overwrite another
// joint's rows or leave the list.
template <typename Row>
void push(std::span<Row> out, std::size_t& n, const Row& row) {
  if (n >= out.size()) platform::fatal("index out of bounds: joint rows beyond their reserved slots");
  out[n++] = row;
}

}  // namespace

// Writes the joint's rows in two groups, motors and then locks and limits, and returns how many it
// wrote. The number depends only on the axis masks, never on the pose, so a joint fills the same
// slots each time it is updated. Both j and the buffer advance with every row.
std::size_t JointGenericTwoBodyConstraint::lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                                                     const JointGenericSide& s1, const JointGenericSide& s2,
                                                     const Isometry& frame1, const Isometry& frame2,
                                                     const JointDefinition& joint, std::vector<float>& jacobians,
                                                     std::size_t& j, std::span<JointGenericTwoBodyConstraint> out) {
  const JointRowContext ctx = JointRowContext::of(params, joint_id);
  const uint8_t locked = joint.locked_axes & JointAxes::ALL;
  const uint8_t motors = joint.motor_axes & JointAxes::ALL;
  const uint8_t limits = joint.limit_axes & JointAxes::ALL;
  const JointConstraintHelper h = JointConstraintHelper::make(frame1, frame2, s1.world_com, s2.world_com, locked);
  // The relative angle, between minus and plus half a turn. The motor and limit rows use it, while
  // the lock row works from ang_err directly.
  const float theta = platform::dmath::atan2(h.ang_err.im, h.ang_err.re);
  auto angular = [&](WritebackId w) { return lock_jacobians_generic(w, joint_id, s1, s2, {}, 1.0f, 1.0f, jacobians, j); };
  auto linear = [&](WritebackId w, std::size_t i) {
    return lock_jacobians_generic(w, joint_id, s1, s2, h.basis[i], h.cmat1_basis[i], h.cmat2_basis[i], jacobians, j);
  };

  std::size_t n = 0;
  if (motors & JointAxes::ANG) {
    const MotorParameters p = MotorParameters::of(joint.motors[2], params.dt);
    JointGenericTwoBodyConstraint row = angular({Kind::Motor, 2});
    // With no position gain the error is not evaluated at all, so a target_pos that is not finite
    // cannot turn rhs into NaN through a multiplication by zero.
    const float bias = p.erp_inv_dt != 0.0f ? p.erp_inv_dt * half_angle_error(theta, p.target_pos) : 0.0f;
    // The solve drives (v2 - v1) + rhs towards zero, so the target velocity enters negated: a pure
    // velocity motor with target 3 gets rhs = -3 and, without softness, settles at v2 - v1 = 3.
    row.rhs = bias - p.target_vel;
    // A motor's pull towards its target position is part of its job rather than error correction,
    // so it is kept in the bias-free target too.
    row.rhs_no_bias = row.rhs;
    row.impulse_min = -p.max_impulse;
    row.impulse_max = p.max_impulse;
    row.cfm_coeff = p.cfm_coeff;
    row.cfm_gain = p.cfm_gain;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((motors & (1u << i)) == 0) continue;
    const MotorParameters p = MotorParameters::of(joint.motors[i], params.dt);
    JointGenericTwoBodyConstraint row = linear({Kind::Motor, static_cast<uint8_t>(i)}, i);
    const float dist = h.lin_err.dot(h.basis[i]);
    row.rhs = (p.erp_inv_dt != 0.0f ? p.erp_inv_dt * (dist - p.target_pos) : 0.0f) - p.target_vel;
    row.rhs_no_bias = row.rhs;
    row.impulse_min = -p.max_impulse;
    row.impulse_max = p.max_impulse;
    row.cfm_coeff = p.cfm_coeff;
    row.cfm_gain = p.cfm_gain;
    push(out, n, row);
  }
  // Motor rows are finalised on their own, before the second group is appended.
  finalize_generic(out.first(n), jacobians);

  // Marks where the second group starts. Finalising adds into cfm_gain, so a row must pass through
  // it exactly once: with e = 2, cfm_coeff = 0.5 and cfm_gain = 0.1 the first pass gives 1.1, and
  // a second would give 2.1.
  const std::size_t group2 = n;
  if (locked & JointAxes::ANG) {
    JointGenericTwoBodyConstraint row = angular({Kind::Dof, 2});
    // Only the correction term goes into rhs; rhs_no_bias keeps the row's default, since both
    // sides' velocities are read during the solve.
    row.rhs = ctx.erp_inv_dt * h.ang_err.im;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((locked & (1u << i)) == 0) continue;
    JointGenericTwoBodyConstraint row = linear({Kind::Dof, static_cast<uint8_t>(i)}, i);
    row.rhs = ctx.erp_inv_dt * h.lin_err.dot(h.basis[i]);
    push(out, n, row);
  }
  // A limit row is made even while the joint is inside its range; its zero bounds then keep it
  // inactive.
  if (limits & JointAxes::ANG) {
    JointGenericTwoBodyConstraint row = angular({Kind::Limit, 2});
    const AngularLimitRow l = angular_limit(theta, joint.limits[2]);
    row.impulse_min = l.lo;
    row.impulse_max = l.hi;
    row.rhs = ctx.erp_inv_dt * l.error;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((limits & (1u << i)) == 0) continue;
    JointGenericTwoBodyConstraint row = linear({Kind::Limit, static_cast<uint8_t>(i)}, i);
    const LinearLimitRow l = linear_limit(h.lin_err.dot(h.basis[i]), joint.limits[i]);
    row.impulse_min = l.lo;
    row.impulse_max = l.hi;
    row.rhs = ctx.erp_inv_dt * l.error;
    push(out, n, row);
  }
  finalize_generic(out.subspan(group2, n - group2), jacobians);
  return n;
}

// Same rows in the same order as the two-body version, but body 1 has no Jacobian. Its known
// velocity is folded into each right-hand side instead.
std::size_t JointGenericOneBodyConstraint::lock_axes(const IntegrationParameters& params, std::size_t joint_id,
                                                     const JointFixedSolverBody& body1, const Multibody& mb,
                                                     std::size_t link, Point2 world_com2, const Isometry& frame1,
                                                     const Isometry& frame2, const JointDefinition& joint,
                                                     std::vector<float>& jacobians, std::size_t& j,
                                                     std::span<JointGenericOneBodyConstraint> out) {
  const JointRowContext ctx = JointRowContext::of(params, joint_id);
  const uint8_t locked = joint.locked_axes & JointAxes::ALL;
  const uint8_t motors = joint.motor_axes & JointAxes::ALL;
  const uint8_t limits = joint.limit_axes & JointAxes::ALL;
  const JointConstraintHelper h = JointConstraintHelper::make(frame1, frame2, body1.world_com, world_com2, locked);
  const float theta = platform::dmath::atan2(h.ang_err.im, h.ang_err.re);
  const float w1 = body1.angvel;
  auto angular = [&](WritebackId w) { return one_body_jacobians(w, joint_id, mb, link, {}, 1.0f, jacobians, j); };
  auto linear = [&](WritebackId w, std::size_t i) {
    return one_body_jacobians(w, joint_id, mb, link, h.basis[i], h.cmat2_basis[i], jacobians, j);
  };
  // Body 1's velocity along a linear row, which the row must cancel.
  auto proj1 = [&](std::size_t i) { return -h.basis[i].dot(body1.linvel) - h.cmat1_basis[i] * w1; };

  std::size_t n = 0;
  if (motors & JointAxes::ANG) {
    const MotorParameters p = MotorParameters::of(joint.motors[2], params.dt);
    JointGenericOneBodyConstraint row = angular({Kind::Motor, 2});
    const float bias = p.erp_inv_dt != 0.0f ? p.erp_inv_dt * half_angle_error(theta, p.target_pos) : 0.0f;
    // Body 1's spin is subtracted along with the target, so the motor speed is relative to it:
    // with w1 = 1 and target 3, rhs is -4 without a position term and the link is driven to 4.
    row.rhs = (-w1 - p.target_vel) + bias;
    row.rhs_no_bias = row.rhs;
    row.impulse_min = -p.max_impulse;
    row.impulse_max = p.max_impulse;
    row.cfm_coeff = p.cfm_coeff;
    row.cfm_gain = p.cfm_gain;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((motors & (1u << i)) == 0) continue;
    const MotorParameters p = MotorParameters::of(joint.motors[i], params.dt);
    JointGenericOneBodyConstraint row = linear({Kind::Motor, static_cast<uint8_t>(i)}, i);
    const float dist = h.lin_err.dot(h.basis[i]);
    row.rhs = (proj1(i) - p.target_vel) + (p.erp_inv_dt != 0.0f ? p.erp_inv_dt * (dist - p.target_pos) : 0.0f);
    row.rhs_no_bias = row.rhs;
    row.impulse_min = -p.max_impulse;
    row.impulse_max = p.max_impulse;
    row.cfm_coeff = p.cfm_coeff;
    row.cfm_gain = p.cfm_gain;
    push(out, n, row);
  }
  finalize_generic_one_body(out.first(n), jacobians);

  const std::size_t group2 = n;
  if (locked & JointAxes::ANG) {
    JointGenericOneBodyConstraint row = angular({Kind::Dof, 2});
    row.rhs = ctx.erp_inv_dt * h.ang_err.im - w1;
    // Body 1's motion is not a position error, so it stays when the bias is dropped. Without it
    // the link would be driven to rest instead of following body 1.
    row.rhs_no_bias = -w1;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((locked & (1u << i)) == 0) continue;
    JointGenericOneBodyConstraint row = linear({Kind::Dof, static_cast<uint8_t>(i)}, i);
    // Computed once because both targets need it: rhs adds the correction to it, rhs_no_bias is
    // this term alone.
    const float p1 = proj1(i);
    row.rhs = ctx.erp_inv_dt * h.lin_err.dot(h.basis[i]) + p1;
    row.rhs_no_bias = p1;
    push(out, n, row);
  }
  if (limits & JointAxes::ANG) {
    JointGenericOneBodyConstraint row = angular({Kind::Limit, 2});
    const AngularLimitRow l = angular_limit(theta, joint.limits[2]);
    row.impulse_min = l.lo;
    row.impulse_max = l.hi;
    row.rhs = ctx.erp_inv_dt * l.error - w1;
    row.rhs_no_bias = -w1;
    push(out, n, row);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if ((limits & (1u << i)) == 0) continue;
    JointGenericOneBodyConstraint row = linear({Kind::Limit, static_cast<uint8_t>(i)}, i);
    const LinearLimitRow l = linear_limit(h.lin_err.dot(h.basis[i]), joint.limits[i]);
    const float p1 = proj1(i);
    row.impulse_min = l.lo;
    row.impulse_max = l.hi;
    row.rhs = ctx.erp_inv_dt * l.error + p1;
    row.rhs_no_bias = p1;
    push(out, n, row);
  }
  // Starts at group2 so that the motor rows, already finalised, do not gain their softness twice.
  finalize_generic_one_body(out.subspan(group2, n - group2), jacobians);
  return n;
}

// Needs the rows' Jacobians and softness already in place. The sum of each side's Jacobian times
// its weighted Jacobian is the velocity change along the row per unit of impulse.
void finalize_generic(std::span<JointGenericTwoBodyConstraint> rows, std::span<const float> jacobians) {
  for (JointGenericTwoBodyConstraint& r : rows) {
    const float e = dot(slice(jacobians, r.j_id1, r.ndofs1), slice(jacobians, r.j_id1 + r.ndofs1, r.ndofs1)) +
                    dot(slice(jacobians, r.j_id2, r.ndofs2), slice(jacobians, r.j_id2 + r.ndofs2, r.ndofs2));
    // Turns the relative softness into an absolute one and adds the motor's own gain. With e =
    // 1.5, cfm_coeff = 0 and cfm_gain = 0.5 the gain stays 0.5 and the value inverted below is 2.
    r.cfm_gain = e * r.cfm_coeff + r.cfm_gain;
    r.inv_lhs = inv_open(e + r.cfm_gain);
  }
}

void finalize_generic_one_body(std::span<JointGenericOneBodyConstraint> rows, std::span<const float> jacobians) {
  for (JointGenericOneBodyConstraint& r : rows) {
    const float e = dot(slice(jacobians, r.j_id2, r.ndofs2), slice(jacobians, r.j_id2 + r.ndofs2, r.ndofs2));
    r.cfm_gain = e * r.cfm_coeff + r.cfm_gain;
    r.inv_lhs = inv_open(e + r.cfm_gain);
  }
}

namespace {

// The lower bound is tested first. A NaN candidate fails both comparisons and comes out as hi.
float clamp_impulse(float candidate, float lo, float hi) {
  if (lo > candidate) return lo;
  return candidate < hi ? candidate : hi;
}

// A side's velocity along the row, and the application of its weighted Jacobian.
float side_velocity(bool rigid, std::size_t solver_vel, std::size_t n, std::span<const float> jac,
                    std::span<const SolverVelocity> velocities, std::span<const float> generic) {
  if (rigid) {
    // Also covers side_apply, which indexes the same entry unchecked; solve must therefore read a
    // side's velocity before it applies an impulse to it.
    if (solver_vel >= velocities.size()) platform::fatal("index out of bounds: solver body beyond the island");
    const SolverVelocity& v = velocities[solver_vel];
    return (jac[0] * v.linear.x + jac[1] * v.linear.y) + jac[2] * v.angular;
  }
  return dot(jac, slice(generic, solver_vel, n));
}

void side_apply(bool rigid, std::size_t solver_vel, std::size_t n, std::span<const float> w, float delta,
                std::span<SolverVelocity> velocities, std::span<float> generic) {
  if (rigid) {
    SolverVelocity& v = velocities[solver_vel];
    v.linear.x += w[0] * delta;
    v.linear.y += w[1] * delta;
    v.angular += w[2] * delta;
    return;
  }
  if (solver_vel + n > generic.size()) platform::fatal("Matrix slicing out of bounds.");
  for (std::size_t k = 0; k < n; ++k) generic[solver_vel + k] += w[k] * delta;
}

}  // namespace

void JointGenericTwoBodyConstraint::solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
                                          std::span<const float> jacobians) {
  const std::span<const float> j1 = slice(jacobians, j_id1, ndofs1);
  const std::span<const float> w1 = slice(jacobians, j_id1 + ndofs1, ndofs1);
  const std::span<const float> j2 = slice(jacobians, j_id2, ndofs2);
  const std::span<const float> w2 = slice(jacobians, j_id2 + ndofs2, ndofs2);
  // Both velocities are read before either side is changed, so the row sees one consistent state
  // even when the two sides share entries.
  const float v1 = side_velocity(is_rigid_body1, solver_vel1, ndofs1, j1, velocities, generic_velocities);
  const float v2 = side_velocity(is_rigid_body2, solver_vel2, ndofs2, j2, velocities, generic_velocities);
  const float dvel = (v2 - v1) + rhs;
  // The accumulated impulse is clamped, not the step, so a later pass may take back what an
  // earlier one gave. With impulse = 1, inv_lhs = 0.5, no softness and a lower bound of 0, dvel =
  // -4 proposes -1, which is clamped to 0, and delta becomes -1. Subtracting cfm_gain · impulse
  // lets a soft row settle with some velocity left.
  const float next = clamp_impulse(impulse + (dvel - cfm_gain * impulse) * inv_lhs, impulse_min, impulse_max);
  const float delta = next - impulse;
  impulse = next;
  // A positive impulse speeds up side 1 and slows side 2 along the row, which lowers v2 - v1. The
  // opposite signs here must match that difference.
  side_apply(is_rigid_body1, solver_vel1, ndofs1, w1, delta, velocities, generic_velocities);
  side_apply(is_rigid_body2, solver_vel2, ndofs2, w2, -delta, velocities, generic_velocities);
}

void JointGenericOneBodyConstraint::solve(std::span<float> generic_velocities, std::span<const float> jacobians) {
  const std::span<const float> j = slice(jacobians, j_id2, ndofs2);
  const std::span<const float> w = slice(jacobians, j_id2 + ndofs2, ndofs2);
  // Body 1's velocity is already inside rhs, so only the link's multibody is read.
  const float dvel = dot(j, slice(generic_velocities, solver_vel2, ndofs2)) + rhs;
  const float next = clamp_impulse(impulse + (dvel - cfm_gain * impulse) * inv_lhs, impulse_min, impulse_max);
  const float delta = next - impulse;
  impulse = next;
  // The empty span is never touched, because the non-rigid branch uses the generic velocities
  // alone.
  side_apply(false, solver_vel2, ndofs2, w, -delta, {}, generic_velocities);
}

void JointGenericTwoBodyConstraint::write_back_impulses(ImpulseJoint& joint) const { store(joint, writeback, impulse); }

void JointGenericOneBodyConstraint::write_back_impulses(ImpulseJoint& joint) const {
  // Such a row has no impulse joint to store into. JointConstraintsSet makes the same test
  // earlier, before it looks up the joint's edge.
  if (joint_id == NO_JOINT) return;
  store(joint, writeback, impulse);
}

}  // namespace tavorn2d::dynamics::solver
