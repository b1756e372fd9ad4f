// Generic joint builders and the rows of a link's own joint limits and motors.
#include "tavorn2d/dynamics/solver/joint_constraint/joint_generic_constraint_builder.hpp"

#include <bit>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

using Kind = WritebackId::Kind;
// Sets up and refreshes the solver rows of joints that touch a multibody link, and of a link's own
// limits and motors. Each make function claims a stretch of the shared Jacobian buffer and a run
// of row slots by advancing the caller's two counters, and the builder remembers both starting
// points. Each update then reads current poses or joint coordinates and rewrites those same
// stretches, so make must run once before any update. Impulse joints go through lock_axes, while a
// link's own joint goes through link_joint_velocity_constraints, which writes one unit Jacobian
// per limit or motor.
constexpr float MAXF = quillet2d::MAXF;

// Masking with ALL keeps bits that stand for no axis out of the row counts.
std::size_t bits(unsigned mask) { return static_cast<std::size_t>(std::popcount(mask & JointAxes::ALL)); }

// A NaN fails the comparison and gives 0, so a NaN coordinate produces no limit bias.
float max0(float x) { return x > 0.0f ? x : 0.0f; }

// Jacobian room is reserved for at least three rows, and for every row a joint with more writes.
std::size_t reserved_rows(std::size_t rows) { return rows > 3 ? rows : 3; }

// The copied centre of mass is only a starting value, since update recomputes it from the current
// pose. solver_index is what update later uses to find a plain body's pose in the island's span.
JointGenericSolverBody solver_body_of(const PhysicsBody& body) {
  JointGenericSolverBody b;
  b.im = body.effective_inv_mass;
  b.local_com = body.local_mass_properties.local_com;
  b.solver_index = body.active_set_offset;
  b.sqrt_ii = body.world_inv_inertia_sqrt;
  b.world_com = body.world_com;
  return b;
}

// The link a body moves as: only a dynamic body moves through its multibody.
std::optional<GenericLinkRef> moving_link(const MultibodyJointSet& multibodies, const PhysicsBody& body,
                                          RigidBodyHandle handle) {
  // A body without a link, or a link whose body is not dynamic, yields nothing and is then handled
  // as a plain side.
  const BodyLink* link = multibodies.link_of(handle);
  if (link == nullptr || !body.is_dynamic()) return std::nullopt;
  return GenericLinkRef{link->multibody, link->link};
}

// The unit row of one free coordinate: J selects it, WJ = M⁻¹J.
JointGenericOneBodyConstraint unit_row(const Multibody& mb, std::size_t k, std::size_t j, std::vector<float>& jacobians) {
  const std::size_t n = mb.ndofs;
  // Room has to be secured before the pointer is taken, because growing the vector can move its
  // storage.
  ensure_jacobian_room(jacobians, j, 2 * n);
  float* e = jacobians.data() + j;
  // The same range is reused on every update, so values of the previous substep must be cleared
  // before the unit entry is set.
  for (std::size_t i = 0; i < 2 * n; ++i) e[i] = 0.0f;
  e[k] = 1.0f;
  e[n + k] = 1.0f;
  // Solves in place: the second half goes in as the unit vector and comes out as the k-th column
  // of the inverse augmented mass, while the first half keeps the plain selector.
  mb.inv_augmented_mass_solve(std::span<float>(e + n, n));
  JointGenericOneBodyConstraint row;
  row.solver_vel2 = mb.solver_index;
  row.ndofs2 = n;
  row.j_id2 = j;
  row.joint_id = NO_JOINT;
  return row;
}

// A link that starts far past its limit (or under a range given the wrong way round) is brought
// back at a bounded speed, as contacts are: the joint's stiffness alone would ask for the whole
// error within one substep, and a joint coordinate moved that fast in one linear step flings
// the link's free axes away.
float capped_bias(float bias, float cap) {
  if (bias > cap) return cap;
  if (bias < -cap) return -cap;
  return bias;
}

