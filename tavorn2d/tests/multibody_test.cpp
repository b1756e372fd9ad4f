// Multibodies in reduced coordinates: the dense LU, the joint set's bookkeeping, root switching,
// splitting, and the joint-space dynamics on small hand-checked articulations.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "tavorn2d/dynamics/joint/multibody_joint/dense.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/multibody.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "platform/dmath/dmath.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics {
namespace {

using quillet2d::Isometry;
using quillet2d::MassProperties;
using quillet2d::Rotation;
using quillet2d::Vector2;

// Fills an n by n matrix from a flat list in row order: value k goes to row k / n, column k % n,
// so with n = 3 the sixth value (k = 5) lands in (1, 2). The list must not hold more than n * n
// values, or the row index runs past the matrix.
DMatrix matrix(std::size_t n, std::initializer_list<float> values) {
  DMatrix m(n, n);
  std::size_t k = 0;
  for (float v : values) {
    m(k / n, k % n) = v;
    ++k;
  }
  return m;
}

TEST(DenseLu, SolvesWithRowPivoting) {
  // A zero in the first pivot position forces a swap.
  const DMatrix a = matrix(3, {0, 2, 1, 1, 1, 1, 4, 0, 3});
  // The second argument of factorize is the size of the leading block to factorize, which the next
  // test uses to take a part of a matrix. The solve then overwrites the right-hand side with the
  // solution.
  LuFactorization lu;
  lu.factorize(a, 3);
  EXPECT_FALSE(lu.is_singular());
  // b = A · (1, 2, 3)
  std::vector<float> b{7.0f, 6.0f, 13.0f};
  // Row by row, b is 0 + 4 + 3 = 7, 1 + 2 + 3 = 6 and 4 + 0 + 9 = 13, so the solve must give back
  // 1, 2, 3 in the order of the unknowns, not of the swapped rows.
  ASSERT_TRUE(lu.solve_in_place(b));
  EXPECT_NEAR(b[0], 1.0f, 1e-5f);
  EXPECT_NEAR(b[1], 2.0f, 1e-5f);
  EXPECT_NEAR(b[2], 3.0f, 1e-5f);
}

TEST(DenseLu, SingularMatrixIsReportedNotDividedBy) {
  // Second column is zero: that column is skipped and the solve stops at its pivot.
  const DMatrix a = matrix(2, {2, 0, 1, 0});
  LuFactorization lu;
  lu.factorize(a, 2);
  EXPECT_TRUE(lu.is_singular());
  // After a refused solve b is not the solution, but it must still be free of infinities and NaNs,
  // which a division by the zero pivot would have put there.
  std::vector<float> b{4.0f, 5.0f};
  EXPECT_FALSE(lu.solve_in_place(b));
  for (float v : b) EXPECT_TRUE(std::isfinite(v));

  // The same singular matrix is usable in its leading 1 by 1 block: the pivot there is 2, and 4 /
  // 2 = 2 comes out exactly.
  LuFactorization top_left;
  top_left.factorize(a, 1);
  std::vector<float> one{4.0f};
  EXPECT_TRUE(top_left.solve_in_place(one));
  EXPECT_EQ(one[0], 2.0f);
}

TEST(DenseLu, PivotLeftByRoundingIsTakenAsZero) {
  // The second pivot is only the rounding left after cancelling two equal rows (a mode that moves
  // no mass); dividing by it would answer a component of order 1e7.
  const DMatrix a = matrix(2, {1.0f, 1.0f, 1.0f, 1.0f + 1.1920929e-7f});
  LuFactorization lu;
  lu.factorize(a, 2);
  EXPECT_TRUE(lu.is_singular());
  std::vector<float> b{1.0f, 2.0f};
  // Subtracting the first row leaves 1.19e-7 as pivot and 2 - 1 = 1 on the right, so a plain
  // division would answer about 8.4e6. With that component set to zero instead, back substitution
  // gives b[0] = 1 - 1 * 0 = 1.
  EXPECT_FALSE(lu.solve_in_place(b));
  EXPECT_EQ(b[1], 0.0f);
  EXPECT_EQ(b[0], 1.0f);
}

// A body with explicit mass properties, already placed.
RigidBodyHandle add_body(RigidBodySet& set, RigidBodyType type, Isometry pose, float mass, float inertia,
                         Vector2 com = {}) {
  RigidBodyBuilder b;
  b.body_type = type;
  b.position = pose;
  PhysicsBody body = b.build();
  // A mass of zero keeps whatever mass properties the builder gave, which is how the tests add
  // bare fixed bodies.
  if (mass > 0.0f) body.local_mass_properties = MassProperties::from_com_mass_inertia(com, mass, inertia);
  // The world mass properties derive from the pose and the local ones, so they are refreshed after
  // the local ones were replaced and before the body goes into the set.
  body.update_world_mass_properties();
  return set.insert(body);
}

// Locks both translations and leaves the angle free, so a joint of this kind adds one degree of
// freedom. The anchors are given in the local frame of the parent and of the child, in that order.
JointDefinition revolute(Vector2 anchor1, Vector2 anchor2) {
  JointDefinition d = JointDefinition::with_locked_axes(JointAxes::LIN_X | JointAxes::LIN_Y);
  d.local_frame1 = Isometry::translation_of(anchor1.x, anchor1.y);
  d.local_frame2 = Isometry::translation_of(anchor2.x, anchor2.y);
  return d;
}

// A fixed anchor with a chain of `n` unit-mass links hanging in +x, each 1 m long, jointed at their
// left ends.
struct Chain {
  RigidBodySet bodies;
  MultibodyJointSet set;
  // The root comes first, and handles[i] is the body of link i.
  std::vector<RigidBodyHandle> handles;

