/*
 * Tests how joints between bodies are stored in a graph and found again, with one node per
 * attached body and one edge per joint. JointWorld supplies the body, collider, island and joint
 * sets, and its add and join helpers put bodies and joints into them. The tests walk a body's
 * joints, switch its enabled state, remove bodies, and sort joints into per-island lists. Joint
 * handles must go on resolving while removal moves edges and nodes to other indices. Bodies have
 * to be removed with the joint set that holds their joints, or that set keeps handles that no
 * longer resolve.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace {

using namespace tavorn2d::dynamics;
using platform::Index;

struct JointWorld {
  RigidBodySet bodies;
  tavorn2d::geometry::ColliderSet colliders;
  IslandManager islands;
  ImpulseJointSet joints;
  MultibodyJointSet multibody_joints;

  RigidBodyHandle add(RigidBodyType type = RigidBodyType::Dynamic, bool asleep = false, std::size_t island = 0) {
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.body_type = type;
    b.sleeping = asleep;
    const RigidBodyHandle h = bodies.insert(b.build());
    // The island index is written straight into the stored body, so a test can place bodies in
    // islands without running an island update.
    bodies[h].island_index = island;
    return h;
  }
  ImpulseJointHandle join(RigidBodyHandle a, RigidBodyHandle b, uint8_t enabled = JointEnabled::ENABLED) {
    JointDefinition data = JointDefinition::with_locked_axes(JointAxes::ALL);
    data.enabled = enabled;
    // With false here the insertion leaves no entries in to_wake, which is why the removal tests
    // can compare that list exactly.
    return joints.insert(a, b, data, false);
  }
};

// Keeps the order in which the walk yields the joints, because the tests compare order as well as
// content.
std::vector<ImpulseJointHandle> neighbours(const ImpulseJointSet& joints, RigidBodyHandle body) {
  std::vector<ImpulseJointHandle> seen;
  for (const auto& j : joints.attached_enabled_joints(body)) seen.push_back(j.handle);
  return seen;
}

TEST(JointDefinition, LockedAxesDefaults) {
  const JointDefinition d = JointDefinition::with_locked_axes(7);
  EXPECT_EQ(d.locked_axes, 7);
  // OR-ing the three masks gives zero only if each of them is zero, so one check covers them all.
  EXPECT_EQ(d.limit_axes | d.motor_axes | d.coupled_axes, 0);
  EXPECT_EQ(d.local_frame1, quillet2d::Isometry::identity());
  EXPECT_EQ(d.limits[2], (AxisLimits{-quillet2d::MAXF, quillet2d::MAXF, 0.0f}));
  EXPECT_EQ(d.motors[0].max_force, quillet2d::MAXF);
  EXPECT_TRUE(d.is_enabled());
  EXPECT_TRUE(d.contacts_enabled);
}

TEST(ImpulseJointSet, NeighboursComeOutgoingNewestFirstThenIncomingAndLoopsOnce) {
  JointWorld w;
  const RigidBodyHandle a = w.add(), b = w.add(), c = w.add(), d = w.add();
  const ImpulseJointHandle ba = w.join(b, a);  // a is body 2: found in the incoming pass
  const ImpulseJointHandle ab = w.join(a, b);
  const ImpulseJointHandle ac = w.join(a, c);
  const ImpulseJointHandle aa = w.join(a, a);
  const ImpulseJointHandle da = w.join(d, a, JointEnabled::DISABLED);
  // From a the outgoing edges come first, newest to oldest: aa, ac, ab. The incoming pass then
  // skips the disabled da and the loop aa, which was already given, and ends with ba.
  EXPECT_EQ(neighbours(w.joints, a), (std::vector<ImpulseJointHandle>{aa, ac, ab, ba}));
  EXPECT_EQ(neighbours(w.joints, d), std::vector<ImpulseJointHandle>{});
  // No joint was ever made for slot 40, so it has no node, and the walk is empty instead of
  // failing.
  EXPECT_TRUE(neighbours(w.joints, RigidBodyHandle{Index{40, 0}}).empty());

  auto walk = w.joints.attached_enabled_joints(c);
  const auto first = walk.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->body1, a);
  EXPECT_EQ(first->body2, c);
  // Comparing addresses shows that the walk refers to the stored joint and not to a copy.
  EXPECT_EQ(&first->joint, w.joints.get(ac));
  EXPECT_FALSE(walk.next().has_value());

  // Disabling a body disables its enabled joints only; enabling it brings those back.
  w.joints.propagate_body_enabled_state(a, false);
  EXPECT_TRUE(neighbours(w.joints, a).empty());
  EXPECT_EQ(w.joints.get(da)->data.enabled, JointEnabled::DISABLED);
  // This separate state records that the body caused the disabling. Enabling the body can then
  // restore ab while da, disabled by its own setting, stays off.
  EXPECT_EQ(w.joints.get(ab)->data.enabled, JointEnabled::DISABLED_BY_ATTACHED_BODY);
  w.joints.propagate_body_enabled_state(a, true);
  EXPECT_EQ(neighbours(w.joints, a), (std::vector<ImpulseJointHandle>{aa, ac, ab, ba}));
  EXPECT_EQ(w.joints.get(da)->data.enabled, JointEnabled::DISABLED);
}

TEST(ImpulseJointSet, RemovingABodysJointsKeepsTheOtherHandlesResolving) {
  JointWorld w;
  const RigidBodyHandle a = w.add(), b = w.add(), c = w.add();
  const ImpulseJointHandle ab = w.join(a, b);
  const ImpulseJointHandle bc = w.join(b, c);
  const ImpulseJointHandle ca = w.join(c, a);  // the last edge: it moves into a freed index

  const auto removed = w.joints.remove_joints_attached_to_body(a);
  EXPECT_EQ(removed, (std::vector<ImpulseJointHandle>{ab, ca}));
  // Both ends of each removed joint are recorded in order and repeats are kept: a, b from ab, then
  // c, a from ca.
  EXPECT_EQ(w.joints.to_wake(), (std::vector<RigidBodyHandle>{a, b, c, a}));
  EXPECT_EQ(w.joints.get(ab), nullptr);
  EXPECT_EQ(w.joints.get(ca), nullptr);
  ASSERT_NE(w.joints.get(bc), nullptr);
  EXPECT_EQ(w.joints.get(bc)->body1, b);
  // The edges start as ab, bc, ca at 0, 1, 2. With two of them gone bc sits at index 0, yet its
  // handle still leads to it.
  EXPECT_EQ(w.joints.get(bc)->handle, bc);
  EXPECT_EQ(w.joints.len(), 1u);

  // a's node went away; the node moved into its index is found through its body again.
  EXPECT_EQ(w.joints.body_nodes().get(a.index), nullptr);
  EXPECT_EQ(w.joints.joint_graph().graph().node_count(), 2u);
  EXPECT_EQ(neighbours(w.joints, c), std::vector<ImpulseJointHandle>{bc});
  EXPECT_EQ(neighbours(w.joints, b), std::vector<ImpulseJointHandle>{bc});

  // A body that no longer has a node, or never had one in this set, gives an empty list.
  EXPECT_TRUE(w.joints.remove_joints_attached_to_body(a).empty());
  ImpulseJointSet empty;
  EXPECT_TRUE(empty.remove_joints_attached_to_body(a).empty());
}

TEST(ImpulseJointSet, BodyRemovalDropsItsJoints) {
  JointWorld w;
  const RigidBodyHandle a = w.add(), b = w.add();
  const ImpulseJointHandle ab = w.join(a, b);
  w.bodies.remove(b, w.islands, w.colliders, w.joints, w.multibody_joints, true);
  EXPECT_EQ(w.joints.get(ab), nullptr);
  // The removed body b is listed too, so a reader of to_wake can meet a handle that no longer
  // resolves.
  EXPECT_EQ(w.joints.to_wake(), (std::vector<RigidBodyHandle>{a, b}));
  EXPECT_TRUE(neighbours(w.joints, a).empty());
}

TEST(ImpulseJointSet, SelectsJointsWithAnAwakeDynamicSideIntoItsIsland) {
  JointWorld w;
  // The entries are offsets, so three of them bound two islands: 0 to 1 and 1 to 2.
  w.islands.active_islands = {0, 1, 2};  // two islands
  const RigidBodyHandle awake0 = w.add(RigidBodyType::Dynamic, false, 0);
  const RigidBodyHandle awake1 = w.add(RigidBodyType::Dynamic, false, 1);
  const RigidBodyHandle asleep = w.add(RigidBodyType::Dynamic, true, 1);
  const RigidBodyHandle fixed = w.add(RigidBodyType::Fixed);
  const RigidBodyHandle kinematic = w.add(RigidBodyType::KinematicPositionBased);

  w.join(awake0, awake1, JointEnabled::DISABLED);  // 0: disabled
  w.join(fixed, asleep);                           // 1: nothing awake
  w.join(fixed, awake1);                           // 2: island of body 2
  w.join(awake0, fixed);                           // 3: island of body 1
  w.join(awake1, asleep);                          // 4: body 2 sleeps
  w.join(asleep, awake0);                          // 5: body 1 sleeps
  w.join(fixed, kinematic);                        // 6: never
  w.join(awake1, awake0);                          // 7: island of body 1

  // The old values 99 show that the lists of existing islands are cleared before they are filled.
  std::vector<std::vector<uint32_t>> lists{{99}, {99}, {42}};
  w.joints.select_active_joints(w.islands, w.bodies, lists);
  EXPECT_EQ(lists[0], (std::vector<uint32_t>{3}));
  // The numbers are joint indices in insertion order. Joint 2 has a fixed body 1, so awake1
  // decides; joint 7 has two awake sides, and body 1, again awake1, decides. Joint 4 is left out
  // although awake1 is awake, because its other side sleeps.
  EXPECT_EQ(lists[1], (std::vector<uint32_t>{2, 7}));
  EXPECT_EQ(lists[2], (std::vector<uint32_t>{42}));  // beyond the island count: untouched

  ImpulseJointSet empty;
  empty.select_active_joints(w.islands, w.bodies, lists);
  // A set without joints still has to clear the lists, or the solver would see the 3, 2 and 7 of
  // the previous call.
  EXPECT_TRUE(lists[0].empty() && lists[1].empty());
}

TEST(ImpulseJointSetDeathTest, AStaleBodyInAJointStops) {
  JointWorld w;
  const RigidBodyHandle a = w.add(), b = w.add();
  w.join(a, b);
  ImpulseJointSet other;  // the body disappears without its joint set hearing of it
  // Passing another joint set leaves the joint in w.joints with a handle to b, and looking that
  // handle up is what stops the program.
  w.bodies.remove(b, w.islands, w.colliders, other, w.multibody_joints, false);
  w.islands.active_islands = {0, 1};
  std::vector<std::vector<uint32_t>> lists(1);
  EXPECT_DEATH(w.joints.select_active_joints(w.islands, w.bodies, lists), "No element at index");
}

}  // namespace