// Builds one row that serves both ends of the range. Which way it may push is decided by the side
// on which the coordinate lies now, so it has to be rebuilt whenever the coordinate changes.
JointGenericOneBodyConstraint unit_joint_limit_constraint(const JointSoftness& soft, float max_bias,
                                                          const Multibody& mb, const MultibodyLink& link,
                                                          const AxisLimits& limits, float x, std::size_t dof,
                                                          std::size_t j, std::vector<float>& jacobians) {
  // assembly_id is where this link's coordinates start within the multibody, and dof counts only
  // its free axes. With x locked, y has dof 0 and the angle dof 1.
  JointGenericOneBodyConstraint row = unit_row(mb, link.assembly_id + dof, j, jacobians);
  row.writeback = WritebackId{Kind::Limit, static_cast<uint8_t>(dof)};
  // Within the range both bounds are 0 and the row can apply nothing. Below min only negative
  // impulses are allowed, above max only positive ones; a reversed range with x between its ends
  // opens both.
  row.impulse_min = x < limits.min ? -MAXF : 0.0f;
  row.impulse_max = limits.max < x ? MAXF : 0.0f;
  // The bias is positive past max and negative below min. With erp_inv_dt 20, max 1 and x 1.5 it
  // is 20 * 0.5 = 10, which a cap of 3 cuts to 3.
  row.rhs = capped_bias(soft.erp_inv_dt * (max0(x - limits.max) - max0(limits.min - x)), max_bias);
  // Once the bias is removed the row only resists further motion past the limit and no longer
  // corrects position.
  row.rhs_no_bias = 0.0f;
  row.cfm_coeff = soft.cfm_coeff;
  row.cfm_gain = 0.0f;
  return row;
}

// Builds a motor row on one free coordinate, pulling towards the target position and the target
// velocity together. The limits pointer is null when the axis has no limit, and the velocity is
// then left unclamped.
JointGenericOneBodyConstraint unit_joint_motor_constraint(float dt, const Multibody& mb, const MultibodyLink& link,
                                                          const AxisMotor& motor, float x,
                                                          const AxisLimits* limits, std::size_t dof, std::size_t j,
                                                          std::vector<float>& jacobians) {
  JointGenericOneBodyConstraint row = unit_row(mb, link.assembly_id + dof, j, jacobians);
  row.writeback = WritebackId{Kind::Motor, static_cast<uint8_t>(dof)};
  const MotorParameters p = MotorParameters::of(motor, dt);
  float v = p.target_vel;
  if (limits != nullptr) {
    // Never faster than what reaches a limit within this step. A reversed range (min > max) or a NaN
    // coordinate leaves the velocity as the clamp below gives it: the lower bound is tried first.
    const float inv_dt = dt == 0.0f ? 0.0f : 1.0f / dt;
    // These are the velocities that would land exactly on each limit after one step. With dt 0.1,
    // x 0.9 and max 1, hi is 1, so a target of 5 becomes 1. If x is already past max, hi is
    // negative and the motor is turned back.
    const float lo = (limits->min - x) * inv_dt;
    const float hi = (limits->max - x) * inv_dt;
    v = v < lo ? lo : (v > hi ? hi : v);
  }
  row.impulse_min = -p.max_impulse;
  row.impulse_max = p.max_impulse;
  // Without a position gain the position term is skipped outright rather than multiplied by zero,
  // so an infinite or NaN offset cannot leak into the right-hand side.
  row.rhs = (p.erp_inv_dt == 0.0f ? 0.0f : (x - p.target_pos) * p.erp_inv_dt) - v;
  // A motor's position term is part of its drive and not error correction, so it survives
  // remove_bias.
  row.rhs_no_bias = row.rhs;
  row.cfm_coeff = p.cfm_coeff;
  row.cfm_gain = p.cfm_gain;
  return row;
}

}  // namespace

// Must match what lock_axes writes, because the span passed to it is exactly this long. A joint
// that locks x and y and has both a limit and a motor on the angle needs 2 + 1 + 1 = 4 rows.
std::size_t generic_joint_row_count(const JointDefinition& joint) {
  return bits(joint.locked_axes) + bits(joint.motor_axes) + bits(joint.limit_axes);
}