  explicit Chain(std::size_t n, RigidBodyType root_type = RigidBodyType::Fixed) {
    handles.push_back(add_body(bodies, root_type, Isometry::identity(), 1.0f, 0.1f));
    for (std::size_t i = 0; i < n; ++i) {
      // Link i + 1 is centred at i + 0.5 and so spans i to i + 1.
      const float x = static_cast<float>(i) + 0.5f;
      handles.push_back(add_body(bodies, RigidBodyType::Dynamic, Isometry::translation_of(x, 0.0f), 1.0f, 0.1f));
      // The first link hangs at the root's origin, later ones at the right end of their parent.
      // For i = 1 the parent's anchor is at 0.5 + 0.5 = 1 and the child's at 1.5 - 0.5 = 1, so the
      // joint starts out satisfied.
      const Vector2 a1 = i == 0 ? Vector2{0.0f, 0.0f} : Vector2{0.5f, 0.0f};
      const auto r = set.insert(handles[i], handles[i + 1], revolute(a1, {-0.5f, 0.0f}), bodies, true);
      EXPECT_TRUE(std::holds_alternative<RigidBodyHandle>(r));
    }
  }
  // Finds the multibody through the root at each call, so it may be used only while handles[0] is
  // still a link: link_of answers null for a body that is none, and the result is dereferenced.
  Multibody& multibody() { return set[set.link_of(handles[0])->multibody]; }
};

TEST(MultibodyJointSet, InsertBuildsOneChainAndRefusesBadJoints) {
  Chain chain(2);
  const BodyLink* l0 = chain.set.link_of(chain.handles[0]);
  const BodyLink* l2 = chain.set.link_of(chain.handles[2]);
  ASSERT_NE(l0, nullptr);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l0->multibody, l2->multibody);
  EXPECT_EQ(l2->link, 2u);
  EXPECT_EQ(chain.multibody().ndofs, 2u);  // two revolute joints under a fixed root
  EXPECT_EQ(chain.set.connectivity().node_count(), 3u);
  EXPECT_EQ(chain.set.connectivity().edge_count(), 2u);

  // Already a link, itself, and a non-dynamic child are refused without change.
  const RigidBodyHandle fixed = add_body(chain.bodies, RigidBodyType::Fixed, Isometry::identity(), 0.0f, 0.0f);
  for (auto [p, c] : {std::pair{chain.handles[0], chain.handles[2]}, std::pair{chain.handles[1], chain.handles[1]},
                      std::pair{chain.handles[2], fixed}}) {
    const auto r = chain.set.insert(p, c, revolute({}, {}), chain.bodies, false);
    EXPECT_TRUE(std::holds_alternative<MultibodyJointRefused>(r));
  }
  // The refused inserts must leave the root and its two links as they were, with no half-added
  // link behind.
  EXPECT_EQ(chain.multibody().links.size(), 3u);
}

