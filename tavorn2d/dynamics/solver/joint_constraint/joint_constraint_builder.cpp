// Joint rows from the joint frames: the per-substep geometry, every row kind in its two-body and
// one-body form, the finalisation of a group of rows, and the builders that drive them.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float MAXF = quillet2d::MAXF;

// max(x, 0) with a NaN x giving 0.
float positive_part(float x) { return x > 0.0f ? x : 0.0f; }

// The basis and lever-arm arrays hold two entries, so an axis of 2, which stands for the angle
// elsewhere in these rows, would read past their end in a linear row.
void check_axis(std::size_t axis) {
  if (axis > 1) platform::fatal("Matrix index out of bounds.");
}

// Half-angle sine of the relative rotation, and of the two limits: monotonic over (−2π, 2π), and
// free of the wrap-around of the angle itself.
struct AngularLimitTerms {
  float s = 0.0f;
  float s_min = 0.0f;
  float s_max = 0.0f;
};

// The angle comes out of atan2 within [−π, π], where the sine of its half rises steadily, so
// comparing sines orders the angle against the limits as comparing the angles would. Limits of
// ±π/2 give about ±0.707, and an angle of 2π/3 gives about 0.866, which is past the upper one.
AngularLimitTerms angular_limit_terms(quillet2d::Rotation ang_err, JointLimitRange limits) {
  const float angle = platform::dmath::atan2(ang_err.im, ang_err.re);
  return {platform::dmath::sin(angle / 2.0f), platform::dmath::sin(limits.min / 2.0f),
          platform::dmath::sin(limits.max / 2.0f)};
}

// A limited motor's target velocity, slowed to what reaches the limit within one substep.
float clamp_motor_velocity(float v, float dist, float inv_dt, std::optional<JointLimitRange> limits) {
  // Without limits the target passes through unchanged. With a maximum of 1.0, a distance of 0.9
  // and an inv_dt of 60, hi is 6, so a target of 10 becomes 6. At a distance of 1.1 hi is −6, so
  // the target is turned back towards the range. With inv_dt at 0 both bounds are 0 for finite
  // limits and distance, and the motor asks for no velocity.
  if (!limits) return v;
  const float lo = (limits->min - dist) * inv_dt;
  const float hi = (limits->max - dist) * inv_dt;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Several linear axes treated as one: the offset along them becomes a single distance with a
// single direction, so one row can limit or drive it.
struct CoupledProjection {
  Vector2 dir;  // unit direction of the coupled offset (zero when the offset is)
  float dist = 0.0f;
  float e1 = 0.0f;  // unscaled angular entries, already divided by dist
  float e2 = 0.0f;
};

// Sums the offset along the coupled axes only, then normalises the sum. The angular entries are
// weighted by the same components as the direction, so they stay the lever terms of that
// direction. With offsets of 3 and 4 on the two axes, dist is 5, dir is 0.6 and 0.8 along them,
// and e1 is 0.6 of the first lever term plus 0.8 of the second.
CoupledProjection coupled_projection(const JointConstraintHelper& h, uint8_t coupled_axes) {
  Vector2 d;
  float e1 = 0.0f;
  float e2 = 0.0f;
  for (std::size_t i = 0; i < 2; ++i) {
    if ((coupled_axes & (1u << i)) == 0) continue;
    const float k = h.lin_err.dot(h.basis[i]);
    d += h.basis[i] * k;
    e1 += k * h.cmat1_basis[i];
    e2 += k * h.cmat2_basis[i];
  }
  const float dist = std::sqrt(d.norm_squared());
  // The angular sums carry the same factor k as the offset, so they need the same division by the
  // distance; otherwise the row's angular part would grow with the offset while its linear part
  // stayed of unit length.
  const float inv_dist = inv_open(dist);
  return {d * inv_dist, dist, e1 * inv_dist, e2 * inv_dist};
}

// Every field of a fresh row, written where the row lies: the hinge path rewrites its rows in place
// each substep instead of building them aside and copying them over.
inline void reset_row(JointTwoBodyConstraint& c, const JointRowContext& ctx, const JointSolverBody& b1,
                      const JointSolverBody& b2, WritebackId writeback) {
  // The bounds, jacobians and right-hand sides set here are neutral starting values that each kind
  // of row overwrites as needed. Anything a caller leaves alone keeps them, such as the zero
  // lin_jacobian of an angular row, so the reset has to come before the row's own fields are
  // written.
  c.writeback = writeback;
  c.solver_vel1 = b1.solver_vel;
  c.solver_vel2 = b2.solver_vel;
  c.joint_id = ctx.joint_id;
  c.impulse_min = -MAXF;
  c.impulse_max = MAXF;
  c.lin_jacobian = Vector2{};
  c.ang_jacobian1 = 0.0f;
  c.ang_jacobian2 = 0.0f;
  c.im1 = b1.im;
  c.im2 = b2.im;
  // The accumulated impulse starts at zero at every reset, so nothing carries over from the row
  // that lay here before.
  c.impulse = 0.0f;
  c.inv_lhs = 0.0f;
  c.rhs = 0.0f;
  c.rhs_no_bias = 0.0f;
  c.cfm_gain = 0.0f;
  c.cfm_coeff = ctx.cfm_coeff;
}

// The one-body form has no index, mass or jacobian for body 1. That body's motion enters as a
// constant in the right-hand sides, which the callers add after this reset.
inline void reset_row(JointOneBodyConstraint& c, const JointRowContext& ctx, const JointSolverBody& b2,
                      WritebackId writeback) {
  c.writeback = writeback;
  c.solver_vel2 = b2.solver_vel;
  c.joint_id = ctx.joint_id;
  c.impulse_min = -MAXF;
  c.impulse_max = MAXF;
  c.lin_jacobian = Vector2{};
  c.im2 = b2.im;
  c.impulse = 0.0f;
  c.ang_jacobian2 = 0.0f;
  c.inv_lhs = 0.0f;
  c.cfm_coeff = ctx.cfm_coeff;
  c.cfm_gain = 0.0f;
  c.rhs = 0.0f;
  c.rhs_no_bias = 0.0f;
}

JointTwoBodyConstraint two_body_row(const JointRowContext& ctx, const JointSolverBody& b1, const JointSolverBody& b2,
                                    WritebackId writeback) {
  JointTwoBodyConstraint c;
  reset_row(c, ctx, b1, b2, writeback);
  return c;
}

JointOneBodyConstraint one_body_row(const JointRowContext& ctx, const JointSolverBody& b2, WritebackId writeback) {
  JointOneBodyConstraint c;
  reset_row(c, ctx, b2, writeback);
  return c;
}

// Body 1's velocity along a row: the one-body rows carry it as a constant.
float body1_projection(Vector2 lin_jacobian, float ang1, const JointFixedSolverBody& b1) {
  // Rows measure body 2's velocity minus body 1's, hence the two minus signs. `ang1` must be the
  // plain lever term, not one scaled by sqrt_ii, because b1.angvel is multiplied in directly.
  return -lin_jacobian.dot(b1.linvel) - ang1 * b1.angvel;
}

// Replaces the joint's own softness and bounds with the motor's. It must run after the row has
// been reset or built as a lock, since both of those write the same fields.
void set_motor(JointTwoBodyConstraint& c, const MotorParameters& motor) {
  c.impulse_min = -motor.max_impulse;
  c.impulse_max = motor.max_impulse;
  c.cfm_coeff = motor.cfm_coeff;
  c.cfm_gain = motor.cfm_gain;
}

void set_motor(JointOneBodyConstraint& c, const MotorParameters& motor) {
  c.impulse_min = -motor.max_impulse;
  c.impulse_max = motor.max_impulse;
  c.cfm_coeff = motor.cfm_coeff;
  c.cfm_gain = motor.cfm_gain;
}

// Wraps an angle error into the shorter way round.
float wrap_angle(float e) {
  // One turn is taken off in the direction of the sign and the smaller magnitude wins. An error of
  // 4 becomes about −2.283, while an error of 1 stays, since 1 − 2π is farther from zero. Only a
  // single turn is removed, so an error beyond 3π in size still comes out larger than π.
  const float sgn = std::signbit(e) ? -1.0f : 1.0f;
  const float other = e - sgn * 6.2831855f;
  return std::fabs(e) < std::fabs(other) ? e : other;
}

// A zero gain skips the product instead of multiplying by it, because 0 times an infinite or NaN
// error would be NaN and would spoil the right-hand side of a pure velocity motor.
float motor_bias(const MotorParameters& motor, float error) {
  return motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * error : 0.0f;
}


// std::popcount is a library call on the base instruction set: every island set-up counts each
// joint's masks, so the counts of all byte values are worked out once, at compile time.
constexpr std::array<uint8_t, 256> kBitCounts = [] {
  std::array<uint8_t, 256> counts{};
  for (std::size_t value = 0; value < counts.size(); ++value) {
    uint8_t n = 0;
    // rest &= rest − 1 clears the lowest set bit, so the loop runs once per set bit: 0b0110
    // becomes 0b0100, then 0, and the count is 2.
    for (std::size_t rest = value; rest != 0; rest &= rest - 1) ++n;
    counts[value] = n;
  }
  return counts;
}();

constexpr std::size_t bit_count(uint8_t mask) { return kBitCounts[mask]; }

}  // namespace

