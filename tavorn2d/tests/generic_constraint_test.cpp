// Constraint rows on multibody links: the generic joint rows' order, bounds and Jacobian room, the
// rows of a link's own limits and motors, the split of a manifold into generic contact constraints,
// and generic joints holding through whole steps.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "platform/dmath/dmath.hpp"
#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/generic_contact_constraint.hpp"
#include "tavorn2d/dynamics/solver/joint_constraint/joint_generic_constraint_builder.hpp"
#include "world_fixture.hpp"

namespace tavorn2d::testing {
namespace {

using dynamics::JointAxes;
using dynamics::JointDefinition;
using dynamics::Multibody;
using quillet2d::MassProperties;
using quillet2d::Point2;
using quillet2d::Rotation;
using namespace dynamics::solver;
using Kind = WritebackId::Kind;

constexpr float MAXF = quillet2d::MAXF;

dynamics::IntegrationParameters substep_params() {
  dynamics::IntegrationParameters p;
  p.dt = 0.0025f;
  return p;
}

RigidBodyHandle add_mass(dynamics::RigidBodySet& set, dynamics::RigidBodyType type, Isometry pose) {
  RigidBodyBuilder b;
  b.body_type = type;
  b.position = pose;
  dynamics::PhysicsBody body = b.build();
  if (type == dynamics::RigidBodyType::Dynamic) {
    body.local_mass_properties = MassProperties::from_com_mass_inertia({}, 2.0f, 0.5f);
  }
  body.update_world_mass_properties();
  return set.insert(body);
}

// A fixed root with two revolute links (2 degrees of freedom), its dynamics up to date.
struct TwoDofChain {
  dynamics::RigidBodySet bodies;
  dynamics::MultibodyJointSet set;
  RigidBodyHandle root;
  RigidBodyHandle link1;
  RigidBodyHandle link2;

  explicit TwoDofChain(JointDefinition second = dynamics::revolute_joint(Point2{0.5f, 0.0f}, Point2{-0.5f, 0.0f})) {
    root = add_mass(bodies, dynamics::RigidBodyType::Fixed, Isometry::identity());
    link1 = add_mass(bodies, dynamics::RigidBodyType::Dynamic, Isometry::translation_of(0.5f, 0.0f));
    link2 = add_mass(bodies, dynamics::RigidBodyType::Dynamic, Isometry::translation_of(1.5f, 0.0f));
    EXPECT_TRUE(std::holds_alternative<RigidBodyHandle>(
        set.insert(root, link1, dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{-0.5f, 0.0f}), bodies, false)));
    EXPECT_TRUE(std::holds_alternative<RigidBodyHandle>(set.insert(link1, link2, second, bodies, false)));
    Multibody& mb = multibody();
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true, false, false);
    mb.update_dynamics(0.0025f, bodies);
  }
  Multibody& multibody() { return set[set.link_of(root)->multibody]; }
};

