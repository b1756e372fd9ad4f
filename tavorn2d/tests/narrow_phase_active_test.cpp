/*
 * Checks which contact manifolds are handed to the solver in a step, and how manifolds and joints
 * are then sorted by the number of bodies the solver has to move. The selection tests build a
 * Scene, run a pass over chosen collider pairs, name the awake bodies with islands_of, and let
 * select fill a Selection. islands_of has to come before select, as the selection goes by the
 * island data it writes. The last test hands one island's list on to the categorize functions.
 */
#include <gtest/gtest.h>

#include "tavorn2d/dynamics/solver/categorization.hpp"
#include "tavorn2d/tests/narrow_phase_fixture.hpp"

namespace {

using namespace narrow_phase_test;
using quillet2d::ContactManifold;

// The result of one selection. pairs holds edge indices of the contact graph, manifolds points at
// manifolds owned by the narrow phase, and per_island[i] holds positions in manifolds, not edge
// indices.
struct Selection {
  std::vector<uint32_t> pairs;
  std::vector<ContactManifold*> manifolds;
  std::vector<std::vector<uint32_t>> per_island;
};

// Puts the given bodies awake, each in its own island, in order.
void islands_of(Scene& s, std::vector<RigidBodyHandle> awake) {
  s.islands.awake_dynamic_bodies = awake;
  // active_islands holds start offsets with a closing end: island i runs from entry i up to entry
  // i + 1. Three bodies give 0, 1, 2, 3.
  s.islands.active_islands.clear();
  for (std::size_t i = 0; i < awake.size(); ++i) {
    s.islands.active_islands.push_back(i);
    // Bodies not in the list keep their old indices, and the sleeping flag is untouched, so a test
    // that puts a body to sleep sets that flag itself.
    PhysicsBody& b = s.bodies[awake[i]];
    b.island_index = i;
    b.active_set_index = i;
  }
  s.islands.active_islands.push_back(awake.size());
}

void select(Scene& s, Selection& out) {
  // The selection needs at least one list per island and does not add them itself. The vector only
  // grows here, so after a larger selection there may be more lists than islands.
  if (out.per_island.size() < s.islands.island_count()) out.per_island.resize(s.islands.island_count());
  s.narrow_phase.select_active_contacts(s.islands, s.bodies, out.pairs, out.manifolds, out.per_island);
}

TEST(ActiveContacts, SleepingOrFilteredManifoldsStayOutAndEachStepStartsEmpty) {
  Scene s;
  const auto rocket = s.dynamic(ColliderBuilder::ball(0.5f).value(), {0.0f, 0.999f});
  const auto other = s.dynamic(ColliderBuilder::ball(0.5f).value(), {5.0f, 0.999f});
  const auto ground = s.fixed(ColliderBuilder::cuboid(10.0f, 0.5f).value());
  ColliderBuilder ghost = ColliderBuilder::ball(0.5f).value();
  ghost.solver_groups = {0, 0};
  const auto no_solve = s.dynamic(ghost, {-5.0f, 0.999f});
  // The order of the pairs fixes the edge indices: no_solve is 0, rocket 1 and other 2.
  s.pass({{no_solve, ground}, {rocket, ground}, {other, ground}});
  ASSERT_EQ(s.narrow_phase.contact_graph().graph().edge_count(), 3u);

  Selection sel;
  islands_of(s, {s.parent(other), s.parent(rocket), s.parent(no_solve)});
  select(s, sel);
  // Edge 0 lost SOLVE; edges 1 and 2 go to the islands of their dynamic bodies.
  EXPECT_EQ(sel.pairs, (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(sel.manifolds.size(), 2u);
  EXPECT_EQ(sel.manifolds[0], &s.pair(rocket, ground).manifolds[0]);
  // Island 0 belongs to other, whose manifold is second in the list (position 1); island 1 belongs
  // to rocket, at position 0. The island of no_solve stays empty.
  EXPECT_EQ(sel.per_island, (std::vector<std::vector<uint32_t>>{{1}, {0}, {}}));

  // The rocket falls asleep: its manifold leaves, and nothing of the last selection remains.
  s.bodies[s.parent(rocket)].sleep.asleep = true;
  islands_of(s, {s.parent(other)});
  select(s, sel);
  EXPECT_EQ(sel.pairs, (std::vector<uint32_t>{2}));
  EXPECT_EQ(sel.manifolds.size(), 1u);
  // With the rocket gone, the manifold of edge 2 moves up to position 0.
  EXPECT_EQ(sel.per_island[0], (std::vector<uint32_t>{0}));
}

TEST(ActiveContacts, TwoDynamicBodiesNeedBothAwakeAndAKinematicSideFollowsTheDynamicOne) {
  Scene s;
  const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
  const auto b = s.dynamic(ColliderBuilder::ball(0.5f).value(), {0.999f, 0.0f});
  RigidBodyBuilder kin = RigidBodyBuilder::dynamic();
  kin.body_type = RigidBodyType::KinematicVelocityBased;
  const auto k = s.attach(ColliderBuilder::ball(0.5f).value(), s.body(kin, {-0.999f, 0.0f}));
  s.pass({{a, b}, {k, a}});

  Selection sel;
  // b gets island 0 and a island 1, so the test can tell which of the two bodies decides.
  islands_of(s, {s.parent(b), s.parent(a)});
  select(s, sel);
  EXPECT_EQ(sel.pairs, (std::vector<uint32_t>{0, 1}));
  // (a, b) belongs to a's island, (k, a) too although a is its second body.
  EXPECT_EQ(sel.per_island, (std::vector<std::vector<uint32_t>>{{}, {0, 1}}));

  s.bodies[s.parent(b)].sleep.asleep = true;
  islands_of(s, {s.parent(a)});
  select(s, sel);
  // With b asleep edge 0 drops out although a is awake, while the kinematic pair needs only its
  // dynamic body awake.
  EXPECT_EQ(sel.pairs, (std::vector<uint32_t>{1}));
}

TEST(ActiveContactsDeathTest, FewerIslandListsThanIslandsStop) {
  Scene s;
  islands_of(s, {s.body(RigidBodyBuilder::dynamic(), {})});
  Selection sel;
  // Called directly because select would first enlarge the empty per_island to the one island
  // there is.
  EXPECT_DEATH(s.narrow_phase.select_active_contacts(s.islands, s.bodies, sel.pairs, sel.manifolds, sel.per_island),
               "index out of bounds");
}

TEST(Categorization, ContactsSplitByDominanceJointsByBodyType) {
  struct Case {
    int8_t dominance1;
    int8_t dominance2;
    bool fixed2;
    bool two_body;
  };
  // Equal dominance moves both bodies; with 1 against 0, or against a fixed body, only one side is
  // affected and the contact counts as one-body.
  for (const Case c : {Case{1, 1, false, true}, Case{1, 0, false, false}, Case{0, 0, true, false}}) {
    Scene s;
    const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
    const auto b = c.fixed2 ? s.fixed(ColliderBuilder::ball(0.5f).value(), {0.999f, 0.0f})
                            : s.dynamic(ColliderBuilder::ball(0.5f).value(), {0.999f, 0.0f});
    s.bodies[s.parent(a)].dominance = c.dominance1;
    s.bodies[s.parent(b)].dominance = c.dominance2;
    s.pass({{a, b}});
    Selection sel;
    // b is not in the list, but nothing marks it asleep either, so the pair is still selected.
    islands_of(s, {s.parent(a)});
    select(s, sel);
    ASSERT_EQ(sel.manifolds.size(), 1u);

    std::vector<uint32_t> one, two, generic_one, generic_two;
    tavorn2d::dynamics::solver::categorize_contacts(s.bodies, s.multibody_joints, sel.manifolds, sel.per_island[0],
                                                     one, two, generic_one, generic_two);
    EXPECT_EQ(two, c.two_body ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    EXPECT_EQ(one, c.two_body ? std::vector<uint32_t>{} : std::vector<uint32_t>{0});
    // The generic lists are for multibody links, and this scene has none.
    EXPECT_TRUE(generic_one.empty() && generic_two.empty());

    s.impulse_joints.insert(s.parent(a), s.parent(b), JointDefinition{}, false);
    const auto& edges = s.impulse_joints.joint_graph().graph().edges();
    const std::vector<uint32_t> joint_indices{0};
    one.clear();
    two.clear();
    tavorn2d::dynamics::solver::categorize_joints(s.bodies, s.multibody_joints, edges, joint_indices, one, two,
                                                   generic_one, generic_two);
    // Joints ignore dominance: the case 1 against 0 was a one-body contact above and is a two-body
    // joint here. A fixed partner is what makes a joint one-body.
    EXPECT_EQ(two, c.fixed2 ? std::vector<uint32_t>{} : std::vector<uint32_t>{0});
    EXPECT_EQ(one, c.fixed2 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
  }
}

}  // namespace