// Tells how many rows to reserve for the joint. The number must cover what the update writes: the
// hinge path writes its rows through a bare pointer and relies on this count having made room for
// them. Both linear axes locked, with a motor and a limit on the free angle, give 2 + 1 + 1 = 4.
std::size_t joint_row_count(const JointDefinition& joint) {
  const uint8_t locked = joint.locked_axes;
  // A locked axis cannot move, so a limit or motor on it gets no row.
  const uint8_t limited = joint.limit_axes & static_cast<uint8_t>(~locked);
  const uint8_t motorized = joint.motor_axes & static_cast<uint8_t>(~locked);
  const uint8_t coupled = joint.coupled_axes;
  const uint8_t uncoupled = static_cast<uint8_t>(~coupled);
  std::size_t n = bit_count(locked);
  n += bit_count(static_cast<uint8_t>(limited & uncoupled));
  n += bit_count(static_cast<uint8_t>(motorized & uncoupled));
  // Coupled axes share rows: a limit on both coupled linear axes (bits 0 and 1) takes one row, not
  // two. The angle, bit 2, is tested apart from them.
  n += (motorized & coupled & 3) != 0 ? 1 : 0;
  n += (motorized & coupled & 4) != 0 ? 1 : 0;
  n += (limited & coupled & 3) != 0 ? 1 : 0;
  n += (limited & coupled & 4) != 0 ? 1 : 0;
  return n;
}

// Works out the values that are the same for each joint in a substep, so a caller can build the
// context once and change only joint_id. A zero dt gives an inv_dt of 0 instead of infinity, which
// keeps the products made with it finite.
JointRowContext JointRowContext::of(const IntegrationParameters& params, std::size_t joint_id) {
  const JointSoftness softness = JointSoftness::of(params);
  return {joint_id, softness.erp_inv_dt, softness.cfm_coeff, params.dt == 0.0f ? 0.0f : 1.0f / params.dt};
}

namespace {

// The body of JointConstraintHelper::make, inlined where the locked axes are known.
inline JointConstraintHelper make_helper(const Isometry& frame1, const Isometry& frame2, Point2 world_com1,
                                         Point2 world_com2, uint8_t locked_axes) {
  JointConstraintHelper h;
  // The basis is frame 1's axes in world space, the two columns of its rotation matrix. Linear
  // rows therefore push along axes that turn with body 1's side of the joint.
  const quillet2d::Rotation r1 = frame1.rotation;
  h.basis[0] = Vector2{r1.re, r1.im};
  h.basis[1] = Vector2{-r1.im, r1.re};
  h.lin_err = frame2.translation - frame1.translation;

  // Body 1's lever arm starts from frame 2's origin, and the error along each locked axis is taken
  // out again. With both axes locked the point ends up at frame 1's origin, up to rounding. With
  // only the first locked and errors of 0.5 and 2 along the axes, it moves back by 0.5 along the
  // first and keeps the 2 along the second.
  Point2 anchor1 = frame2.translation;
  for (std::size_t i = 0; i < 2; ++i) {
    if ((locked_axes & (1u << i)) != 0) anchor1 -= h.basis[i] * h.lin_err.dot(h.basis[i]);
  }
  const Vector2 arm1 = anchor1 - world_com1;
  const Vector2 arm2 = frame2.translation - world_com2;
  for (std::size_t i = 0; i < 2; ++i) {
    // The lever terms are left unscaled here. Rows for moving bodies multiply them by sqrt_ii,
    // whereas a one-body row needs body 1's plain term for body1_projection().
    h.cmat1_basis[i] = arm1.perp(h.basis[i]);
    h.cmat2_basis[i] = arm2.perp(h.basis[i]);
  }

  const quillet2d::Rotation r2 = frame2.rotation;
  // The conjugate of r1 times r2, which is frame 2's rotation as seen from frame 1: 30° and 75°
  // give 45°.
  h.ang_err = quillet2d::Rotation{r1.re * r2.re + r1.im * r2.im, r1.re * r2.im - r1.im * r2.re};
  return h;
}

}  // namespace

JointConstraintHelper JointConstraintHelper::make(const Isometry& frame1, const Isometry& frame2, Point2 world_com1,
                                                  Point2 world_com2, uint8_t locked_axes) {
  return make_helper(frame1, frame2, world_com1, world_com2, locked_axes);
}

// ---- two-body rows ----

