// Contact constraint generation and solving on hand-built manifolds: chunking of solver contacts,
// orientation by dominance, the singular 2x2 block, friction bounds and separated contacts.
#include <gtest/gtest.h>

#include <vector>

#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_constraints_set.hpp"

namespace tavorn2d::dynamics::solver {
namespace {

using quillet2d::ContactManifold;
using quillet2d::SolverContact;

// The sets the categorisation consults: without multibodies every manifold is a plain one.
const RigidBodySet no_bodies;
const MultibodyJointSet no_multibodies;

// The pose has no rotation and its translation equals com, so a lever arm is simply the contact
// point minus com. solver_index keeps its default, which the one-body tests rely on to address the
// single entry of their velocity list.
ContactBody moving_body(Vector2 inverse_mass, float inertia_sqrt, Point2 com) {
  ContactBody b;
  b.state.effective_inverse_mass = inverse_mass;
  b.state.inverse_inertia_sqrt = inertia_sqrt;
  b.state.world_com = com;
  b.state.position = quillet2d::Isometry::translation_of(com.x, com.y);
  return b;
}

// Tracked points stop at two while all solver contacts are kept, so three contacts give only two
// points. The body indices 0 and 1 let a lookup callback tell the sides apart.
ContactManifold manifold_with(int16_t dominance, Vector2 normal, std::vector<SolverContact> contacts) {
  ContactManifold m;
  for (std::size_t i = 0; i < contacts.size() && i < 2; ++i) m.points.push_back(quillet2d::TrackedContact{});
  m.data.body1 = platform::Index{0, 0};
  m.data.body2 = platform::Index{1, 0};
  m.data.relative_dominance = dominance;
  m.data.normal = normal;
  m.data.solver_contacts = std::move(contacts);
  return m;
}

SolverContact contact_at(Point2 p, float dist, uint8_t id) {
  SolverContact c;
  c.point = p;
  c.dist = dist;
  c.contact_id = id;
  c.friction = 0.5f;
  return c;
}

// A constraint takes two contacts, so three are split as 2 + 1. The ids must come from the
// contacts themselves: the lone contact of the second constraint keeps id 2 and does not restart
// at 0.
TEST(ContactConstraintTest, ThreeContactsMakeTwoConstraints) {
  ContactManifold m = manifold_with(-128, {0.0f, -1.0f},
                                    {contact_at({-0.5f, 0.0f}, 0.0f, 0), contact_at({0.5f, 0.0f}, 0.0f, 1),
                                     contact_at({0.0f, 0.0f}, 0.0f, 2)});
  const ContactBody body = moving_body({1.0f, 1.0f}, 1.0f, {0.0f, 0.5f});
  std::vector<ContactManifold*> manifolds{&m};
  const std::vector<uint32_t> indices{0};
  ContactConstraintsSet set;
  set.init(no_bodies, no_multibodies, manifolds, indices, [&](platform::Index i) {
    ContactBody b = body;
    if (i.index == 1) b = ContactBody{};  // the fixed side
    return b;
  });
  ASSERT_EQ(set.one_body_constraints.size(), 2u);
  EXPECT_EQ(set.one_body_constraints[0].contact_count, 2);
  EXPECT_EQ(set.one_body_constraints[0].contact_ids[1], 1);
  EXPECT_EQ(set.one_body_constraints[1].contact_count, 1);
  EXPECT_EQ(set.one_body_constraints[1].contact_ids[0], 2);
  EXPECT_TRUE(set.two_body_constraints.empty());
}

TEST(ContactConstraintTest, DominanceDecidesOrientationAndKind) {
  SolverContact c = contact_at({0.0f, 0.0f}, 0.0f, 0);
  // Must not be zero, or the negation checked below could not be seen.
  c.tangent_velocity = {0.25f, 0.0f};
  const ContactBody body = moving_body({1.0f, 1.0f}, 1.0f, {0.0f, 0.5f});
  const Vector2 normal{0.0f, -1.0f};
  // Negative dominance: the manifold's first body moves, dir1 is the normal itself and the tangent
  // velocity is negated; positive: the second body moves and dir1 is the negated normal.
  for (int16_t dominance : {int16_t{-128}, int16_t{128}}) {
    ContactManifold m = manifold_with(dominance, normal, {c});
    OneBodyConstraintAnchors anchors[1];
    OneBodyConstraint constraints[1];
    const bool flipped = dominance < 0;
    OneBodyConstraintAnchors::generate(0, m, flipped ? &body : nullptr, flipped ? nullptr : &body, anchors,
                                       constraints);
    EXPECT_EQ(constraints[0].dir1, flipped ? normal : -normal);
    EXPECT_EQ(anchors[0].anchors[0].tangent_velocity, flipped ? -c.tangent_velocity : c.tangent_velocity);
  }
  // Equal dominance leaves both sides movable, so init must file the manifold as a two-body
  // constraint.
  ContactManifold equal = manifold_with(0, normal, {c});
  std::vector<ContactManifold*> manifolds{&equal};
  ContactConstraintsSet set;
  set.init(no_bodies, no_multibodies, manifolds, std::vector<uint32_t>{0}, [&](platform::Index) { return body; });
  EXPECT_EQ(set.two_body_constraints.size(), 1u);
  EXPECT_TRUE(set.one_body_constraints.empty());
}

TEST(ContactConstraintTest, SingularBlockKeepsTheDeeperPoint) {
  // No rotation: both rows have the same projected mass and the block is singular.
  const ContactBody body = moving_body({2.0f, 2.0f}, 0.0f, {0.0f, 0.5f});
  for (float d1 : {0.0f, -0.01f}) {
    ContactManifold m =
        manifold_with(-128, {0.0f, -1.0f}, {contact_at({-0.5f, 0.0f}, 0.0f, 0), contact_at({0.5f, 0.0f}, d1, 1)});
    OneBodyConstraintAnchors anchors[1];
    OneBodyConstraint constraints[1];
    OneBodyConstraintAnchors::generate(0, m, &body, nullptr, anchors, constraints);
    // The row mass is 1 / (2 + 0) = 0.5: inverse mass 2 along the normal and no angular part.
    // Every entry of the 2x2 matrix is then 2, its determinant is 0 and it has no inverse.
    const float r = constraints[0].elements[0].normal_row.inv_projected_mass;
    EXPECT_EQ(r, 0.5f);
    const bool first_deeper_or_tie = 0.0f <= d1;
    // The fallback keeps one row alone: its r goes into the first element's pair at the index of
    // the kept point, and the second element's pair stays zero. With d1 = 0 the distances tie and
    // point 0 wins; with d1 = -0.01 point 1 is deeper and r moves to index 1.
    EXPECT_EQ(constraints[0].elements[0].block_inverse[0], first_deeper_or_tie ? r : 0.0f);
    EXPECT_EQ(constraints[0].elements[0].block_inverse[1], first_deeper_or_tie ? 0.0f : r);
    EXPECT_EQ(constraints[0].elements[1].block_inverse[0], 0.0f);
    EXPECT_EQ(constraints[0].elements[1].block_inverse[1], 0.0f);
  }
}

struct SolveCase {
  const char* name;
  float dist;
  float friction;
  Vector2 velocity;  // of the moving body, which sits above a fixed side (normal (0, -1) from it)
  bool expect_normal_impulse;
  bool expect_tangent_change;
};

TEST(ContactConstraintTest, OnePointSolveCases) {
  IntegrationParameters p;
  p.dt = 0.0025f;
  // The second and third rows bracket the gap of 0.01. At speed 4 the body covers 4 * 0.0025 =
  // 0.01, exactly the gap, and must get no normal impulse; at 4.5 it would cover 0.01125 and must
  // get one.
  const SolveCase cases[] = {
      {"resting, approaching", 0.0f, 0.5f, {0.0f, -1.0f}, true, false},
      {"gap closed within the substep", 0.01f, 0.5f, {0.0f, -4.0f}, false, false},
      {"gap not closed within the substep", 0.01f, 0.5f, {0.0f, -4.5f}, true, false},
      {"sliding with friction", 0.0f, 0.5f, {1.0f, -1.0f}, true, true},
      {"sliding without friction", 0.0f, 0.0f, {1.0f, -1.0f}, true, false},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    SolverContact sc = contact_at({0.0f, 0.0f}, c.dist, 0);
    sc.friction = c.friction;
    ContactManifold m = manifold_with(-128, {0.0f, -1.0f}, {sc});
    ContactBody body = moving_body({1.0f, 1.0f}, 1.0f, {0.0f, 0.5f});
    OneBodyConstraintAnchors anchors[1];
    OneBodyConstraint constraints[1];
    OneBodyConstraintAnchors::generate(0, m, &body, nullptr, anchors, constraints);
    // The step length reaches the constraint only through update, so this call has to come between
    // generate and solve for the gap to be weighed against dt.
    anchors[0].update(p, 0.0f, body.state.position, constraints[0]);
    std::vector<SolverVelocity> v{SolverVelocity{c.velocity, 0.0f}};
    constraints[0].solve(v, true, true);
    const float normal = constraints[0].elements[0].normal_row.impulse;
    EXPECT_EQ(normal > 0.0f, c.expect_normal_impulse) << normal;
    // The normal is vertical, so the normal impulse cannot alter x. A change in x is friction
    // alone, whose bound scales with the coefficient and is zero in the last row.
    EXPECT_EQ(v[0].linear.x != c.velocity.x, c.expect_tangent_change);
    // Up is away from the fixed side: a contact may push but not pull.
    EXPECT_GE(v[0].linear.y, c.velocity.y);
  }
}

TEST(ContactConstraintTest, TwoBodyHeadOnGivesEqualAndOpposite) {
  const ContactBody left = moving_body({1.0f, 1.0f}, 1.0f, {-0.5f, 0.0f});
  ContactBody right = moving_body({1.0f, 1.0f}, 1.0f, {0.5f, 0.0f});
  // Each side writes to the velocity entry its solver_index names; left keeps the default and uses
  // entry 0.
  right.solver_index = 1;
  ContactManifold m = manifold_with(0, {1.0f, 0.0f}, {contact_at({0.0f, 0.0f}, 0.0f, 0)});
  TwoBodyConstraintAnchors anchors[1];
  TwoBodyConstraint constraints[1];
  TwoBodyConstraintAnchors::generate(0, m, &left, &right, anchors, constraints);
  IntegrationParameters p;
  p.dt = 0.0025f;
  anchors[0].update(p, 0.0f, left.state.position, right.state.position, constraints[0]);
  // The third entry belongs to neither body, so a write through a wrong index would show in its
  // values.
  std::vector<SolverVelocity> v{SolverVelocity{{1.0f, 0.0f}, 0.0f}, SolverVelocity{{-1.0f, 0.0f}, 0.0f},
                                SolverVelocity{{7.0f, 7.0f}, 7.0f}};
  constraints[0].solve(v, true, true);
  EXPECT_GT(constraints[0].elements[0].normal_row.impulse, 0.0f);
  EXPECT_EQ(v[0].linear.x - 1.0f, -(v[1].linear.x + 1.0f));
  EXPECT_EQ(v[2], (SolverVelocity{{7.0f, 7.0f}, 7.0f}));

  // At rest and just touching: nothing from nothing.
  std::vector<SolverVelocity> still(2);
  // Generated afresh because the constraint still carries the positive impulse of the solve above.
  TwoBodyConstraintAnchors::generate(0, m, &left, &right, anchors, constraints);
  anchors[0].update(p, 0.0f, left.state.position, right.state.position, constraints[0]);
  constraints[0].solve(still, true, true);
  EXPECT_EQ(constraints[0].elements[0].normal_row.impulse, 0.0f);
}

// An immovable side at rest is predicted once per step: every substep's update must give the
// constraint that predicting its pose over that substep's time gives, whatever the zeros' signs.
TEST(ContactConstraintTest, ImmovableSideAtRestMatchesItsPredictionAtEveryTime) {
  const ContactBody moving = moving_body({1.0f, 1.0f}, 1.0f, {0.1f, 0.55f});
  ContactBody still;
  still.state.position = quillet2d::Isometry{quillet2d::Rotation{0.6f, 0.8f}, Vector2{0.3f, -0.7f}};
  // With a turned pose and an offset centre of mass, integration does real arithmetic, where
  // rounding could shift the pose even at zero velocity.
  still.state.local_com = {0.25f, -0.125f};
  ContactManifold m = manifold_with(-128, {0.1f, -0.99f},
                                    {contact_at({-0.5f, 0.01f}, -0.002f, 0), contact_at({0.5f, 0.0f}, 0.001f, 1)});
  IntegrationParameters p;
  p.dt = 0.0025f;
  const BodyVelocity rests[] = {{{0.0f, 0.0f}, 0.0f}, {{-0.0f, 0.0f}, -0.0f}, {{0.0f, -0.0f}, 0.0f}};
  for (const BodyVelocity& rest : rests) {
    still.velocity = rest;
    OneBodyConstraintAnchors anchors[1];
    OneBodyConstraint generated[1];
    OneBodyConstraintAnchors::generate(0, m, &moving, &still, anchors, generated);
    // 3.0e38 is near the largest float but finite, so a zero velocity times it is still zero; an
    // infinite time would give NaN.
    for (float t : {0.0f, -0.0f, 0.0025f, 0.0075f, 3.0e38f}) {
      SCOPED_TRACE(t);
      OneBodyConstraint updated = generated[0];
      anchors[0].update(p, t, moving.state.position, updated);
      // The reference uses the same anchors with the resting pose replaced by the one integrated
      // over t. Comparing whole constraints shows that the stored pose can stand in for the
      // prediction.
      OneBodyConstraintAnchors predicted = anchors[0];
      predicted.pose1_at_rest = rest.integrate(t, still.state.position, still.state.local_com);
      OneBodyConstraint expected = generated[0];
      predicted.update(p, t, moving.state.position, expected);
      EXPECT_EQ(updated, expected);
    }
  }
}

TEST(ContactConstraintTest, SoftnessMatchesTheGameParameters) {
  // The expected values can be worked out by hand. With w = 2 * pi * 30 = 188.496, k = w / (dt * w
  // + 2 * 5) = 188.496 / 10.4712 = 18.0013. With e = k * dt = 0.0450 and g = 1 / e - 1 = 21.22,
  // the scale is 1 / (1 + g * g / ((1 + g) * 4 * 5 * 5)) = 1 / 1.2027 = 0.8315.
  const ContactSoftness s = contact_softness(0.0025f, 30.0f, 5.0f);
  EXPECT_NEAR(s.k, 18.0013f, 1e-3f);
  EXPECT_NEAR(s.cfm_scale, 0.8315f, 1e-4f);
  EXPECT_EQ(s.inv_h, 400.0f);
  EXPECT_EQ(contact_softness(0.0f, 30.0f, 5.0f).inv_h, 0.0f);
  // A zero frequency makes k and e zero, where the sum above would divide by zero; the result must
  // be a plain 0.
  EXPECT_EQ(contact_softness(0.0025f, 0.0f, 5.0f).cfm_scale, 0.0f);
}

}  // namespace
}  // namespace tavorn2d::dynamics::solver