TEST(MultibodyJointSet, JointBetweenOnlyForParentAndChild) {
  Chain chain(2);
  const auto j = chain.set.joint_between(chain.handles[1], chain.handles[2]);
  ASSERT_TRUE(j.has_value());
  // A joint is named by the handle of its child body, so the answer is handles[2] and its link
  // index, whichever of the two bodies is passed first.
  EXPECT_EQ(j->joint, chain.handles[2]);
  EXPECT_EQ(j->link, 2u);
  EXPECT_TRUE(chain.set.joint_between(chain.handles[2], chain.handles[1]).has_value());
  // Root and grandchild share a multibody, but no single joint connects them.
  EXPECT_FALSE(chain.set.joint_between(chain.handles[0], chain.handles[2]).has_value());

  // A second multibody in the same set.
  const RigidBodyHandle a = add_body(chain.bodies, RigidBodyType::Fixed, Isometry::identity(), 0.0f, 0.0f);
  const RigidBodyHandle b =
      add_body(chain.bodies, RigidBodyType::Dynamic, Isometry::translation_of(0.0f, 5.0f), 1.0f, 1.0f);
  ASSERT_TRUE(std::holds_alternative<RigidBodyHandle>(chain.set.insert(a, b, revolute({}, {}), chain.bodies, false)));
  EXPECT_FALSE(chain.set.joint_between(chain.handles[1], b).has_value());

  std::vector<RigidBodyHandle> seen;
  chain.set.for_each_attached_with_enabled_joint(chain.handles[1], [&](RigidBodyHandle h) { seen.push_back(h); });
  // The comparison depends on order: the child's body is visited before the parent's.
  EXPECT_EQ(seen, (std::vector<RigidBodyHandle>{chain.handles[2], chain.handles[0]}));
}

TEST(MultibodyJointSet, RemovingJointsSplitsAndWakes) {
  Chain chain(2);
  // Building the chain asked for waking too, so the list is emptied to count just the removals
  // below.
  chain.set.wake_list().clear();
  chain.set.remove(chain.handles[0], true);  // a root: no joint to cut
  chain.set.remove(RigidBodyHandle{platform::Index{99, 0}}, true);
  EXPECT_TRUE(chain.set.wake_list().empty());

  chain.set.remove(chain.handles[2], true);
  // Cutting the last joint wakes the child first and then its parent.
  EXPECT_EQ(chain.set.wake_list(), (std::vector<RigidBodyHandle>{chain.handles[2], chain.handles[1]}));
  EXPECT_EQ(chain.set.link_of(chain.handles[2]), nullptr);
  EXPECT_EQ(chain.set.connectivity().node_count(), 2u);
  // The cut-off body is alone and gets no multibody of its own; the root and link 1 remain as the
  // one entry.
  EXPECT_EQ(chain.set.multibodies().len(), 1u);
  EXPECT_EQ(chain.multibody().links.size(), 2u);

  // Removing the middle of a three-link chain leaves the ends alone, with no node and no entry.
  Chain three(2);
  three.set.remove_joints_attached_to_rigid_body(three.handles[1]);
  for (RigidBodyHandle h : three.handles) EXPECT_EQ(three.set.link_of(h), nullptr);
  EXPECT_EQ(three.set.connectivity().node_count(), 0u);
  EXPECT_EQ(three.set.multibodies().len(), 0u);

  // A body that is no link changes nothing.
  Chain one(1);
  const RigidBodyHandle loose = add_body(one.bodies, RigidBodyType::Dynamic, Isometry::identity(), 1.0f, 1.0f);
  one.set.wake_list().clear();
  one.set.remove_joints_attached_to_rigid_body(loose);
  EXPECT_TRUE(one.set.wake_list().empty());
  EXPECT_EQ(one.set.multibodies().len(), 1u);
}