namespace {

// A linear lock row on a hinge's axis 0 or 1, written in place.
inline void write_lock_linear(JointTwoBodyConstraint& c, const JointConstraintHelper& h, const JointRowContext& ctx,
                              const JointSolverBody& b1, const JointSolverBody& b2, std::size_t axis,
                              WritebackId writeback) {
  // The bounds stay at the reset's ±MAXF, and that is what makes finalisation treat this row as a
  // lock.
  reset_row(c, ctx, b1, b2, writeback);
  c.lin_jacobian = h.basis[axis];
  // Scaling the lever term by the square root of the inverse inertia lets finalisation add the
  // plain square of the jacobian to the effective mass, with no separate inertia factor.
  c.ang_jacobian1 = h.cmat1_basis[axis] * b1.sqrt_ii;
  c.ang_jacobian2 = h.cmat2_basis[axis] * b2.sqrt_ii;
  c.rhs = ctx.erp_inv_dt * h.lin_err.dot(h.basis[axis]);
}

// The same row in a later substep of the step that wrote it whole. Which joint and bodies it serves,
// the bodies' inverse masses and the softness are then what that first write left, since neither a
// pass nor the finalisation touches them; every other field is written as above. The bounds are
// written again all the same: seeing them, the compiler knows the finalisation's rows are locks.
inline void rewrite_lock_linear(JointTwoBodyConstraint& c, const JointConstraintHelper& h,
                                const JointRowContext& ctx, const JointSolverBody& b1, const JointSolverBody& b2,
                                std::size_t axis, [[maybe_unused]] WritebackId writeback) {
#ifndef NDEBUG
  // Builds without NDEBUG check that the fields left alone still equal what a whole write would
  // give. The comparison is by bits, so equal NaNs pass and 0 against −0 does not.
  JointTwoBodyConstraint fresh;
  reset_row(fresh, ctx, b1, b2, writeback);
  const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  if (c.writeback != fresh.writeback || c.solver_vel1 != fresh.solver_vel1 || c.solver_vel2 != fresh.solver_vel2 ||
      c.joint_id != fresh.joint_id || !same(c.im1.x, fresh.im1.x) || !same(c.im1.y, fresh.im1.y) ||
      !same(c.im2.x, fresh.im2.x) || !same(c.im2.y, fresh.im2.y) || !same(c.cfm_coeff, fresh.cfm_coeff)) {
    platform::fatal("internal error: a hinge row kept a field its step changed");
  }
#endif
  c.impulse_min = -MAXF;
  c.impulse_max = MAXF;
  // The jacobians and right-hand sides cannot be kept from the last substep. The poses have moved,
  // and finalisation also subtracted parts of the first lock from the second in place.
  c.lin_jacobian = h.basis[axis];
  c.ang_jacobian1 = h.cmat1_basis[axis] * b1.sqrt_ii;
  c.ang_jacobian2 = h.cmat2_basis[axis] * b2.sqrt_ii;
  c.impulse = 0.0f;
  c.inv_lhs = 0.0f;
  c.rhs = ctx.erp_inv_dt * h.lin_err.dot(h.basis[axis]);
  c.rhs_no_bias = 0.0f;
  // Finalisation adds to cfm_gain instead of replacing it, so without this zero the softness would
  // pile up from one substep to the next.
  c.cfm_gain = 0.0f;
}

inline void write_lock_linear(JointOneBodyConstraint& c, const JointConstraintHelper& h, const JointRowContext& ctx,
                              const JointFixedSolverBody& b1, const JointSolverBody& b2, std::size_t axis,
                              WritebackId writeback) {
  reset_row(c, ctx, b2, writeback);
  c.lin_jacobian = h.basis[axis];
  c.ang_jacobian2 = h.cmat2_basis[axis] * b2.sqrt_ii;
  // Body 1's motion goes into both right-hand sides, while the position error goes only into rhs.
  // A pass that uses rhs_no_bias therefore still follows a moving body 1.
  c.rhs_no_bias = body1_projection(c.lin_jacobian, h.cmat1_basis[axis], b1);
  c.rhs = ctx.erp_inv_dt * h.lin_err.dot(h.basis[axis]) + c.rhs_no_bias;
}

}  // namespace

// Checked entry to the in-place writer. limit_linear() and motor_linear() both start from this row
// and then replace its bounds and right-hand sides, so a change to the lock row reaches them too.
JointTwoBodyConstraint JointConstraintHelper::lock_linear(const JointRowContext& ctx, const JointSolverBody& b1,
                                                          const JointSolverBody& b2, std::size_t axis,
                                                          WritebackId writeback) const {
  check_axis(axis);
  JointTwoBodyConstraint c;
  write_lock_linear(c, *this, ctx, b1, b2, axis, writeback);
  return c;
}

// Holds the relative angle at zero with a purely angular row; lin_jacobian stays zero from the
// reset. For small errors the sine is close to the angle: 0.1 gives about 0.0998.
JointTwoBodyConstraint JointConstraintHelper::lock_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                                           const JointSolverBody& b2, WritebackId writeback) const {
  JointTwoBodyConstraint c = two_body_row(ctx, b1, b2, writeback);
  c.ang_jacobian1 = b1.sqrt_ii;
  c.ang_jacobian2 = b2.sqrt_ii;
  c.impulse_min = -MAXF;
  c.impulse_max = MAXF;
  // The sine of the relative angle, not the angle.
  c.rhs = ctx.erp_inv_dt * ang_err.im;
  c.rhs_no_bias = 0.0f;
  return c;
}

// Turns the lock row into a limit that pushes only from the side that is reached. With a range of
// 0 to 1, a distance of 1.2 gives a bias of 0.2 times erp_inv_dt and impulses from 0 to INF. A
// distance of 0.5 gives bounds of 0 and 0, so the row can apply nothing.
JointTwoBodyConstraint JointConstraintHelper::limit_linear(const JointRowContext& ctx, const JointSolverBody& b1,
                                                           const JointSolverBody& b2, std::size_t axis,
                                                           JointLimitRange limits, WritebackId writeback) const {
  JointTwoBodyConstraint c = lock_linear(ctx, b1, b2, axis, writeback);
  const float dist = lin_err.dot(c.lin_jacobian);
  c.rhs = ctx.erp_inv_dt * (positive_part(dist - limits.max) - positive_part(limits.min - dist)) + c.rhs_no_bias;
  c.cfm_coeff = ctx.cfm_coeff;
  // When min and max are equal and the distance sits on them, both sides open to INF. Such a row
  // holds both ways, yet is_lock() still says no, so finalisation does not project later rows
  // against it.
  c.impulse_min = dist <= limits.min ? -INF : 0.0f;
  c.impulse_max = dist >= limits.max ? INF : 0.0f;
  return c;
}

JointTwoBodyConstraint JointConstraintHelper::limit_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                                            const JointSolverBody& b2, JointLimitRange limits,
                                                            WritebackId writeback) const {
  JointTwoBodyConstraint c = two_body_row(ctx, b1, b2, writeback);
  const AngularLimitTerms t = angular_limit_terms(ang_err, limits);
  c.ang_jacobian1 = b1.sqrt_ii;
  c.ang_jacobian2 = b2.sqrt_ii;
  c.impulse_min = t.s_min >= t.s ? -INF : 0.0f;
  c.impulse_max = t.s_max <= t.s ? INF : 0.0f;
  c.rhs = ctx.erp_inv_dt * (positive_part(t.s - t.s_max) - positive_part(t.s_min - t.s));
  c.rhs_no_bias = 0.0f;
  return c;
}