TEST(GenericJointRows, LockedAxesWithAMotorComeMotorFirstInTheirOwnGroups) {
  TwoDofChain chain;
  const Multibody& mb = chain.multibody();
  ASSERT_EQ(mb.ndofs, 2u);
  JointGenericSolverBody plain;
  plain.im = Vector2{0.5f, 0.5f};
  plain.sqrt_ii = 2.0f;
  plain.solver_index = 4;
  plain.world_com = Point2{2.0f, 0.0f};
  const JointGenericSide side1{&plain, nullptr, 0, plain.world_com};
  const JointGenericSide side2{nullptr, &mb, 2, Point2{1.5f, 0.0f}};

  JointDefinition joint = JointDefinition::with_locked_axes(JointAxes::ALL);
  joint.motor_axes = JointAxes::ANG;
  joint.motors[2].target_vel = 1.0f;
  joint.motors[2].max_force = 10.0f;
  std::vector<float> jac;
  std::size_t j = 0;
  std::vector<JointGenericTwoBodyConstraint> rows(4);
  const Isometry frame{Rotation::identity(), Point2{2.0f, 0.0f}};
  const std::size_t n = JointGenericTwoBodyConstraint::lock_axes(substep_params(), 7, side1, side2, frame, frame,
                                                                joint, jac, j, rows);
  ASSERT_EQ(n, 4u);
  const WritebackId expected[] = {{Kind::Motor, 2}, {Kind::Dof, 2}, {Kind::Dof, 0}, {Kind::Dof, 1}};
  for (std::size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].writeback, expected[r]);
    // Each row: 3 + 3 entries on the plain side, 2 + 2 on the link.
    EXPECT_EQ(rows[r].j_id1, 10 * r);
    EXPECT_EQ(rows[r].j_id2, 10 * r + 6);
    EXPECT_EQ(rows[r].ndofs1, 3u);
    EXPECT_EQ(rows[r].ndofs2, 2u);
    EXPECT_TRUE(rows[r].is_rigid_body1);
    EXPECT_FALSE(rows[r].is_rigid_body2);
    EXPECT_EQ(rows[r].joint_id, 7u);
    EXPECT_GT(rows[r].inv_lhs, 0.0f);
  }
  EXPECT_EQ(j, 40u);
  // The motor drives at most max_force over the substep; the locks are unbounded and stiff.
  EXPECT_FLOAT_EQ(rows[0].impulse_max, 10.0f * 0.0025f);
  EXPECT_FLOAT_EQ(rows[0].rhs, -1.0f);
  EXPECT_EQ(rows[1].impulse_min, -MAXF);
  EXPECT_EQ(rows[1].cfm_gain, 0.0f);
  // Angular rows see the plain side in its scaled angular space: J = W = sqrt_ii.
  EXPECT_EQ(jac[2], 2.0f);
  EXPECT_EQ(jac[5], 2.0f);

  // Reservation: three rows of (3 + 2) degrees of freedom, J and W: 30 entries.
  dynamics::ImpulseJoint impulse;
  impulse.body1 = add_mass(chain.bodies, dynamics::RigidBodyType::Dynamic, Isometry::translation_of(2.0f, 0.0f));
  impulse.body2 = chain.link2;
  impulse.data = JointDefinition::with_locked_axes(JointAxes::ALL);
  std::size_t jacobian_counter = 0;
  std::size_t row_counter = 0;
  std::vector<float> buffer;
  const auto builder = JointGenericTwoBodyConstraintBuilder::make(impulse, chain.bodies, chain.set, 0,
                                                                  jacobian_counter, buffer, row_counter);
  EXPECT_EQ(jacobian_counter, 30u);
  EXPECT_EQ(buffer.size(), 30u);
  EXPECT_EQ(row_counter, 3u);
  EXPECT_EQ(builder.ndofs, 5u);
  EXPECT_FALSE(builder.link1.has_value());
  ASSERT_TRUE(builder.link2.has_value());
  EXPECT_EQ(builder.link2->link, 2u);
}

TEST(GenericJointRows, AngularLimitBoundsOnEitherSide) {
  JointGenericSolverBody a;
  a.im = Vector2{1.0f, 1.0f};
  a.sqrt_ii = 1.0f;
  JointGenericSolverBody b = a;
  b.solver_index = 1;
  JointDefinition joint;
  joint.limit_axes = JointAxes::ANG;
  joint.limits[2].min = -0.5f;
  joint.limits[2].max = 0.5f;
  struct Case {
    float theta;
    float lo;
    float hi;
    bool positive_rhs;
  };
  for (const Case& c : {Case{0.7f, -0.0f, MAXF, true}, Case{-0.7f, -MAXF, 0.0f, false}}) {
    SCOPED_TRACE(c.theta);
    const platform::dmath::SinCos sc = platform::dmath::sin_cos(c.theta);
    const Isometry frame2{Rotation::from_cos_sin(sc.cos, sc.sin), Point2{}};
    std::vector<float> jac;
    std::size_t j = 0;
    std::vector<JointGenericTwoBodyConstraint> rows(1);
    ASSERT_EQ(JointGenericTwoBodyConstraint::lock_axes(substep_params(), 0, {&a, nullptr, 0, {}},
                                                       {&b, nullptr, 0, {}}, Isometry::identity(), frame2, joint,
                                                       jac, j, rows),
              1u);
    EXPECT_EQ(rows[0].writeback, (WritebackId{Kind::Limit, 2}));
    EXPECT_EQ(rows[0].impulse_min, c.lo);
    EXPECT_EQ(std::signbit(rows[0].impulse_min), std::signbit(c.lo));
    EXPECT_EQ(rows[0].impulse_max, c.hi);
    EXPECT_EQ(rows[0].rhs > 0.0f, c.positive_rhs);
    EXPECT_NE(rows[0].rhs, 0.0f);
  }
}