TEST(Multibody, RemoveLinkSplitsAtTheCut) {
  Chain chain(2);
  Multibody& mb = chain.multibody();
  // Fills in the world poses, which remove_link needs to place the root of a piece that is cut
  // off.
  mb.forward_kinematics(chain.bodies, true);
  const Isometry pose1 = mb.links[1].world_pose;

  // Both cuts work on copies, so they start from the same chain. With false the link itself is
  // dropped, and what hung on it becomes the result: here one piece made of links 1 and 2.
  std::vector<Multibody> dropped_root = Multibody(mb).remove_link(0, false);
  ASSERT_EQ(dropped_root.size(), 1u);
  ASSERT_EQ(dropped_root[0].links.size(), 2u);
  EXPECT_EQ(dropped_root[0].links[0].rigid_body, chain.handles[1]);
  // The new root is pinned by a joint with all axes locked, placed at its former world pose, so
  // the piece does not jump. It has no freedom of its own, which leaves the one revolute joint
  // below it.
  EXPECT_EQ(dropped_root[0].links[0].joint.data.locked_axes, JointAxes::ALL);
  EXPECT_EQ(dropped_root[0].links[0].joint.data.local_frame1, pose1);
  EXPECT_EQ(dropped_root[0].ndofs, 1u);
  EXPECT_EQ(dropped_root[0].links[1].parent_index, 0u);

  // With true the link is kept and only its joint to the parent is cut, giving the old root alone
  // and links 1 and 2 together. As the new root is locked, the degrees of freedom of its child
  // start at 0.
  std::vector<Multibody> cut = Multibody(mb).remove_link(1, true);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].links.size(), 1u);
  EXPECT_EQ(cut[1].links.size(), 2u);
  EXPECT_EQ(cut[1].links[0].rigid_body, chain.handles[1]);
  EXPECT_EQ(cut[1].links[1].assembly_id, 0u);
}

TEST(Multibody, RootSwitchesBetweenFixedAndFreeKeepingItsPose) {
  Chain chain(1, RigidBodyType::Fixed);
  PhysicsBody& root = chain.bodies[chain.handles[0]];
  const platform::dmath::SinCos sc = platform::dmath::sin_cos(0.5f);
  root.position = Isometry{Rotation::from_cos_sin(sc.cos, sc.sin), {1.0f, 2.0f}};
  Multibody& mb = chain.multibody();
  // A recognisable joint velocity, to follow where it moves when the root gains and loses its own
  // degrees of freedom.
  mb.velocities[0] = 0.25f;
  mb.forward_kinematics(chain.bodies, true);
  EXPECT_EQ(mb.ndofs, 1u);
  const Isometry before = mb.links[0].world_pose;

  chain.bodies[chain.handles[0]].body_type = RigidBodyType::Dynamic;
  // Forward kinematics compares the root's body type with the current state and rebuilds the
  // layout if they differ. The free root takes three degrees of freedom in front, so the joint
  // moves from index 0 to 3 and its 0.25 moves along.
  mb.forward_kinematics(chain.bodies, true);
  EXPECT_TRUE(mb.root_is_dynamic);
  EXPECT_EQ(mb.ndofs, 4u);
  EXPECT_EQ(mb.links[1].assembly_id, 3u);
  EXPECT_EQ(mb.velocities, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.25f}));
  // The root's third coordinate is its angle, which has to be taken over from the pose: 0.5
  // radians, as set above.
  EXPECT_NEAR(mb.links[0].joint.coords[2], 0.5f, 1e-6f);
  EXPECT_NEAR(mb.links[0].world_pose.rotation.im, before.rotation.im, 1e-6f);
  EXPECT_NEAR(mb.links[0].world_pose.translation.x, 1.0f, 1e-6f);
  // Integrating a zero root velocity keeps the angle.
  mb.integrate(0.01f);
  EXPECT_NEAR(mb.links[0].joint.coords[2], 0.5f, 1e-6f);

  chain.bodies[chain.handles[0]].body_type = RigidBodyType::Fixed;
  // Going back drops the root's three entries, and the joint's velocity returns to index 0.
  mb.forward_kinematics(chain.bodies, false);
  EXPECT_FALSE(mb.root_is_dynamic);
  EXPECT_EQ(mb.ndofs, 1u);
  EXPECT_EQ(mb.links[1].assembly_id, 0u);
  EXPECT_EQ(mb.velocities, std::vector<float>{0.25f});
  EXPECT_NEAR(mb.links[0].world_pose.translation.y, 2.0f, 1e-6f);
}