// Here a lock wins: limits and motors on locked axes are not counted, just as
// link_joint_velocity_constraints skips those axes. The two have to change together, or the slot
// check there stops the program.
std::size_t link_joint_row_count(const MultibodyJoint& joint) {
  const unsigned locked = joint.data.locked_axes & JointAxes::ALL;
  return bits(joint.data.limit_axes & ~locked) + bits(joint.data.motor_axes & ~locked);
}

// Walks the free axes in order, builds a unit row for each motor and limit, then computes the
// effective masses of the whole run at once. Its Jacobians start at j and lie back to back.
std::size_t link_joint_velocity_constraints(const IntegrationParameters& params, const Multibody& mb,
                                            std::size_t link_id, std::size_t j, std::vector<float>& jacobians,
                                            std::span<JointGenericOneBodyConstraint> out) {
  const MultibodyLink& link = mb.link(link_id);
  const MultibodyJoint& joint = link.joint;
  const JointSoftness soft = JointSoftness::of(params);
  // The cap is a speed in the coordinate's own unit, so only the linear one is scaled by the
  // length unit. MAXF is passed through unscaled, which keeps an unlimited setting unlimited.
  const float angular_cap = params.max_correction_speed;
  const float linear_cap =
      params.max_correction_speed == MAXF ? MAXF : params.max_correction_speed * params.length_unit;
  // Each row takes ndofs floats for J and as many for the weighted copy. With 4 degrees of
  // freedom, successive rows start 8 floats apart.
  const std::size_t step = 2 * mb.ndofs;
  std::size_t n = 0;
  auto push = [&](const JointGenericOneBodyConstraint& row) {
    // Running past the span would write into the slots of the next builder, so a mismatch with the
    // reserved count stops here.
    if (n >= out.size()) platform::fatal("index out of bounds: link joint rows beyond their reserved slots");
    out[n++] = row;
    j += step;
  };
  // Negating gives set bits above the real axes too, and the mask with ALL removes them.
  const uint8_t free = static_cast<uint8_t>(~joint.data.locked_axes) & JointAxes::ALL;
  std::size_t dof = 0;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const uint8_t bit = static_cast<uint8_t>(1u << axis);
    if ((free & bit) == 0) continue;
    const bool limited = (joint.data.limit_axes & bit) != 0;
    const AxisLimits& limits = joint.data.limits[axis];
    const float x = joint.coords[axis];
    if (joint.data.motor_axes & bit) {
      push(unit_joint_motor_constraint(params.dt, mb, link, joint.data.motors[axis], x, limited ? &limits : nullptr,
                                       dof, j, jacobians));
    }
    if (limited) push(unit_joint_limit_constraint(soft, linear_cap, mb, link, limits, x, dof, j, jacobians));
    // Advances for every free axis, even one without limit or motor, because the multibody still
    // has a coordinate for it. A locked axis has none and is skipped before this point.
    ++dof;
  }
  // dof now equals the number of free linear axes, which is the angle's position among the link's
  // coordinates.
  if (free & JointAxes::ANG) {
    const bool limited = (joint.data.limit_axes & JointAxes::ANG) != 0;
    const AxisLimits& limits = joint.data.limits[2];
    const float x = joint.coords[2];
    if (limited) push(unit_joint_limit_constraint(soft, angular_cap, mb, link, limits, x, dof, j, jacobians));
    if (joint.data.motor_axes & JointAxes::ANG) {
      push(unit_joint_motor_constraint(params.dt, mb, link, joint.data.motors[2], x, limited ? &limits : nullptr, dof,
                                       j, jacobians));
    }
  }
  // The softness must enter both the gain and the inverse: a force-model motor's gain against an
  // unsoftened inverse makes every iteration overshoot, and an acceleration model without it is rigid.
  finalize_generic_one_body(out.first(n), jacobians);
  return n;
}