TEST(GenericJointRows, LinkJointLimitsAndMotors) {
  JointDefinition second = dynamics::revolute_joint(Point2{0.5f, 0.0f}, Point2{-0.5f, 0.0f});
  second.limit_axes = JointAxes::ANG;
  second.limits[2] = dynamics::AxisLimits{-0.2f, 0.2f, 0.0f};
  second.motor_axes = JointAxes::ANG;
  second.motors[2].target_vel = 100.0f;
  second.motors[2].max_force = 5.0f;
  TwoDofChain chain(second);
  const Multibody& mb = chain.multibody();
  const dynamics::IntegrationParameters params = substep_params();

  std::vector<float> jac;
  std::vector<JointGenericOneBodyConstraint> rows(2);
  ASSERT_EQ(link_joint_row_count(mb.links[2].joint), 2u);
  ASSERT_EQ(link_joint_velocity_constraints(params, mb, 2, 0, jac, rows), 2u);
  // Angle free: the limit row first, then the motor.
  EXPECT_EQ(rows[0].writeback.kind, Kind::Limit);
  EXPECT_EQ(rows[1].writeback.kind, Kind::Motor);
  for (const JointGenericOneBodyConstraint& r : rows) {
    EXPECT_EQ(r.joint_id, NO_JOINT);  // nothing to write back into
    EXPECT_EQ(r.ndofs2, 2u);
    EXPECT_GT(r.inv_lhs, 0.0f);
  }
  EXPECT_EQ(rows[1].j_id2, 4u);
  // The coordinate (0) lies inside the limits: an inert limit row.
  EXPECT_EQ(rows[0].impulse_min, 0.0f);
  EXPECT_EQ(rows[0].impulse_max, 0.0f);
  EXPECT_EQ(rows[0].rhs, 0.0f);
  // The motor's target speed is cut to what reaches the upper limit within one substep.
  EXPECT_FLOAT_EQ(rows[1].rhs, -0.2f / 0.0025f);
  EXPECT_FLOAT_EQ(rows[1].impulse_max, 5.0f * 0.0025f);
  // The Jacobian selects the link's own coordinate (the second degree of freedom).
  EXPECT_EQ(jac[0], 0.0f);
  EXPECT_EQ(jac[1], 1.0f);

  // A free X axis that is limited and motorised: the motor row comes before the limit row.
  dynamics::MultibodyJoint slider;
  slider.data = JointDefinition::with_locked_axes(JointAxes::LIN_Y | JointAxes::ANG);
  slider.data.limit_axes = JointAxes::LIN_X;
  slider.data.motor_axes = JointAxes::LIN_X;
  slider.coords[0] = 0.3f;
  slider.data.limits[0] = dynamics::AxisLimits{-1.0f, 0.25f, 0.0f};
  Multibody sliding = mb;
  sliding.links[2].joint = slider;
  std::vector<JointGenericOneBodyConstraint> slider_rows(2);
  ASSERT_EQ(link_joint_velocity_constraints(params, sliding, 2, 0, jac, slider_rows), 2u);
  EXPECT_EQ(slider_rows[0].writeback.kind, Kind::Motor);
  EXPECT_EQ(slider_rows[1].writeback.kind, Kind::Limit);
  // Past the upper limit: only a pushing-back impulse is allowed, with a bias toward the range, at
  // no more than the correction speed (the stiff joint would ask for 0.05 m within one substep).
  EXPECT_EQ(slider_rows[1].impulse_min, 0.0f);
  EXPECT_EQ(slider_rows[1].impulse_max, MAXF);
  EXPECT_EQ(slider_rows[1].rhs, params.max_correction_speed * params.length_unit);
}