TEST(Multibody, FreeRootDynamicsMatchTheBodysMass) {
  RigidBodySet bodies;
  const RigidBodyHandle root = add_body(bodies, RigidBodyType::Dynamic, Isometry::identity(), 2.0f, 0.5f);
  // A lone dynamic root: it turns free at its first forward kinematics.
  Multibody mb;
  mb.append_link(std::nullopt, root, MultibodyJoint::fixed(Isometry::identity()));
  mb.forward_kinematics(bodies, true);
  ASSERT_EQ(mb.ndofs, 3u);
  PhysicsBody& body = bodies[root];
  body.force = Vector2{4.0f, -2.0f};
  body.torque = 1.0f;
  // Damping acts on the y direction alone: at velocity 2 it pulls with 0.5 * 2 = 1 against the
  // motion.
  mb.damping[1] = 0.5f;
  mb.velocities[1] = 2.0f;
  const float dt = 0.01f;
  mb.update_dynamics(dt, bodies);
  EXPECT_FLOAT_EQ(mb.mass_matrix(0, 0), 2.0f);
  // Damping is treated implicitly by adding damping * dt to the diagonal, here 2 + 0.005 = 2.005.
  EXPECT_FLOAT_EQ(mb.mass_matrix(1, 1), 2.0f + 0.5f * dt);
  EXPECT_FLOAT_EQ(mb.mass_matrix(2, 2), 0.5f);
  EXPECT_EQ(mb.mass_matrix(0, 1), 0.0f);
  EXPECT_FLOAT_EQ(mb.acc_mass_matrix(1, 1), 2.0f + 0.5f * dt);
  // Uses the mass matrix prepared by update_dynamics, so it must come second. In y the result is
  // (-2 - 1) / 2.005, about -1.496; in x it is 4 / 2 and for the angle 1 / 0.5.
  mb.update_acceleration(bodies);
  EXPECT_FLOAT_EQ(mb.accelerations[0], 2.0f);
  EXPECT_FLOAT_EQ(mb.accelerations[1], (-2.0f - 0.5f * 2.0f) / (2.0f + 0.5f * dt));
  EXPECT_FLOAT_EQ(mb.accelerations[2], 2.0f);

  std::vector<float> jac;
  std::size_t j = 0;
  // Writes the jacobian of a unit push along x and then the same row multiplied by the inverse
  // mass, three values each, and moves j on by 2 * 3 = 6. The returned inverse mass is the product
  // of the two rows, 1 * 0.5; the velocity along x is 0 since only y moves.
  const auto [inv_mass, vel] = mb.fill_jacobians(0, {1.0f, 0.0f}, 0.0f, j, jac);
  EXPECT_EQ(j, 6u);
  EXPECT_EQ(jac.size(), 6u);  // the buffer grew to fit both blocks
  EXPECT_FLOAT_EQ(inv_mass, 0.5f);
  EXPECT_EQ(vel, 0.0f);
  EXPECT_EQ((std::vector<float>(jac.begin(), jac.begin() + 3)), (std::vector<float>{1.0f, 0.0f, 0.0f}));

  const std::vector<float> v0 = mb.velocities;
  mb.integrate(dt);
  // The position moves by the velocity held before the call: 2 * 0.01 = 0.02.
  EXPECT_FLOAT_EQ(mb.links[0].joint.coords[1], v0[1] * dt);
}

TEST(Multibody, KinematicLinkIsLeftOutOfTheSolve) {
  Chain chain(3);
  Multibody& mb = chain.multibody();
  // Link i owns degree of freedom i - 1 under the fixed root, so this takes index 1 out of the
  // solve. It has to be set before update_dynamics, which works out the reduced set.
  mb.links[2].joint.kinematic = true;
  mb.forward_kinematics(chain.bodies, true);
  for (RigidBodyHandle h : chain.handles) chain.bodies[h].force = Vector2{0.0f, -1.0f};
  mb.update_dynamics(0.01f, chain.bodies);
  // Indices below the first removed one stay in place and are not listed; kept names just those
  // after it. Of three, index 0 stays implicitly and 2 is listed, so the solved size is 2.
  EXPECT_EQ(mb.solved_dofs.first_removed, std::optional<std::size_t>(1));
  EXPECT_EQ(mb.solved_dofs.kept, std::vector<std::size_t>{2});
  EXPECT_EQ(mb.solved_dofs.dim(mb.ndofs), 2u);
  mb.update_acceleration(chain.bodies);
  EXPECT_EQ(mb.accelerations[1], 0.0f);
  EXPECT_NE(mb.accelerations[0], 0.0f);
  EXPECT_NE(mb.accelerations[2], 0.0f);
  // The row has full length, three entries and not two; the solve spreads its result back and
  // writes zero for the removed one.
  std::vector<float> row{1.0f, 1.0f, 1.0f};
  mb.inv_augmented_mass_solve(row);
  EXPECT_EQ(row[1], 0.0f);
}

}  // namespace
}  // namespace tavorn2d::dynamics
