// The rows a joint becomes: how many it reserves, the order and values lock_axes writes, the
// one-body flip, finalisation, softness and motor parameters, and reserved rows that never act.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"

namespace tavorn2d::dynamics::solver {
namespace {

using quillet2d::Isometry;
using quillet2d::MAXF;
using Kind = WritebackId::Kind;

// Limit rows are checked against true infinity, while locked rows are checked against the finite
// MAXF. The comparisons are exact, so the two are not interchangeable.
constexpr float INF = std::numeric_limits<float>::infinity();

// Sets only dt and leaves every other parameter at its default. The default step of 0.0025 s gives
// an inverse of 400, which the expected numbers below build on.
IntegrationParameters substep_params(float dt = 0.0025f) {
  IntegrationParameters p;
  p.dt = dt;
  return p;
}

// The values are inverse mass per axis, world centre of mass, index into the solver velocities,
// and square root of the inverse inertia. The two bodies differ in mass and inertia, so swapping
// their terms changes the rows.
const JointSolverBody kBody1{{1.0f, 1.0f}, {0.0f, 0.0f}, 0, 1.0f};
const JointSolverBody kBody2{{0.5f, 0.5f}, {1.0f, 0.0f}, 1, 0.7f};
const JointFixedSolverBody kFixed{{0.0f, 0.0f}, 0.0f, {0.0f, 0.0f}};

// Reserves joint_row_count rows, lets lock_axes fill them, then shrinks the vector to the number
// it returned. The size a test sees is therefore the rows written, which can be smaller than the
// rows reserved. frame1 and frame2 go in as world frames directly; the joint's own local frames
// are not applied here, so a test moves the bodies by changing these arguments.
std::vector<JointTwoBodyConstraint> two_body_rows(const JointDefinition& joint, const Isometry& frame1,
                                                  const Isometry& frame2, float dt = 0.0025f) {
  std::vector<JointTwoBodyConstraint> rows(joint_row_count(joint));
  rows.resize(JointTwoBodyConstraint::lock_axes(substep_params(dt), 3, kBody1, kBody2, frame1, frame2, joint, rows));
  return rows;
}

// The same reserve, write and shrink steps against a body at rest at the origin. Only kBody2 has a
// solver index here.
std::vector<JointOneBodyConstraint> one_body_rows(const JointDefinition& joint, const Isometry& frame1,
                                                  const Isometry& frame2, float dt = 0.0025f) {
  std::vector<JointOneBodyConstraint> rows(joint_row_count(joint));
  rows.resize(JointOneBodyConstraint::lock_axes(substep_params(dt), 3, kFixed, kBody2, frame1, frame2, joint, rows));
  return rows;
}

// Reduces rows of either kind to the impulse slot each reports to, so one comparison checks both
// how many rows there are and their order.
std::vector<WritebackId> writebacks(const auto& rows) {
  std::vector<WritebackId> out;
  for (const auto& r : rows) out.push_back(r.writeback);
  return out;
}

// In each mask bit 0 is X, bit 1 is Y and bit 2 is the angle, so 3 means both linear axes and 7
// means everything. The masks are assigned directly, leaving the limit and motor values at their
// defaults until a test fills them in.
JointDefinition with_masks(uint8_t locked, uint8_t limited, uint8_t motorized, uint8_t coupled) {
  JointDefinition d = JointDefinition::with_locked_axes(locked);
  d.limit_axes = limited;
  d.motor_axes = motorized;
  d.coupled_axes = coupled;
  return d;
}

TEST(JointRows, ReservedRowCounts) {
  struct Case {
    uint8_t locked, limited, motorized, coupled;
    std::size_t rows;
  };
  // Each locked axis takes one row, and a limit or motor takes one only on an axis that is not
  // locked. For the revolute case {3, 4, 4, 0} that is two locks, one angular limit and one motor,
  // which makes 4. Coupled X and Y share a single row per limit or motor instead of having one
  // each.
  const Case cases[] = {
      {4, 0, 0, 0, 1},  // only the angle locked
      {7, 7, 7, 0, 3},  // motors and limits on locked axes count nothing
      {0, 3, 0, 3, 1},  // coupled X and Y, both limited: one coupled limit
      {0, 0, 3, 3, 1},  // coupled X and Y, both motorised: one coupled motor
      {0, 0, 0, 0, 0},
      {3, 4, 4, 0, 4},  // a revolute joint with an angular limit and motor
      {0, 4, 4, 4, 2},  // a coupled angle reserves rows lock_axes never writes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joint_row_count(with_masks(c.locked, c.limited, c.motorized, c.coupled)), c.rows)
        << int{c.locked} << " " << int{c.limited} << " " << int{c.motorized} << " " << int{c.coupled};
  }
}

TEST(JointRows, SoftnessAndMotorParameters) {
  const JointSoftness s = JointSoftness::of(substep_params());
  // The inverse step is 400, so 399.95 means that a joint's position error is corrected almost
  // completely within one substep.
  EXPECT_NEAR(s.erp_inv_dt, 399.95f, 0.01f);
  EXPECT_NEAR(s.cfm_coeff, 4.06e-9f, 0.01e-9f);

  AxisMotor m;
  m.max_force = 8.0f;
  // With no stiffness or damping, the position and softness terms must come out as exact zeros
  // rather than as a division by zero. The force cap becomes an impulse cap over the step: 8 *
  // 0.0025 = 0.02.
  MotorParameters p = MotorParameters::of(m, 0.0025f);  // a pure velocity motor
  EXPECT_EQ(p.erp_inv_dt, 0.0f);
  EXPECT_EQ(p.cfm_coeff, 0.0f);
  EXPECT_EQ(p.cfm_gain, 0.0f);
  EXPECT_FLOAT_EQ(p.max_impulse, 0.02f);

  m.stiffness = 100.0f;
  m.damping = 10.0f;
  p = MotorParameters::of(m, 0.0025f);
  // The denominator is 0.000625 + 0.025 = 0.025625, so the softness is about 39.02. The position
  // gain below is 100 / 10.25, about 9.76.
  const float expected_s = 1.0f / (0.0025f * 0.0025f * 100.0f + 0.0025f * 10.0f);
  EXPECT_FLOAT_EQ(p.erp_inv_dt, 100.0f / (0.0025f * 100.0f + 10.0f));
  EXPECT_FLOAT_EQ(p.cfm_coeff, expected_s);
  EXPECT_EQ(p.cfm_gain, 0.0f);
  // The Force model yields the same softness number but puts it in cfm_gain instead of cfm_coeff.
  // Exactly one of the two is non-zero for a given model.
  m.model = static_cast<uint8_t>(MotorModel::Force);
  p = MotorParameters::of(m, 0.0025f);
  EXPECT_EQ(p.cfm_coeff, 0.0f);
  EXPECT_FLOAT_EQ(p.cfm_gain, expected_s);
}

TEST(JointRows, FullyLockedJointGivesAngleXYOrthogonalised) {
  // Limits and motors are set on all axes as well, so a result of exactly three rows shows that
  // locking an axis suppresses both.
  JointDefinition joint = with_masks(7, 7, 7, 0);
  const Isometry frame1{quillet2d::Rotation::from_angle(0.3f), {0.0f, 0.0f}};
  const Isometry frame2{quillet2d::Rotation::from_angle(0.35f), {0.02f, -0.01f}};
  const auto rows = two_body_rows(joint, frame1, frame2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(writebacks(rows), (std::vector<WritebackId>{{Kind::Dof, 2}, {Kind::Dof, 0}, {Kind::Dof, 1}}));
  const quillet2d::Vector2 imsum = kBody1.im + kBody2.im;
  // Rows are orthogonal under the inverse mass, not under a plain dot product. The linear part is
  // weighted by the summed inverse masses; the angular products carry no weight, so the jacobians
  // are taken to include the square root of the inverse inertia already.
  const auto metric = [&](const JointTwoBodyConstraint& a, const JointTwoBodyConstraint& b) {
    return a.lin_jacobian.dot(imsum.component_mul(b.lin_jacobian)) + a.ang_jacobian1 * b.ang_jacobian1 +
           a.ang_jacobian2 * b.ang_jacobian2;
  };
  for (std::size_t j = 0; j < 3; ++j) {
    // A lock can push either way, so both bounds are open. Each pair of rows is checked once, by
    // starting k after j.
    EXPECT_EQ(rows[j].impulse_min, -MAXF);
    EXPECT_EQ(rows[j].impulse_max, MAXF);
    for (std::size_t k = j + 1; k < 3; ++k) EXPECT_NEAR(metric(rows[j], rows[k]), 0.0f, 1e-6f) << j << " " << k;
  }
  // The angular row's bias uses the sine of the relative angle.
  EXPECT_NEAR(rows[0].rhs, JointSoftness::of(substep_params()).erp_inv_dt * std::sin(0.05f), 1e-3f);
}

TEST(JointRows, AngularLimitBoundsFollowTheAngle) {
  JointDefinition joint = with_masks(3, 4, 0, 0);
  // The range is about -1.571 to 1.571, so the angles 0, 2 and -2 fall inside, above and below it.
  // Inside, both bounds are zero and the row can apply nothing; outside, only one sign of impulse
  // is allowed and the row gains a non-zero rhs.
  joint.limits[2] = {-quillet2d::FRAC_PI_2, quillet2d::FRAC_PI_2, 0.0f};
  struct Case {
    float angle;
    float lo, hi;
    bool biased;
  };
  for (const Case c : {Case{0.0f, 0.0f, 0.0f, false}, Case{2.0f, 0.0f, INF, true}, Case{-2.0f, -INF, 0.0f, true}}) {
    const auto rows = two_body_rows(joint, Isometry::identity(), Isometry{quillet2d::Rotation::from_angle(c.angle), {}});
    ASSERT_EQ(rows.size(), 3u);
    // The X and Y locks are written first, so the limit is the third row.
    const JointTwoBodyConstraint& limit = rows[2];
    EXPECT_EQ(limit.writeback, (WritebackId{Kind::Limit, 2}));
    EXPECT_EQ(limit.impulse_min, c.lo) << c.angle;
    EXPECT_EQ(limit.impulse_max, c.hi) << c.angle;
    EXPECT_EQ(limit.rhs != 0.0f, c.biased) << c.angle;
  }
}

TEST(JointRows, LinearLimitsAndLimitedMotors) {
  // Slider along X with limits [-0.5, 0.8] and a motor asking for 10 m/s, at several offsets.
  JointDefinition joint = with_masks(6, 1, 1, 0);
  joint.limits[0] = {-0.5f, 0.8f, 0.0f};
  joint.set_motor_velocity(0, 10.0f);
  struct Case {
    float x;
    float lo, hi;
    float motor_target;  // the velocity the motor row asks for
  };
  const float inv_dt = 1.0f / 0.0025f;
  // The motor's velocity is capped so that one step cannot carry the slider past its limit. At 0
  // the cap is 0.8 * 400 = 320, so the requested 10 stands; at 0.79 it is 0.01 * 400 = 4; at 0.9
  // it turns negative, -40, and drives the slider back. At -0.5 the slider sits exactly on the
  // lower limit, which already counts as reached, so that bound opens.
  for (const Case c : {Case{0.0f, 0.0f, 0.0f, 10.0f}, Case{-0.5f, -INF, 0.0f, 10.0f},
                       Case{0.79f, 0.0f, 0.0f, (0.8f - 0.79f) * inv_dt}, Case{0.9f, 0.0f, INF, (0.8f - 0.9f) * inv_dt}}) {
    const auto rows = two_body_rows(joint, Isometry::identity(), Isometry::translation_of(c.x, 0.0f));
    ASSERT_EQ(rows.size(), 4u);
    // Motors are written before locks and limits after them, and among the locks the angle
    // precedes Y. The indexes used below depend on this order.
    EXPECT_EQ(writebacks(rows), (std::vector<WritebackId>{{Kind::Motor, 0}, {Kind::Dof, 2}, {Kind::Dof, 1},
                                                          {Kind::Limit, 0}}));
    // A motor row stores its wanted velocity negated in rhs, hence the sign here.
    EXPECT_NEAR(-rows[0].rhs, c.motor_target, 1e-3f) << c.x;
    EXPECT_EQ(rows[3].impulse_min, c.lo) << c.x;
    EXPECT_EQ(rows[3].impulse_max, c.hi) << c.x;
    if (c.lo == 0.0f && c.hi == 0.0f) {
      EXPECT_EQ(rows[3].rhs, 0.0f);
    }
  }
}

TEST(JointRows, AngularMotorTakesTheShortWayRound) {
  JointDefinition joint = with_masks(3, 0, 4, 0);
  // The target is 3 and the current angle -3, a raw difference of -6. Adding a full turn gives
  // 0.2831853, so the motor crosses pi instead of turning almost all the way back. With stiffness
  // 100 and no damping the gain is 400, giving an rhs of about 113.3.
  joint.set_motor(2, 3.0f, 0.0f, 100.0f, 0.0f);
  const auto rows = two_body_rows(joint, Isometry::identity(), Isometry{quillet2d::Rotation::from_angle(-3.0f), {}});
  ASSERT_EQ(rows.size(), 3u);
  const MotorParameters p = MotorParameters::of(joint.motors[2], 0.0025f);
  EXPECT_NEAR(rows[0].rhs, p.erp_inv_dt * 0.2831853f, 1e-2f);
}

TEST(JointRows, CoupledMotorOnlyOnYDiffersBetweenKinds) {
  JointDefinition joint = with_masks(4, 0, 2, 3);
  joint.set_motor_velocity(0, 0.25f);  // axis X's parameters drive the pair
  // Assigned after the setter so that the mask holds Y alone, whatever the setter did to it, while
  // the parameters stay on X.
  joint.motor_axes = 2;
  const Isometry frame2 = Isometry::translation_of(0.3f, 0.4f);
  const auto two = two_body_rows(joint, Isometry::identity(), frame2);
  ASSERT_EQ(two.size(), 2u);
  // The pair reports to axis X's motor slot although only Y is in the mask. The row acts along the
  // line between the frames: (0.3, 0.4) has length 0.5, which gives the direction (0.6, 0.8).
  EXPECT_EQ(two[0].writeback, (WritebackId{Kind::Motor, 0}));
  EXPECT_NEAR(two[0].lin_jacobian.x, 0.6f, 1e-6f);
  EXPECT_NEAR(two[0].lin_jacobian.y, 0.8f, 1e-6f);
  EXPECT_NEAR(two[0].rhs, -0.25f, 1e-6f);
  const auto one = one_body_rows(joint, Isometry::identity(), frame2);
  // With the same joint, the one-body path writes only the angle lock. The helper's final resize
  // drops the row that was reserved but left unwritten.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].writeback, (WritebackId{Kind::Dof, 2}));
}

TEST(JointRows, ZeroStepCollapsesLimitedVelocities) {
  JointDefinition joint = with_masks(4, 3, 3, 3);
  joint.limits[0] = {0.0f, 1.0f, 0.0f};
  joint.set_motor_velocity(0, 2.0f);
  // With a step of zero, any velocity formed as distance over dt must become zero, not infinite or
  // NaN. The motor's request for 2 is therefore capped to 0.
  const auto rows = two_body_rows(joint, Isometry::identity(), Isometry::translation_of(0.3f, 0.4f), 0.0f);
  ASSERT_EQ(rows.size(), 3u);  // coupled motor, angle lock, coupled limit
  EXPECT_EQ(rows[0].rhs, 0.0f);
  EXPECT_EQ(rows[2].rhs_no_bias, 0.0f);
  EXPECT_EQ(rows[2].impulse_min, 0.0f);
  // The frames are 0.5 apart and the limit is 1, yet the upper bound is open. The coupled limit
  // row stays able to act inside its range here, unlike the single-axis limits above, whose bounds
  // are both zero there.
  EXPECT_EQ(rows[2].impulse_max, INF);
}

TEST(JointRows, OneBodyJointOnAFixedSecondBodyIsFlipped) {
  JointDefinition joint = with_masks(4, 3, 1, 2);
  joint.local_frame1 = Isometry::translation_of(1.0f, 0.0f);
  joint.limits[0] = {0.1f, 0.5f, 0.0f};
  joint.limits[1] = {0.2f, 0.4f, 0.0f};
  joint.motors[0].target_pos = 0.3f;
  joint.motors[2].target_vel = 1.5f;
  // Swapping the bodies reverses the sign of every uncoupled coordinate, so the limits trade
  // places as well as signs: [0.1, 0.5] becomes [-0.5, -0.1]. Y is coupled and measures a
  // distance, which is the same from both sides.
  const JointDefinition f = flipped_joint(joint);
  EXPECT_EQ(f.local_frame2, joint.local_frame1);
  EXPECT_EQ(f.local_frame1, joint.local_frame2);
  EXPECT_EQ(f.limits[0].min, -0.5f);
  EXPECT_EQ(f.limits[0].max, -0.1f);
  EXPECT_EQ(f.limits[1].min, 0.2f);  // coupled: kept
  EXPECT_EQ(f.motors[0].target_pos, -0.3f);
  // The motor mask contains only X, yet the angle's target is negated too: flipping does not
  // depend on which motors are enabled.
  EXPECT_EQ(f.motors[2].target_vel, -1.5f);
  // The count must not change with the side, or the rows reserved for a flipped joint would not
  // fit it.
  EXPECT_EQ(joint_row_count(f), joint_row_count(joint));
}

TEST(JointRows, ReservedButUnwrittenRowsNeverAct) {
  // A coupled, limited and motorised angle reserves two rows that lock_axes does not write.
  RigidBodySet bodies;
  const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic().build());
  const RigidBodyHandle b = bodies.insert(RigidBodyBuilder::dynamic().build());
  // Offsets select the entries of states and of the velocity list, so the two bodies need
  // different ones.
  bodies[b].active_set_offset = 1;
  JointDefinition data = with_masks(3, 4, 4, 4);
  data.set_motor_velocity(2, 5.0f).set_limits(2, -1.0f, 1.0f);
  // The starting impulses are distinct and non-zero, so a row that wrongly wrote its zero impulse
  // back would show up in the comparison at the end.
  ImpulseJoint joint{data, a, b, {}, {0.25f, 0.5f, 0.75f}};
  std::size_t counter = 0;
  const auto builder = JointTwoBodyConstraintBuilder::make(joint, bodies, 0, counter);
  // Two locks plus the two reserved angular rows. Only the first two are filled in by the update.
  ASSERT_EQ(counter, 4u);

  std::vector<JointTwoBodyConstraint> rows(counter);
  std::vector<SolverBodyState> states(2);
  for (SolverBodyState& s : states) {
    // Both bodies can move, so a row that acted would visibly change the velocities.
    s.effective_inverse_mass = {1.0f, 1.0f};
    s.inverse_inertia_sqrt = 1.0f;
  }
  builder.update(substep_params(), states, rows);
  EXPECT_EQ(rows[2].writeback.kind, Kind::None);
  EXPECT_EQ(rows[3].writeback.kind, Kind::None);

  std::vector<SolverVelocity> v{{{1.0f, 2.0f}, 3.0f}, {{-1.0f, 0.5f}, -2.0f}};
  const std::vector<SolverVelocity> before = v;
  rows[2].solve(v);
  rows[3].solve(v);
  EXPECT_EQ(v, before);
  EXPECT_EQ(rows[2].impulse, 0.0f);
  rows[2].write_back_impulses(joint);
  rows[3].write_back_impulses(joint);
  EXPECT_EQ(joint.impulses, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(joint.data.limits[2].impulse, 0.0f);
  EXPECT_EQ(joint.data.motors[2].impulse, 0.0f);
}

// Every field, floats by their bits, so a -0 for a +0 or another NaN counts as a difference.
std::vector<uint32_t> bits_of(const JointTwoBodyConstraint& c) {
  // A field added to the row type has to be added here too, or the tests that compare rows will
  // not notice a difference in it.
  std::vector<uint32_t> b{static_cast<uint32_t>(c.writeback.kind), c.writeback.axis,
                          static_cast<uint32_t>(c.solver_vel1), static_cast<uint32_t>(c.solver_vel2),
                          static_cast<uint32_t>(c.joint_id)};
  for (float f : {c.impulse_min, c.impulse_max, c.lin_jacobian.x, c.lin_jacobian.y, c.ang_jacobian1, c.ang_jacobian2,
                  c.im1.x, c.im1.y, c.im2.x, c.im2.y, c.impulse, c.inv_lhs, c.rhs, c.rhs_no_bias, c.cfm_gain,
                  c.cfm_coeff}) {
    b.push_back(std::bit_cast<uint32_t>(f));
  }
  return b;
}

std::vector<uint32_t> bits_of(const JointOneBodyConstraint& c) {
  // One-body rows have no first-body index, mass or angular jacobian, so this list is shorter than
  // the two-body one.
  std::vector<uint32_t> b{static_cast<uint32_t>(c.writeback.kind), c.writeback.axis,
                          static_cast<uint32_t>(c.solver_vel2), static_cast<uint32_t>(c.joint_id)};
  for (float f : {c.impulse_min, c.impulse_max, c.lin_jacobian.x, c.lin_jacobian.y, c.im2.x, c.im2.y, c.impulse,
                  c.ang_jacobian2, c.inv_lhs, c.cfm_coeff, c.cfm_gain, c.rhs, c.rhs_no_bias}) {
    b.push_back(std::bit_cast<uint32_t>(f));
  }
  return b;
}

std::vector<uint32_t> bits_of(const std::vector<SolverVelocity>& v) {
  std::vector<uint32_t> b;
  for (const SolverVelocity& s : v) {
    for (float f : {s.linear.x, s.linear.y, s.angular}) b.push_back(std::bit_cast<uint32_t>(f));
  }
  return b;
}

// Rows as a previous substep may have left them: every field differs from what a builder writes, so a
// builder that rewrites its rows in place must write each one.
template <typename Row>
std::vector<Row> stale_rows(std::size_t n) {
  Row r;
  r.writeback = {Kind::Limit, 1};
  // Only two-body rows have the first-body fields, so this check lets one template fill both row
  // types.
  if constexpr (requires { r.solver_vel1; }) {
    r.solver_vel1 = 9;
    r.ang_jacobian1 = 5.5f;
    r.im1 = {7.0f, 7.0f};
  }
  r.solver_vel2 = 9;
  r.joint_id = 99;
  r.impulse_min = -1.5f;
  r.impulse_max = 2.5f;
  r.lin_jacobian = {3.0f, -3.0f};
  r.ang_jacobian2 = -5.5f;
  r.im2 = {8.0f, 8.0f};
  // A leftover impulse is the easiest value to carry over by mistake; the builder has to reset it
  // as well as the geometry.
  r.impulse = 11.0f;
  r.inv_lhs = 12.0f;
  r.rhs = 13.0f;
  r.rhs_no_bias = 14.0f;
  r.cfm_gain = 15.0f;
  r.cfm_coeff = 16.0f;
  return std::vector<Row>(n, r);
}

// A hinge of each shape the builders tell apart: plain, limited, motorised, and limited and motorised.
std::array<JointDefinition, 4> hinge_shapes() {
  JointDefinition plain = revolute_joint({0.2f, -0.1f}, {-0.3f, 0.05f});
  JointDefinition limited = plain;
  // The plain hinge gives two rows, this one and the motorised one three each, and the last one
  // four.
  limited.set_limits(2, -0.4f, 0.6f);
  JointDefinition motorised = plain;
  motorised.set_motor(2, 0.3f, -1.5f, 40.0f, 2.0f).set_motor_max_force(2, 7.0f);
  JointDefinition both = limited;
  // Built on the limited hinge, so it keeps the range -0.4 to 0.6. It uses the Force model and the
  // motorised shape does not, so both softness fields get exercised.
  both.set_motor_velocity(2, 2.0f).set_motor_model(2, MotorModel::Force);
  return {plain, limited, motorised, both};
}

TEST(JointRows, HingeBuildersWriteTheRowsLockAxesWrites) {
  // Hinges of every shape at poses that put the angle below, inside and above its limits; the
  // builders' rows must match lock_axes bit for bit, and solving a joint's rows together must move the
  // velocities exactly as solving them one by one.
  const std::array<JointDefinition, 4> joints = hinge_shapes();
  // The first body is at angle 0.5, so the relative angles are -0.5, -1.8, -0.3 and 2.4 against
  // limits of -0.4 and 0.6: two below, one inside, one above.
  const Isometry poses[] = {Isometry::new_pose({1.0f, 2.0f}, 0.0f), Isometry::new_pose({1.1f, 1.9f}, -1.3f),
                            Isometry::new_pose({0.7f, 2.2f}, 0.2f), Isometry::new_pose({1.4f, 2.05f}, 2.9f)};

  RigidBodySet bodies;
  RigidBodyBuilder fixed = RigidBodyBuilder::fixed();
  fixed.position = Isometry::new_pose({0.5f, 0.5f}, 0.4f);
  // The fixed body is rotated, off the origin and has a velocity, unlike kFixed, whose values are
  // all zero.
  fixed.linvel = {0.3f, -0.2f};
  fixed.angvel = 0.7f;
  const RigidBodyHandle ground = bodies.insert(fixed.build());
  const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic().build());
  const RigidBodyHandle b = bodies.insert(RigidBodyBuilder::dynamic().build());
  bodies[a].active_set_offset = 0;
  bodies[b].active_set_offset = 1;
  std::vector<SolverBodyState> states(2);
  states[0].position = Isometry::new_pose({0.9f, 2.1f}, 0.5f);
  states[0].effective_inverse_mass = {1.3f, 1.3f};
  states[0].world_com = {0.95f, 2.0f};
  states[0].inverse_inertia_sqrt = 1.7f;
  // The inverse masses differ between X and Y, and Y is zero, so mixing up the two components
  // changes the rows.
  states[1].effective_inverse_mass = {0.6f, 0.0f};
  states[1].inverse_inertia_sqrt = 0.9f;
  const IntegrationParameters params = substep_params();

  for (std::size_t j = 0; j < std::size(joints); ++j) {
    for (std::size_t p = 0; p < std::size(poses); ++p) {
      SCOPED_TRACE(::testing::Message() << "joint " << j << ", pose " << p);
      states[1].position = poses[p];
      // The centre of mass is offset from the body's origin and has to follow each pose, otherwise
      // the lever arms would belong to the previous one.
      states[1].world_com = poses[p].transform_point({0.1f, 0.0f});
      const JointSolverBody s1{states[0].effective_inverse_mass, states[0].world_com, 0, states[0].inverse_inertia_sqrt};
      const JointSolverBody s2{states[1].effective_inverse_mass, states[1].world_com, 1, states[1].inverse_inertia_sqrt};

      std::size_t counter = 0;
      const auto two = JointTwoBodyConstraintBuilder::make({joints[j], a, b, {}, {}}, bodies, 5, counter);
      // The built rows start stale and the expected ones start fresh, so equal bits also show that
      // the update wrote every field compared.
      std::vector<JointTwoBodyConstraint> built = stale_rows<JointTwoBodyConstraint>(counter);
      std::vector<JointTwoBodyConstraint> expected(counter);
      two.update(params, states, built);
      // Requiring the full reserved count means that a hinge leaves no reserved row unwritten, so
      // every row can be compared.
      ASSERT_EQ(JointTwoBodyConstraint::lock_axes(params, 5, s1, s2, states[0].position * joints[j].local_frame1,
                                                  states[1].position * joints[j].local_frame2, joints[j], expected),
                counter);
      for (std::size_t r = 0; r < counter; ++r) EXPECT_EQ(bits_of(built[r]), bits_of(expected[r])) << "row " << r;

      std::vector<SolverVelocity> together{{{0.4f, -1.0f}, 0.8f}, {{-0.7f, 0.3f}, -1.1f}};
      std::vector<SolverVelocity> one_by_one = together;
      JointTwoBodyConstraint::solve_rows(built, together);
      for (JointTwoBodyConstraint& r : expected) r.solve(one_by_one);
      EXPECT_EQ(bits_of(together), bits_of(one_by_one));
      // Solving also changes the rows themselves through their accumulated impulses, so they are
      // compared again after the velocities.
      for (std::size_t r = 0; r < counter; ++r) EXPECT_EQ(bits_of(built[r]), bits_of(expected[r])) << "row " << r;

      // The same joint against the fixed body, given from either side.
      for (const bool fixed_first : {true, false}) {
        // The counter still holds the two-body total; without the reset the one-body vectors would
        // be sized too large and the rows would start at the wrong place.
        counter = 0;
        const ImpulseJoint joint = fixed_first ? ImpulseJoint{joints[j], ground, b, {}, {}}
                                               : ImpulseJoint{joints[j], b, ground, {}, {}};
        const auto one = JointOneBodyConstraintBuilder::make(joint, bodies, 6, counter);
        std::vector<JointOneBodyConstraint> one_built = stale_rows<JointOneBodyConstraint>(counter);
        std::vector<JointOneBodyConstraint> one_expected(counter);
        one.update(params, states, one_built);
        // Uses the builder's own joint and frame1 rather than joints[j], because the builder flips
        // the joint when the fixed body is given second.
        ASSERT_EQ(JointOneBodyConstraint::lock_axes(params, 6, one.body1, s2, one.frame1,
                                                    states[1].position * one.joint.local_frame2, one.joint,
                                                    one_expected),
                  counter);
        for (std::size_t r = 0; r < counter; ++r) {
          EXPECT_EQ(bits_of(one_built[r]), bits_of(one_expected[r])) << "one-body row " << r << ", fixed first "
                                                                     << fixed_first;
        }
        // The moving body keeps index 1, so the list needs a first entry even though one-body rows
        // have no index for a first body.
        std::vector<SolverVelocity> v1{{}, {{-0.7f, 0.3f}, -1.1f}};
        std::vector<SolverVelocity> v2 = v1;
        JointOneBodyConstraint::solve_rows(one_built, v1);
        for (JointOneBodyConstraint& r : one_expected) r.solve(v2);
        EXPECT_EQ(bits_of(v1), bits_of(v2));
      }
    }
  }
}

TEST(JointRows, HingeRowsRefreshedLaterInAStepMatchRowsWrittenWhole) {
  // A later substep's update keeps what the step's first update wrote and cannot have changed. After
  // a pass and the bias removal, rows refreshed at new poses must match rows written whole at them.

  RigidBodySet bodies;
  const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic().build());
  const RigidBodyHandle b = bodies.insert(RigidBodyBuilder::dynamic().build());
  bodies[a].active_set_offset = 0;
  bodies[b].active_set_offset = 1;
  std::vector<JointTwoBodyConstraintBuilder> builders;
  std::size_t counter = 0;
  for (const JointDefinition& joint : hinge_shapes()) {
    // The counter runs on across the joints, so their rows lie end to end: 2, 3, 3 and 4 rows
    // starting at 0, 2, 5 and 8, twelve in all.
    builders.push_back(JointTwoBodyConstraintBuilder::make({joint, a, b, {}, {}}, bodies, builders.size(), counter));
  }
  std::vector<SolverBodyState> states(2);
  states[0].position = Isometry::new_pose({0.9f, 2.1f}, 0.5f);
  states[0].effective_inverse_mass = {1.3f, 1.3f};
  states[0].world_com = {0.95f, 2.0f};
  states[0].inverse_inertia_sqrt = 1.7f;
  states[1].position = Isometry::new_pose({0.7f, 2.2f}, 0.2f);
  states[1].effective_inverse_mass = {0.6f, 0.0f};
  states[1].world_com = {0.65f, 2.15f};
  states[1].inverse_inertia_sqrt = 0.9f;
  const IntegrationParameters params = substep_params();
  const JointRowContext ctx = JointRowContext::of(params, 0);