TEST(GenericContactRows, ThreeContactsSplitIntoTwoAndOne) {
  TwoDofChain chain;
  Multibody& mb = chain.multibody();
  mb.solver_index = 5;
  quillet2d::ContactManifold manifold;
  manifold.data.body2 = chain.link2.index;
  manifold.data.normal = Vector2{0.0f, 1.0f};  // from the unsolved side (nothing) toward the link
  manifold.data.relative_dominance = 127;      // body 1 is not solved, the link (body 2) is
  for (uint8_t k = 0; k < 3; ++k) {
    quillet2d::SolverContact sc;
    sc.contact_id = k;
    sc.point = Point2{1.2f + 0.1f * static_cast<float>(k), -0.01f};
    sc.friction = 0.5f;
    sc.restitution = 0.5f;
    sc.is_new = true;
    manifold.data.solver_contacts.push_back(sc);
  }
  ContactBody link_body;
  link_body.state.position = chain.bodies[chain.link2].position;
  link_body.state.world_com = chain.bodies[chain.link2].world_com;
  link_body.velocity.linvel = Vector2{0.0f, -2.0f};
  GenericContactSide solved;
  solved.body = &link_body;
  solved.dynamic = true;
  solved.multibody = &mb;
  solved.link = 2;
  solved.multibody_index = chain.set.link_of(chain.root)->multibody;

  std::vector<GenericOneBodyConstraintBuilder> builders(2);
  std::vector<GenericOneBodyConstraint> constraints(2);
  std::vector<float> jac;
  std::size_t cursor = 0;
  GenericOneBodyConstraintBuilder::generate(3, manifold, GenericContactSide{}, solved, builders, constraints, jac,
                                            cursor);
  EXPECT_EQ(constraints[0].num_contacts, 2);
  EXPECT_EQ(constraints[1].num_contacts, 1);
  EXPECT_EQ(constraints[1].contact_ids[0], 2);
  EXPECT_EQ(constraints[0].jacobian_start, 0u);
  // Four rows of n = 2 numbers per contact: normal, weighted normal, tangent, weighted tangent.
  EXPECT_EQ(constraints[1].jacobian_start, 16u);
  EXPECT_EQ(cursor, 24u);
  EXPECT_EQ(constraints[1].solver_vel, 5u);
  EXPECT_EQ(constraints[0].manifold_id, 3u);
  EXPECT_FLOAT_EQ(constraints[0].limit, 0.5f);
  // With no body on the other side its velocity counts as zero: a new contact bounces off the
  // link's approach speed along dir = -normal.
  const Vector2 dir{0.0f, -1.0f};
  EXPECT_FLOAT_EQ(builders[0].anchors[0].normal_velocity, 0.5f * (Vector2{} - link_body.velocity.linvel).dot(dir));
  // A one-body generic constraint starts without warm-start impulses.
  EXPECT_EQ(constraints[0].elements[0].normal_part.impulse, 0.0f);
  EXPECT_GT(constraints[0].elements[0].normal_part.inv_eff_mass, 0.0f);
}

TEST(GenericJointStep, ImpulseJointsOnLinksHoldThroughSteps) {
  // A multibody pendulum whose bob carries a plain ball on an impulse joint (a generic two-body
  // joint), and whose bob is also pinned to a fixed post by another impulse joint (generic one-body):
  // the pin holds the swing still and the ball hangs from the bob.
  pipeline::PhysicsWorld world = level_world();
  world.gravity = Vector2{0.0f, -9.81f};
  const RigidBodyHandle pivot = world.bodies.insert(fixed_at(0.0f, 0.0f).build());
  const RigidBodyHandle post = world.bodies.insert(fixed_at(1.0f, 0.0f).build());
  RigidBodyBuilder b = dynamic_at(1.0f, 0.0f);
  b.can_sleep = false;
  const RigidBodyHandle bob = add_body(world, b, ColliderBuilder::ball(0.1f).value());
  b.position = Isometry::translation_of(1.0f, -0.5f);
  const RigidBodyHandle ball = add_body(world, b, ColliderBuilder::ball(0.05f).value());
  ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(world.multibody_joints.insert(
      pivot, bob, dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{-1.0f, 0.0f}), world.bodies, true)));
  world.impulse_joints.insert(post, bob, dynamics::revolute_joint(Point2{0.0f, 0.0f}, Point2{0.0f, 0.0f}), true);
  world.impulse_joints.insert(bob, ball, dynamics::revolute_joint(Point2{0.0f, -0.5f}, Point2{0.0f, 0.0f}), true);

  EventRecorder events;
  float worst_pin = 0.0f;
  float worst_rod = 0.0f;
  for (int i = 0; i < 300; ++i) {
    step(world, events);
    const Point2 p = world.bodies[bob].position.translation;
    const Point2 q = world.bodies[ball].position.translation;
    worst_pin = std::max(worst_pin, std::sqrt((p - Point2{1.0f, 0.0f}).norm_squared()));
    worst_rod = std::max(worst_rod, std::fabs(std::sqrt((q - p).norm_squared()) - 0.5f));
  }
  EXPECT_LT(worst_pin, 2e-3f);
  EXPECT_LT(worst_rod, 2e-3f);
  // The pin joint's locking impulse carries the bob's and the ball's weight share.
  EXPECT_NE(world.impulse_joints.joint_graph().graph().edge(0).payload.impulses[1], 0.0f);
}

}  // namespace
}  // namespace tavorn2d::testing