// Records what stays constant over the substeps and claims the storage. Poses are left to update,
// since both links and plain bodies move between substeps.
JointGenericTwoBodyConstraintBuilder JointGenericTwoBodyConstraintBuilder::make(
    const ImpulseJoint& joint, const RigidBodySet& bodies, const MultibodyJointSet& multibodies, std::size_t joint_id,
    std::size_t& jacobian_counter, std::vector<float>& jacobians, std::size_t& row_counter) {
  const PhysicsBody& b1 = bodies[joint.body1];
  const PhysicsBody& b2 = bodies[joint.body2];
  JointGenericTwoBodyConstraintBuilder builder;
  builder.link1 = moving_link(multibodies, b1, joint.body1);
  builder.link2 = moving_link(multibodies, b2, joint.body2);
  // A plain side counts three degrees of freedom, so the sum can be zero only when both sides are
  // links of multibodies that have none.
  const std::size_t n1 = builder.link1 ? multibodies[builder.link1->multibody].ndofs : 3;
  const std::size_t n2 = builder.link2 ? multibodies[builder.link2->multibody].ndofs : 3;
  builder.joint = joint.data;
  // Kept for link sides as well, because update needs the local centre of mass of either kind.
  builder.body1 = solver_body_of(b1);
  builder.body2 = solver_body_of(b2);
  builder.joint_id = joint_id;
  builder.ndofs = n1 + n2;
  if (builder.ndofs == 0) return builder;
  builder.row_count = generic_joint_row_count(joint.data);
  builder.jacobian_start = jacobian_counter;
  // The factor 2 covers J and its weighted copy. One row between a plain body and a link with 5
  // degrees of freedom reserves 3 * 2 * 8 = 48 floats, as the three-row minimum applies.
  jacobian_counter += reserved_rows(builder.row_count) * 2 * builder.ndofs;
  ensure_jacobian_room(jacobians, 0, jacobian_counter);
  builder.constraint_start = row_counter;
  row_counter += builder.row_count;
  return builder;
}

// Places both joint frames in the world from the current poses and has lock_axes rewrite this
// joint's rows. The builder itself is not changed, so repeated calls hit the same slots.
void JointGenericTwoBodyConstraintBuilder::update(const IntegrationParameters& params,
                                                  const MultibodyJointSet& multibodies,
                                                  std::span<const SolverBodyState> bodies,
                                                  std::vector<float>& jacobians,
                                                  std::span<JointGenericTwoBodyConstraint> rows) const {
  if (ndofs == 0) return;
  // Working copies: the sides handed to lock_axes point at them, so they must outlive that call.
  JointGenericSolverBody s1 = body1;
  JointGenericSolverBody s2 = body2;
  // A link takes its pose from its multibody and a plain body from the solver's state. The centre
  // of mass is then derived the same way for both.
  auto side = [&](const std::optional<GenericLinkRef>& link, JointGenericSolverBody& body) {
    JointGenericSide out;
    Isometry pose;
    if (link) {
      out.multibody = &multibodies[link->multibody];
      out.link = link->link;
      pose = out.multibody->link(link->link).world_pose;
    } else {
      if (body.solver_index >= bodies.size()) platform::fatal("index out of bounds: solver body beyond the island");
      pose = bodies[body.solver_index].position;
    }
    body.world_com = pose.transform_point(body.local_com);
    out.body = &body;
    out.world_com = body.world_com;
    return std::pair{out, pose};
  };
  const auto [side1, pose1] = side(link1, s1);
  const auto [side2, pose2] = side(link2, s2);
  // Checked before subspan, whose behaviour is undefined for a range beyond the end.
  if (constraint_start + row_count > rows.size()) platform::fatal("Rows range pair: index out of range.");
  // lock_axes advances this local cursor, leaving jacobian_start in place for the next substep.
  std::size_t j = jacobian_start;
  JointGenericTwoBodyConstraint::lock_axes(params, joint_id, side1, side2, pose1 * joint.local_frame1,
                                           pose2 * joint.local_frame2, joint, jacobians, j,
                                           rows.subspan(constraint_start, row_count));
}