// Takes the geometry from the lock row and replaces its right-hand side. The position error enters
// with a plus and the wanted velocity with a minus, the same sign convention as the lock rows,
// where a positive error calls for a negative relative velocity.
JointTwoBodyConstraint JointConstraintHelper::motor_linear(const JointRowContext& ctx, const JointSolverBody& b1,
                                                           const JointSolverBody& b2, std::size_t axis,
                                                           const MotorParameters& motor,
                                                           std::optional<JointLimitRange> limits,
                                                           WritebackId writeback) const {
  JointTwoBodyConstraint c = lock_linear(ctx, b1, b2, axis, writeback);
  const float dist = lin_err.dot(c.lin_jacobian);
  const float bias = motor_bias(motor, dist - motor.target_pos);
  const float v = clamp_motor_velocity(motor.target_vel, dist, ctx.inv_dt, limits);
  c.rhs = bias - v;
  // Both right-hand sides are equal, so the pull towards target_pos is still there when
  // rhs_no_bias is used in place of rhs.
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// Unlike the linear motor this one takes no limits, so the target velocity is used as given.
JointTwoBodyConstraint JointConstraintHelper::motor_angular(const JointRowContext& ctx, const JointSolverBody& b1,
                                                            const JointSolverBody& b2, const MotorParameters& motor,
                                                            WritebackId writeback) const {
  JointTwoBodyConstraint c = two_body_row(ctx, b1, b2, writeback);
  const float angle = platform::dmath::atan2(ang_err.im, ang_err.re);
  c.ang_jacobian1 = b1.sqrt_ii;
  c.ang_jacobian2 = b2.sqrt_ii;
  // The error is wrapped so that the motor takes the short way round. At an angle of −3 with a
  // target of 3 the raw error of −6 becomes about 0.283, which leads across the ±π seam instead of
  // back through zero.
  c.rhs = motor_bias(motor, wrap_angle(angle - motor.target_pos)) - motor.target_vel;
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// Works like a rope between the frames: one row along the current offset keeps the coupled
// distance from exceeding limits.max, and limits.min is not read.
JointTwoBodyConstraint JointConstraintHelper::limit_linear_coupled(const JointRowContext& ctx,
                                                                   const JointSolverBody& b1,
                                                                   const JointSolverBody& b2, uint8_t coupled_axes,
                                                                   JointLimitRange limits,
                                                                   WritebackId writeback) const {
  JointTwoBodyConstraint c = two_body_row(ctx, b1, b2, writeback);
  const CoupledProjection p = coupled_projection(*this, coupled_axes);
  c.lin_jacobian = p.dir;
  c.ang_jacobian1 = p.e1 * b1.sqrt_ii;
  c.ang_jacobian2 = p.e2 * b2.sqrt_ii;
  // These bounds do not depend on the distance, unlike those of limit_linear(). The row is present
  // below the limit as well, and the right-hand side decides how much approach it lets through.
  c.impulse_min = 0.0f;
  c.impulse_max = INF;
  // Only the upper limit: the pair's distance cannot go below zero.
  const float x = p.dist - limits.max;
  // Below the limit the remaining gap over the substep is the speed still allowed: 0.1 short with
  // an inv_dt of 60 gives −6, so the distance may grow by up to 6 per second. Past the limit this
  // term is 0 and the erp term in rhs takes over.
  c.rhs_no_bias = (x <= 0.0f ? x : 0.0f) * ctx.inv_dt;
  c.rhs = (x >= 0.0f ? x : 0.0f) * ctx.erp_inv_dt + c.rhs_no_bias;
  return c;
}

// Drives the length of the coupled offset, not a signed position on an axis. The position target
// and the limits that clamp the velocity are therefore compared with p.dist.
JointTwoBodyConstraint JointConstraintHelper::motor_linear_coupled(const JointRowContext& ctx,
                                                                   const JointSolverBody& b1,
                                                                   const JointSolverBody& b2, uint8_t coupled_axes,
                                                                   const MotorParameters& motor,
                                                                   std::optional<JointLimitRange> limits,
                                                                   WritebackId writeback) const {
  JointTwoBodyConstraint c = two_body_row(ctx, b1, b2, writeback);
  const CoupledProjection p = coupled_projection(*this, coupled_axes);
  c.lin_jacobian = p.dir;
  c.ang_jacobian1 = p.e1 * b1.sqrt_ii;
  c.ang_jacobian2 = p.e2 * b2.sqrt_ii;
  const float v = clamp_motor_velocity(motor.target_vel, p.dist, ctx.inv_dt, limits);
  c.rhs = (motor.erp_inv_dt == 0.0f ? 0.0f : (p.dist - motor.target_pos) * motor.erp_inv_dt) - v;
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// ---- one-body rows ----

JointOneBodyConstraint JointConstraintHelper::lock_linear_one_body(const JointRowContext& ctx,
                                                                   const JointFixedSolverBody& b1,
                                                                   const JointSolverBody& b2, std::size_t axis,
                                                                   WritebackId writeback) const {
  // The check comes before the writer, which indexes the basis without checking.
  check_axis(axis);
  JointOneBodyConstraint c;
  write_lock_linear(c, *this, ctx, b1, b2, axis, writeback);
  return c;
}

// Body 1's spin is a constant in both right-hand sides, so body 2 is held to turn along with it
// and not merely to stop.
JointOneBodyConstraint JointConstraintHelper::lock_angular_one_body(const JointRowContext& ctx,
                                                                    const JointFixedSolverBody& b1,
                                                                    const JointSolverBody& b2,
                                                                    WritebackId writeback) const {
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  c.ang_jacobian2 = b2.sqrt_ii;
  c.impulse_min = -MAXF;
  c.impulse_max = MAXF;
  c.rhs = ctx.erp_inv_dt * ang_err.im - b1.angvel;
  c.rhs_no_bias = -b1.angvel;
  return c;
}

// Same bounds and bias as limit_linear(), but the row is built from the reset, so the jacobians
// are set here and body 1's velocity along the axis is added to both right-hand sides.
JointOneBodyConstraint JointConstraintHelper::limit_linear_one_body(const JointRowContext& ctx,
                                                                    const JointFixedSolverBody& b1,
                                                                    const JointSolverBody& b2, std::size_t axis,
                                                                    JointLimitRange limits,
                                                                    WritebackId writeback) const {
  check_axis(axis);
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  c.lin_jacobian = basis[axis];
  c.ang_jacobian2 = cmat2_basis[axis] * b2.sqrt_ii;
  const float dist = lin_err.dot(basis[axis]);
  c.impulse_min = dist <= limits.min ? -INF : 0.0f;
  c.impulse_max = dist >= limits.max ? INF : 0.0f;
  c.rhs_no_bias = body1_projection(c.lin_jacobian, cmat1_basis[axis], b1);
  c.rhs = ctx.erp_inv_dt * (positive_part(dist - limits.max) - positive_part(limits.min - dist)) + c.rhs_no_bias;
  c.cfm_coeff = ctx.cfm_coeff;
  c.cfm_gain = 0.0f;
  return c;
}

// The bounds come from the same sine comparison as in limit_angular(). Only the right-hand sides
// differ, each with body 1's spin taken off.
JointOneBodyConstraint JointConstraintHelper::limit_angular_one_body(const JointRowContext& ctx,
                                                                     const JointFixedSolverBody& b1,
                                                                     const JointSolverBody& b2, JointLimitRange limits,
                                                                     WritebackId writeback) const {
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  const AngularLimitTerms t = angular_limit_terms(ang_err, limits);
  c.ang_jacobian2 = b2.sqrt_ii;
  c.impulse_min = t.s_min >= t.s ? -INF : 0.0f;
  c.impulse_max = t.s_max <= t.s ? INF : 0.0f;
  c.rhs_no_bias = -b1.angvel;
  c.rhs = ctx.erp_inv_dt * (positive_part(t.s - t.s_max) - positive_part(t.s_min - t.s)) - b1.angvel;
  return c;
}

// The wanted velocity is relative to body 1, hence the added projection. The clamp is applied to
// the relative target before that, because the distance to the limit is relative as well.
JointOneBodyConstraint JointConstraintHelper::motor_linear_one_body(const JointRowContext& ctx,
                                                                    const JointFixedSolverBody& b1,
                                                                    const JointSolverBody& b2, std::size_t axis,
                                                                    const MotorParameters& motor,
                                                                    std::optional<JointLimitRange> limits,
                                                                    WritebackId writeback) const {
  check_axis(axis);
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  c.lin_jacobian = basis[axis];
  c.ang_jacobian2 = cmat2_basis[axis] * b2.sqrt_ii;
  const float dist = lin_err.dot(basis[axis]);
  const float v = clamp_motor_velocity(motor.target_vel, dist, ctx.inv_dt, limits);
  const float proj1 = body1_projection(c.lin_jacobian, cmat1_basis[axis], b1);
  c.rhs = motor_bias(motor, dist - motor.target_pos) + proj1 - v;
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// Subtracts body 1's spin as well as the target, so target_vel means a speed relative to body 1.
// The angle error is wrapped as in motor_angular().
JointOneBodyConstraint JointConstraintHelper::motor_angular_one_body(const JointRowContext& ctx,
                                                                     const JointFixedSolverBody& b1,
                                                                     const JointSolverBody& b2,
                                                                     const MotorParameters& motor,
                                                                     WritebackId writeback) const {
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  const float angle = platform::dmath::atan2(ang_err.im, ang_err.re);
  c.ang_jacobian2 = b2.sqrt_ii;
  c.rhs = motor_bias(motor, wrap_angle(angle - motor.target_pos)) - b1.angvel - motor.target_vel;
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// As limit_linear_coupled(), with body 1's velocity along the offset added. That velocity sits in
// rhs_no_bias together with the allowed approach speed, and rhs is built on top of it, so both
// parts are present in either one.
JointOneBodyConstraint JointConstraintHelper::limit_linear_coupled_one_body(const JointRowContext& ctx,
                                                                            const JointFixedSolverBody& b1,
                                                                            const JointSolverBody& b2,
                                                                            uint8_t coupled_axes,
                                                                            JointLimitRange limits,
                                                                            WritebackId writeback) const {
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  const CoupledProjection p = coupled_projection(*this, coupled_axes);
  c.lin_jacobian = p.dir;
  c.ang_jacobian2 = p.e2 * b2.sqrt_ii;
  c.impulse_min = 0.0f;
  c.impulse_max = INF;
  const float x = p.dist - limits.max;
  c.rhs_no_bias = body1_projection(c.lin_jacobian, p.e1, b1) + (x <= 0.0f ? x : 0.0f) * ctx.inv_dt;
  c.rhs = (x >= 0.0f ? x : 0.0f) * ctx.erp_inv_dt + c.rhs_no_bias;
  return c;
}

// As motor_linear_coupled(), with body 1's velocity along the offset as a constant. p.e1 goes in
// unscaled, as body1_projection() needs it.
JointOneBodyConstraint JointConstraintHelper::motor_linear_coupled_one_body(const JointRowContext& ctx,
                                                                            const JointFixedSolverBody& b1,
                                                                            const JointSolverBody& b2,
                                                                            uint8_t coupled_axes,
                                                                            const MotorParameters& motor,
                                                                            std::optional<JointLimitRange> limits,
                                                                            WritebackId writeback) const {
  JointOneBodyConstraint c = one_body_row(ctx, b2, writeback);
  const CoupledProjection p = coupled_projection(*this, coupled_axes);
  c.lin_jacobian = p.dir;
  c.ang_jacobian2 = p.e2 * b2.sqrt_ii;
  const float v = clamp_motor_velocity(motor.target_vel, p.dist, ctx.inv_dt, limits);
  const float proj1 = body1_projection(c.lin_jacobian, p.e1, b1);
  c.rhs = proj1 - v + (motor.erp_inv_dt == 0.0f ? 0.0f : (p.dist - motor.target_pos) * motor.erp_inv_dt);
  c.rhs_no_bias = c.rhs;
  set_motor(c, motor);
  return c;
}

// ---- finalisation ----

namespace {

// An exact comparison: only rows left at the reset's bounds count. A limit opened on both sides
// with INF is not a lock, whereas a motor with a max_impulse of MAXF would count as one.
bool is_lock(float impulse_min, float impulse_max) { return impulse_min == -MAXF && impulse_max == MAXF; }


// Shared by the generic finalisation and the hinge path, which calls it with a fixed row count.
inline void finalize_rows(JointTwoBodyConstraint* rows, std::size_t count) {
  if (count == 0) return;
  // The masses are read from the first row and used for the whole group, so all rows passed
  // together must join the same two bodies.
  const Vector2 imsum = rows[0].im1 + rows[0].im2;
  for (std::size_t j = 0; j < count; ++j) {
    JointTwoBodyConstraint& r = rows[j];
    const float e = r.lin_jacobian.dot(imsum.component_mul(r.lin_jacobian)) + r.ang_jacobian1 * r.ang_jacobian1 +
                    r.ang_jacobian2 * r.ang_jacobian2;
    // The softness is relative to the row's own effective mass term: e = 2, a coefficient of 0.1
    // and a gain of 0.05 give 0.25, and inv_lhs is then taken from 2.25. It is worked out when the
    // row's turn comes, after the locks before it have changed its jacobian.
    r.cfm_gain = e * r.cfm_coeff + r.cfm_gain;
    r.inv_lhs = inv_open(e + r.cfm_gain);
    // Only locks are removed from the rows behind them. A limit or motor may end up applying no
    // impulse, and a later row cannot count on it to hold its direction.
    if (!is_lock(r.impulse_min, r.impulse_max)) continue;
    const Vector2 weighted = imsum.component_mul(r.lin_jacobian);
    const float inv_e = inv_open(e);
    // Gram-Schmidt weighted by inverse mass: the part of each later row that this lock already
    // handles is subtracted. With unit masses and no angular parts, a lock along (1, 0) turns a
    // later (0.6, 0.8) into (0, 0.8) with a coefficient of 0.6. Rows ahead of the lock are not
    // touched, so the locks must come first in a group.
    for (std::size_t k = j + 1; k < count; ++k) {
      JointTwoBodyConstraint& o = rows[k];
      const float coeff =
          (o.lin_jacobian.dot(weighted) + o.ang_jacobian1 * r.ang_jacobian1 + o.ang_jacobian2 * r.ang_jacobian2) *
          inv_e;
      o.lin_jacobian -= r.lin_jacobian * coeff;
      o.ang_jacobian1 -= coeff * r.ang_jacobian1;
      o.ang_jacobian2 -= coeff * r.ang_jacobian2;
      // The right-hand sides lose the same share as the jacobians, so the reduced row still
      // describes the same motion once the lock is met.
      o.rhs -= coeff * r.rhs;
      o.rhs_no_bias -= coeff * r.rhs_no_bias;
    }
  }
}

// The same steps with body 2 alone. Body 1's constant part lies in rhs and rhs_no_bias, so it is
// projected along with them.
inline void finalize_rows(JointOneBodyConstraint* rows, std::size_t count) {
  if (count == 0) return;
  const Vector2 imsum = rows[0].im2;
  for (std::size_t j = 0; j < count; ++j) {
    JointOneBodyConstraint& r = rows[j];
    const float e = r.lin_jacobian.dot(imsum.component_mul(r.lin_jacobian)) + r.ang_jacobian2 * r.ang_jacobian2;
    r.cfm_gain = e * r.cfm_coeff + r.cfm_gain;
    r.inv_lhs = inv_open(e + r.cfm_gain);
    if (!is_lock(r.impulse_min, r.impulse_max)) continue;
    const Vector2 weighted = imsum.component_mul(r.lin_jacobian);
    const float inv_e = inv_open(e);
    for (std::size_t k = j + 1; k < count; ++k) {
      JointOneBodyConstraint& o = rows[k];
      const float coeff = (o.lin_jacobian.dot(weighted) + o.ang_jacobian2 * r.ang_jacobian2) * inv_e;
      o.lin_jacobian -= r.lin_jacobian * coeff;
      o.ang_jacobian2 -= coeff * r.ang_jacobian2;
      o.rhs -= coeff * r.rhs;
      o.rhs_no_bias -= coeff * r.rhs_no_bias;
    }
  }
}

}  // namespace

// Must run once on freshly written rows. A second run would add to cfm_gain again.
void JointConstraintHelper::finalize(std::span<JointTwoBodyConstraint> rows) {
  finalize_rows(rows.data(), rows.size());
}

void JointConstraintHelper::finalize_one_body(std::span<JointOneBodyConstraint> rows) {
  finalize_rows(rows.data(), rows.size());
}

// ---- builders ----

JointDefinition flipped_joint(const JointDefinition& joint) {
  // Describes the same joint with its bodies in swapped roles. Offsets and angles measured from
  // the other side change sign, so a range of −0.2 to 0.7 becomes −0.7 to 0.2.
  JointDefinition f = joint;
  f.local_frame1 = joint.local_frame2;
  f.local_frame2 = joint.local_frame1;
  for (std::size_t i = 0; i < 3; ++i) {
    // A coupled axis is limited by a distance, which has no sign and is the same from either side,
    // so its limits stay as they are.
    if ((joint.coupled_axes & (1u << i)) == 0) {
      f.limits[i].min = -joint.limits[i].max;
      f.limits[i].max = -joint.limits[i].min;
    }
    f.motors[i].target_vel = -joint.motors[i].target_vel;
    f.motors[i].target_pos = -joint.motors[i].target_pos;
  }
  return f;
}

namespace {

JointSolverBody solver_body(const SolverBodyState& state, std::size_t index) {
  return {state.effective_inverse_mass, state.world_com, index, state.inverse_inertia_sqrt};
}

// The index was stored when the builder was made, so it is checked against the list given now. The
// returned reference points into that list.
const SolverBodyState& checked_state(std::span<const SolverBodyState> bodies, std::size_t index) {
  if (index >= bodies.size()) platform::fatal("index out of bounds: a joint's solver body is beyond the island");
  return bodies[index];
}

template <typename Row>
std::span<Row> joint_rows(std::span<Row> out, std::size_t start, std::size_t count) {
  // Comparing count with the room left avoids adding start and count, which could wrap around.
  // With 10 rows, a start of 8 and a count of 3, the room is 2 and the check fails.
  if (start > out.size() || count > out.size() - start) {
    platform::fatal("index out of bounds: a joint's rows run past the constraint list");
  }
  return out.subspan(start, count);
}

}  // namespace

// Decides once which path a joint's updates take and works out the sines of a hinge's limits. The
// plan is a snapshot: if a builder's joint definition changed later, the plan and the row count
// would have to be made again.
JointRowPlan JointRowPlan::of(const JointDefinition& joint) {
  JointRowPlan p;
  // The locked mask must match exactly. A joint that also locks its angle goes the generic way, as
  // does one whose angle is coupled, and the remaining plan fields then keep their defaults.
  p.hinge = joint.locked_axes == (JointAxes::LIN_X | JointAxes::LIN_Y) && (joint.coupled_axes & JointAxes::ANG) == 0;
  if (!p.hinge) return p;
  p.angle_motor = (joint.motor_axes & JointAxes::ANG) != 0;
  p.angle_limit = (joint.limit_axes & JointAxes::ANG) != 0;
  if (p.angle_limit) {
    p.limit_sin_min = platform::dmath::sin(joint.limits[2].min / 2.0f);
    p.limit_sin_max = platform::dmath::sin(joint.limits[2].max / 2.0f);
  }
  return p;
}

namespace {

// The tags that say which axis and which part of the joint a hinge row belongs to; 0 and 1 are the
// linear axes and 2 is the angle.
constexpr WritebackId kDof0{WritebackId::Kind::Dof, 0};
constexpr WritebackId kDof1{WritebackId::Kind::Dof, 1};
constexpr WritebackId kAngleLimit{WritebackId::Kind::Limit, 2};
constexpr WritebackId kAngleMotor{WritebackId::Kind::Motor, 2};

// The same value as the `s` of angular_limit_terms(), without the two sines for the limits, which
// a hinge has in its plan.
float half_angle_sin(quillet2d::Rotation ang_err) {
  return platform::dmath::sin(platform::dmath::atan2(ang_err.im, ang_err.re) / 2.0f);
}

// The angle limit's row as limit_angular() makes it, with the limits' sines taken from the plan and
// the angle's half-angle sine `s` already known.
template <typename Row>
void set_angle_limit(Row& c, const JointRowContext& ctx, const JointRowPlan& plan, float s) {
  // Sets only the bounds and rhs. The caller must have reset the row, set its angular jacobians
  // and, with a single moving body, must add body 1's spin afterwards.
  c.impulse_min = plan.limit_sin_min >= s ? -INF : 0.0f;
  c.impulse_max = plan.limit_sin_max <= s ? INF : 0.0f;
  c.rhs = ctx.erp_inv_dt * (positive_part(s - plan.limit_sin_max) - positive_part(plan.limit_sin_min - s));
}

}  // namespace

// Builds no rows; it claims a range in the constraint list and moves the shared counter past it.
// With the counter at 5 and 3 rows, the joint owns rows 5 to 7 and the next one starts at 8. The
// bodies' active-set offsets are stored as indices into the lists that the updates receive.
JointTwoBodyConstraintBuilder JointTwoBodyConstraintBuilder::make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                                                  std::size_t joint_id, std::size_t& row_counter) {
  const PhysicsBody& rb1 = bodies[joint.body1];
  const PhysicsBody& rb2 = bodies[joint.body2];
  JointTwoBodyConstraintBuilder b;
  b.joint = joint.data;
  b.body1 = rb1.active_set_offset;
  b.body2 = rb2.active_set_offset;
  b.joint_id = joint_id;
  b.constraint_start = row_counter;
  b.row_count = joint_row_count(joint.data);
  b.plan = JointRowPlan::of(joint.data);
  row_counter += b.row_count;
  return b;
}

// For a caller without a shared context: the softness is worked out anew for this one joint, where
// update_all() uses one context for the whole list.
void JointTwoBodyConstraintBuilder::update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
                                           std::span<JointTwoBodyConstraint> out) const {
  update(JointRowContext::of(params, joint_id), params, bodies, out);
}

namespace {

// The rows of a joint that is not a hinge, through lock_axes. Kept out of line so that the hinge path,
// which every substep of a chain runs, keeps its bodies and frames in registers.
[[gnu::noinline]] void update_generic(const JointTwoBodyConstraintBuilder& b, const JointRowContext& ctx,
                                      const IntegrationParameters& params, const SolverBodyState& s1,
                                      const SolverBodyState& s2, std::span<JointTwoBodyConstraint> rows) {
  // The frames are formed from the current poses on each call, because both bodies may have moved
  // since the last substep.
  const Isometry frame1 = s1.position * b.joint.local_frame1;
  const Isometry frame2 = s2.position * b.joint.local_frame2;
  const std::size_t written = JointTwoBodyConstraint::lock_axes(
      ctx, params, solver_body(s1, b.body1), solver_body(s2, b.body2), frame1, frame2, b.joint, rows);
  // Rows the joint reserves but lock_axes does not write must not act.
  for (std::size_t i = written; i < rows.size(); ++i) {
    // The slots may still hold rows from an earlier substep or another joint, and a pass over the
    // list would apply them if they were left as they are.
    rows[i] = JointTwoBodyConstraint::inert(b.joint_id, b.body1, b.body2);
  }
}

[[gnu::noinline]] void update_generic(const JointOneBodyConstraintBuilder& b, const JointRowContext& ctx,
                                      const IntegrationParameters& params, const SolverBodyState& s2,
                                      std::span<JointOneBodyConstraint> rows) {
  // Only frame 2 is recomputed; frame 1 was put in world space when the builder was made.
  const Isometry frame2 = s2.position * b.joint.local_frame2;
  const std::size_t written = JointOneBodyConstraint::lock_axes(ctx, params, b.body1, solver_body(s2, b.body2),
                                                                b.frame1, frame2, b.joint, rows);
  for (std::size_t i = written; i < rows.size(); ++i) rows[i] = JointOneBodyConstraint::inert(b.joint_id, b.body2);
}

// Finalised as a group of one, the motor neither loses the part it shares with the locks nor takes
// anything from them. That also holds for a motor whose bounds is_lock() would take for a lock's,
// since no row follows it in its group.
[[gnu::noinline]] void write_angle_motor(JointTwoBodyConstraint& r, const JointConstraintHelper& h,
                                         const JointRowContext& ctx, const JointSolverBody& b1,
                                         const JointSolverBody& b2, const AxisMotor& motor, float dt) {
  r = h.motor_angular(ctx, b1, b2, MotorParameters::of(motor, dt), kAngleMotor);
  finalize_rows(&r, 1);
}

// The one-body counterpart, also finalised alone. Body 1's spin is already in the right-hand side
// before finalisation.
[[gnu::noinline]] void write_angle_motor(JointOneBodyConstraint& r, const JointConstraintHelper& h,
                                         const JointRowContext& ctx, const JointFixedSolverBody& b1,
                                         const JointSolverBody& b2, const AxisMotor& motor, float dt) {
  r = h.motor_angular_one_body(ctx, b1, b2, MotorParameters::of(motor, dt), kAngleMotor);
  finalize_rows(&r, 1);
}


// The rows lock_axes writes for a hinge, in its order, each group finalised on its own. One copy per
// shape of hinge, so that a plain one carries no trig or motor call to spill its values around.
// With `refresh`, the rows are the ones this builder wrote whole earlier in the step, and the lock rows
// keep what does not change within it.
template <bool Motor, bool Limit>
void write_hinge_rows(const JointTwoBodyConstraintBuilder& b, const JointRowContext& ctx,
                      const IntegrationParameters& params, const SolverBodyState& s1, const SolverBodyState& s2,
                      JointTwoBodyConstraint* r, bool refresh) {
  const Isometry frame1 = s1.position * b.joint.local_frame1;
  const Isometry frame2 = s2.position * b.joint.local_frame2;
  const JointSolverBody b1 = solver_body(s1, b.body1);
  const JointSolverBody b2 = solver_body(s2, b.body2);
  // Both linear axes are passed as locked, so body 1's lever arm runs to its own frame origin.
  const JointConstraintHelper h =
      make_helper(frame1, frame2, b1.world_com, b2.world_com, JointAxes::LIN_X | JointAxes::LIN_Y);
  if constexpr (Motor) {
    // The motor row is written whole even on a refresh. The pointer then steps past it, so the
    // locks are r[0] and r[1] with or without a motor, and the groups finalised below leave the
    // motor out.
    write_angle_motor(r[0], h, ctx, b1, b2, b.joint.motors[2], params.dt);
    ++r;
  }
  // A refresh is only valid when these same slots were written whole before. The kept fields, such
  // as the body indices and inverse masses, would otherwise belong to whatever lay there.
  if (refresh) {
    rewrite_lock_linear(r[0], h, ctx, b1, b2, 0, kDof0);
    rewrite_lock_linear(r[1], h, ctx, b1, b2, 1, kDof1);
  } else {
    write_lock_linear(r[0], h, ctx, b1, b2, 0, kDof0);
    write_lock_linear(r[1], h, ctx, b1, b2, 1, kDof1);
  }
  if constexpr (Limit) {
    // The limit row comes after both locks so that finalisation removes their share from it. It is
    // reset whole on a refresh too, since only the lock rows have a shorter rewrite.
    reset_row(r[2], ctx, b1, b2, kAngleLimit);
    r[2].ang_jacobian1 = b1.sqrt_ii;
    r[2].ang_jacobian2 = b2.sqrt_ii;
    set_angle_limit(r[2], ctx, b.plan, half_angle_sin(h.ang_err));
    finalize_rows(r, 3);
  } else {
    finalize_rows(r, 2);
  }
}


// `ctx` already carries the builder's joint id.
inline void update_rows(const JointTwoBodyConstraintBuilder& b, const JointRowContext& ctx,
                        const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
                        std::span<JointTwoBodyConstraint> out, bool refresh) {
  // Both body indices and the row range are checked before anything is written, and the hinge
  // writers below then work without bounds checks.
  const SolverBodyState& s1 = checked_state(bodies, b.body1);
  const SolverBodyState& s2 = checked_state(bodies, b.body2);
  const std::span<JointTwoBodyConstraint> rows = joint_rows(out, b.constraint_start, b.row_count);
  if (!b.plan.hinge) {
    update_generic(b, ctx, params, s1, s2, rows);
    return;
  }
  if (b.plan.angle_motor) {
    // The plan's two flags pick the template copy, and joint_row_count() must have reserved the
    // same shape: two rows, plus one each for a motor and a limit.
    b.plan.angle_limit ? write_hinge_rows<true, true>(b, ctx, params, s1, s2, rows.data(), refresh)
                       : write_hinge_rows<true, false>(b, ctx, params, s1, s2, rows.data(), refresh);
  } else {
    b.plan.angle_limit ? write_hinge_rows<false, true>(b, ctx, params, s1, s2, rows.data(), refresh)
                       : write_hinge_rows<false, false>(b, ctx, params, s1, s2, rows.data(), refresh);
  }
}

}  // namespace

// Always writes the rows whole, so it suits any substep, including the first of a step.
void JointTwoBodyConstraintBuilder::update(const JointRowContext& substep, const IntegrationParameters& params,
                                           std::span<const SolverBodyState> bodies,
                                           std::span<JointTwoBodyConstraint> out) const {
  JointRowContext ctx = substep;
  ctx.joint_id = joint_id;
  update_rows(*this, ctx, params, bodies, out, false);
}

// Only joint_id changes from joint to joint, so the rest of the context is shared by the list.
// Pass `refresh` as true only if an earlier call in the same step, with the same builders and
// list, wrote the rows whole.
void JointTwoBodyConstraintBuilder::update_all(std::span<const JointTwoBodyConstraintBuilder> builders,
                                               const JointRowContext& substep, const IntegrationParameters& params,
                                               std::span<const SolverBodyState> bodies,
                                               std::span<JointTwoBodyConstraint> out, bool refresh) {
  JointRowContext ctx = substep;
  for (const JointTwoBodyConstraintBuilder& b : builders) {
    ctx.joint_id = b.joint_id;
    update_rows(b, ctx, params, bodies, out, refresh);
  }
}

JointOneBodyConstraintBuilder JointOneBodyConstraintBuilder::make(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                                                  std::size_t joint_id, std::size_t& row_counter) {
  RigidBodyHandle h1 = joint.body1;
  RigidBodyHandle h2 = joint.body2;
  JointDefinition data = joint.data;
  // The moving body has to be body 2, since the rows change only that one. When the joint names it
  // first, the handles and the definition are swapped together, and everything below must use
  // `data`, not joint.data.
  if (!bodies[h2].is_dynamic()) {
    std::swap(h1, h2);
    data = flipped_joint(joint.data);
  }
  const PhysicsBody& rb1 = bodies[h1];
  const PhysicsBody& rb2 = bodies[h2];
  JointOneBodyConstraintBuilder b;
  // Frame 1 is put in world space once and reused by every update of this builder, so a change in
  // body 1's pose shows only after the builder is made again.
  b.frame1 = rb1.position * data.local_frame1;
  b.joint = data;
  b.body2 = rb2.active_set_offset;
  b.joint_id = joint_id;
  b.constraint_start = row_counter;
  b.row_count = joint_row_count(data);
  // Body 1's velocity and centre of mass are copied here as constants. They feed the right-hand
  // sides and the lever arm in each update.
  b.body1 = JointFixedSolverBody{rb1.velocity.linvel, rb1.velocity.angvel, rb1.world_com};
  b.plan = JointRowPlan::of(data);
  row_counter += b.row_count;
  return b;
}

void JointOneBodyConstraintBuilder::update(const IntegrationParameters& params, std::span<const SolverBodyState> bodies,
                                           std::span<JointOneBodyConstraint> out) const {
  update(JointRowContext::of(params, joint_id), params, bodies, out);
}

// Follows the same row order as the two-body hinge: motor, two locks, limit. There is no refresh
// here, so each call writes the rows whole.
void JointOneBodyConstraintBuilder::update(const JointRowContext& substep, const IntegrationParameters& params,
                                           std::span<const SolverBodyState> bodies,
                                           std::span<JointOneBodyConstraint> out) const {
  const SolverBodyState& s2 = checked_state(bodies, body2);
  const std::span<JointOneBodyConstraint> rows = joint_rows(out, constraint_start, row_count);
  JointRowContext ctx = substep;
  ctx.joint_id = joint_id;
  if (!plan.hinge) {
    update_generic(*this, ctx, params, s2, rows);
    return;
  }
  const Isometry frame2 = s2.position * joint.local_frame2;
  const JointSolverBody b2 = solver_body(s2, body2);
  const JointConstraintHelper h =
      make_helper(frame1, frame2, body1.world_com, b2.world_com, JointAxes::LIN_X | JointAxes::LIN_Y);
  JointOneBodyConstraint* r = rows.data();
  if (plan.angle_motor) {
    write_angle_motor(r[0], h, ctx, body1, b2, joint.motors[2], params.dt);
    ++r;
  }
  write_lock_linear(r[0], h, ctx, body1, b2, 0, kDof0);
  write_lock_linear(r[1], h, ctx, body1, b2, 1, kDof1);
  if (plan.angle_limit) {
    reset_row(r[2], ctx, b2, kAngleLimit);
    r[2].ang_jacobian2 = b2.sqrt_ii;
    set_angle_limit(r[2], ctx, plan, half_angle_sin(h.ang_err));
    // set_angle_limit() fills rhs as if body 1 did not turn. Its spin is taken off here, giving
    // the values of limit_angular_one_body(), and this must precede finalisation, which projects
    // both right-hand sides.
    r[2].rhs -= body1.angvel;
    r[2].rhs_no_bias = -body1.angvel;
    finalize_rows(r, 3);
  } else {
    finalize_rows(r, 2);
  }
}

}  // namespace tavorn2d::dynamics::solver