  std::vector<JointTwoBodyConstraint> refreshed = stale_rows<JointTwoBodyConstraint>(counter);
  // The first update must write whole rows, since the refresh further down relies on what it
  // leaves in place.
  JointTwoBodyConstraintBuilder::update_all(builders, ctx, params, states, refreshed);
  std::vector<SolverVelocity> velocities{{{0.4f, -1.0f}, 0.8f}, {{-0.7f, 0.3f}, -1.1f}};
  for (const JointTwoBodyConstraintBuilder& builder : builders) {
    JointTwoBodyConstraint::solve_rows({refreshed.data() + builder.constraint_start, builder.row_count}, velocities);
  }
  // After the solve and this call, both the impulses and the right-hand sides differ from freshly
  // built rows, and the refresh has to restore them.
  for (JointTwoBodyConstraint& r : refreshed) r.remove_bias();

  // Only poses and centres of mass change; inverse masses and inertias stay as they were, which is
  // what allows a refresh to keep values. The relative angle goes from -0.3, inside the limits, to
  // 2.0, above them, so the limit rows' bounds must be rewritten.
  states[0].position = Isometry::new_pose({0.92f, 2.08f}, 0.9f);
  states[0].world_com = {0.97f, 1.99f};
  states[1].position = Isometry::new_pose({1.4f, 2.05f}, 2.9f);
  states[1].world_com = {1.38f, 2.1f};
  // The trailing true selects the refresh that keeps earlier values. The call below omits it and
  // writes over stale rows, providing the reference.
  JointTwoBodyConstraintBuilder::update_all(builders, ctx, params, states, refreshed, true);
  std::vector<JointTwoBodyConstraint> whole = stale_rows<JointTwoBodyConstraint>(counter);
  JointTwoBodyConstraintBuilder::update_all(builders, ctx, params, states, whole);
  for (std::size_t r = 0; r < counter; ++r) EXPECT_EQ(bits_of(refreshed[r]), bits_of(whole[r])) << "row " << r;
}

TEST(JointRows, RowsOfAJointOnOneBodySolveRowByRow) {
  // Both sides on one solver body: each row must see the change the one before it made.
  std::vector<JointTwoBodyConstraint> rows =
      two_body_rows(revolute_joint({0.3f, 0.0f}, {-0.2f, 0.1f}), Isometry::new_pose({0.0f, 0.0f}, 0.3f),
                    Isometry::new_pose({0.05f, -0.02f}, 0.9f));
  // The rows were built for two separate bodies and are redirected to one velocity entry
  // afterwards. A solver that held each side in its own local copy and stored both at the end
  // would lose one side's change.
  for (JointTwoBodyConstraint& r : rows) r.solver_vel1 = r.solver_vel2 = 0;
  std::vector<JointTwoBodyConstraint> copy = rows;
  std::vector<SolverVelocity> together{{{0.4f, -1.0f}, 0.8f}};
  std::vector<SolverVelocity> one_by_one = together;
  JointTwoBodyConstraint::solve_rows(rows, together);
  for (JointTwoBodyConstraint& r : copy) r.solve(one_by_one);
  EXPECT_EQ(bits_of(together), bits_of(one_by_one));
}

}  // namespace
}  // namespace tavorn2d::dynamics::solver