// Arranges the joint so that side 2 is the link, then freezes everything about side 1, since the
// solver does not move that body.
JointGenericOneBodyConstraintBuilder JointGenericOneBodyConstraintBuilder::make(
    const ImpulseJoint& impulse_joint, const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
    std::size_t joint_id, std::size_t& jacobian_counter, std::vector<float>& jacobians, std::size_t& row_counter) {
  JointDefinition joint = impulse_joint.data;
  RigidBodyHandle h1 = impulse_joint.body1;
  RigidBodyHandle h2 = impulse_joint.body2;
  // When body 2 does not move, the definition and the handles are exchanged together. Swapping
  // only one would attach each local frame to the wrong body.
  if (!bodies[h2].is_dynamic()) {
    joint = flipped_joint(joint);
    std::swap(h1, h2);
  }
  const PhysicsBody& b1 = bodies[h1];
  const PhysicsBody& b2 = bodies[h2];
  const std::optional<GenericLinkRef> link = moving_link(multibodies, b2, h2);
  if (!link) platform::fatal("internal error: a generic one-body joint must move a multibody link");
  const Multibody& mb = multibodies[link->multibody];

  JointGenericOneBodyConstraintBuilder builder;
  builder.link = *link;
  builder.joint_id = joint_id;
  // kind is still Empty here, so update returns at once and neither counter has moved.
  if (mb.ndofs == 0) return builder;
  builder.kind = Kind::Joint;
  builder.row_count = generic_joint_row_count(joint);
  builder.jacobian_start = jacobian_counter;
  jacobian_counter += reserved_rows(builder.row_count) * 2 * mb.ndofs;
  ensure_jacobian_room(jacobians, 0, jacobian_counter);
  // Uses the possibly flipped definition, so this is the frame on the unsolved body whichever side
  // it was on originally.
  builder.frame1 = b1.position * joint.local_frame1;
  // Velocity and centre of mass are a snapshot taken at set-up, and every later update reuses it.
  builder.body1 = JointFixedSolverBody{b1.velocity.linvel, b1.velocity.angvel, b1.world_com};
  builder.body2 = solver_body_of(b2);
  builder.joint = joint;
  builder.constraint_start = row_counter;
  row_counter += builder.row_count;
  return builder;
}

// joint_id keeps its NO_JOINT default, which marks the rows as having no impulse joint to report
// to.
std::optional<JointGenericOneBodyConstraintBuilder> JointGenericOneBodyConstraintBuilder::make_internal(
    const MultibodyJointSet& multibodies, const BodyLink& body_link, std::size_t& jacobian_counter,
    std::vector<float>& jacobians, std::size_t& row_counter) {
  const Multibody& mb = multibodies[body_link.multibody];
  const std::size_t rows = link_joint_row_count(mb.link(body_link.link).joint);
  if (rows == 0) return std::nullopt;
  JointGenericOneBodyConstraintBuilder builder;
  builder.kind = Kind::Internal;
  builder.link = GenericLinkRef{body_link.multibody, body_link.link};
  builder.row_count = rows;
  builder.jacobian_start = jacobian_counter;
  // No three-row minimum here: the size matches exactly the stride that
  // link_joint_velocity_constraints uses for these rows.
  jacobian_counter += rows * 2 * mb.ndofs;
  ensure_jacobian_room(jacobians, 0, jacobian_counter);
  builder.constraint_start = row_counter;
  row_counter += rows;
  return builder;
}

// Dispatches on kind. Internal rows need only the link's joint coordinates, while a Joint row
// needs the link's current world pose set against the frozen side 1.
void JointGenericOneBodyConstraintBuilder::update(const IntegrationParameters& params,
                                                  const MultibodyJointSet& multibodies, std::vector<float>& jacobians,
                                                  std::span<JointGenericOneBodyConstraint> rows) const {
  if (kind == Kind::Empty) return;
  if (constraint_start + row_count > rows.size()) platform::fatal("Rows range pair: index out of range.");
  const Multibody& mb = multibodies[link.multibody];
  const std::span<JointGenericOneBodyConstraint> out = rows.subspan(constraint_start, row_count);
  if (kind == Kind::Internal) {
    link_joint_velocity_constraints(params, mb, link.link, jacobian_start, jacobians, out);
    return;
  }
  // Only side 2 is refreshed; frame1 and body1 still hold their set-up values.
  const Isometry pose2 = mb.link(link.link).world_pose;
  std::size_t j = jacobian_start;
  JointGenericOneBodyConstraint::lock_axes(params, joint_id, body1, mb, link.link,
                                           pose2.transform_point(body2.local_com), frame1,
                                           pose2 * joint.local_frame2, joint, jacobians, j, out);
}

}  // namespace tavorn2d::dynamics::solver
