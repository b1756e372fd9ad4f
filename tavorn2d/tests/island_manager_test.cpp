// Islands and sleeping: the island lists, the rest timer in f32, sleep candidates, waking bodies
// back into their island, and the user changes that take effect at the start of the next step.
#include <gtest/gtest.h>

#include <algorithm>

#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/tests/solver_scene.hpp"

namespace tavorn2d {
namespace {

using dynamics::BodyChangeFlags;
using dynamics::PhysicsBody;
using dynamics::RigidBodyBuilder;
using dynamics::RigidBodyHandle;
using dynamics::RigidBodyType;
using geometry::ColliderBuilder;
using geometry::ColliderChangeFlags;
using geometry::ColliderEnabledState;
using quillet2d::Isometry;
using testing::SolverScene;

// The type is set on a dynamic builder afterwards, so the other settings are the dynamic builder's
// defaults for fixed and kinematic bodies as well.
RigidBodyBuilder body_at(float x, float y, RigidBodyType type = RigidBodyType::Dynamic) {
  RigidBodyBuilder b = RigidBodyBuilder::dynamic();
  b.body_type = type;
  b.position = Isometry::translation_of(x, y);
  return b;
}

// The island list never becomes empty: offsets 0 and 0 bound one island of no bodies. Code that
// loops over islands or reads island 0 therefore works even when nothing is awake.
TEST(IslandManagerTest, NoAwakeBodyLeavesOneEmptyIsland) {
  SolverScene scene;
  scene.add_body(body_at(0.0f, 0.0f, RigidBodyType::Fixed), ColliderBuilder::cuboid(1.0f, 1.0f).value());
  scene.step();
  EXPECT_EQ(scene.islands.active_islands, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(scene.islands.island_count(), 1u);
  EXPECT_TRUE(scene.islands.island_bodies(0).empty());
  EXPECT_EQ(scene.islands.island_additional_iterations, (std::vector<std::size_t>{0}));
}

// The same scene runs with two minimum sizes. The boxes touch exactly: the ground's top is at y =
// 0.5, where a and b have their bottoms, and c rests on b at y = 1.5. Only the minimum size can
// explain a different grouping.
TEST(IslandManagerTest, MinimumSizeMergesIslandsAndFixedBodiesDoNotJoinThem) {
  for (std::size_t min_size : {std::size_t{1}, std::size_t{128}}) {
    SolverScene scene;
    scene.params.min_island_size = min_size;
    const RigidBodyHandle ground =
        scene.add_body(body_at(0.0f, 0.0f, RigidBodyType::Fixed), ColliderBuilder::cuboid(5.0f, 0.5f).value());
    const RigidBodyHandle a = scene.add_body(body_at(-2.0f, 1.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
    const RigidBodyHandle b = scene.add_body(body_at(2.0f, 1.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
    const RigidBodyHandle c = scene.add_body(body_at(2.0f, 2.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
    scene.add_pair(a, ground);
    scene.add_pair(b, ground);
    scene.add_pair(c, b);
    scene.step();
    scene.step();
    if (min_size == 1) {
      // Two islands: {a} alone (the ground between does not join it to b), and {b, c} by contact.
      ASSERT_EQ(scene.islands.island_count(), 2u);
      // The sum is 3 because the ground is not counted, and it leaves open which of the two
      // islands comes first.
      EXPECT_EQ(scene.islands.island_bodies(0).size() + scene.islands.island_bodies(1).size(), 3u);
      EXPECT_NE(scene.bodies[a].island_index, scene.bodies[b].island_index);
      EXPECT_EQ(scene.bodies[b].island_index, scene.bodies[c].island_index);
    } else {
      // Three awake bodies are fewer than 128, so a and the pair b, c end up together although
      // they do not touch.
      EXPECT_EQ(scene.islands.island_count(), 1u);
      EXPECT_EQ(scene.islands.island_bodies(0).size(), 3u);
    }
    // Every body's bookkeeping names its place.
    for (std::size_t i = 0; i < scene.islands.island_count(); ++i) {
      const auto bodies = scene.islands.island_bodies(i);
      for (std::size_t k = 0; k < bodies.size(); ++k) {
        // Three values locate a body: island_index names its island, active_set_offset its place
        // within that island, and active_set_index its place in the whole awake list. They must
        // agree with the lists after every rebuild, since other code uses them to get from a body
        // to its entry.
        const PhysicsBody& body = scene.bodies[bodies[k]];
        EXPECT_EQ(body.island_index, i);
        EXPECT_EQ(body.active_set_offset, k);
        EXPECT_EQ(scene.islands.awake_dynamic_bodies[body.active_set_index], bodies[k]);
      }
    }
  }
}

// Checks that a contact which already existed while b was fixed counts as a link once b turns
// dynamic. The boxes are centred at x = 0 and x = 1 with half width 0.5, so they share the face at
// x = 0.5.
TEST(IslandManagerTest, ABodyTurnedDynamicJoinsTheIslandOfTheBodyItTouches) {
  SolverScene scene;
  scene.params.min_island_size = 1;
  const RigidBodyHandle ground =
      scene.add_body(body_at(0.0f, 0.0f, RigidBodyType::Fixed), ColliderBuilder::cuboid(5.0f, 0.5f).value());
  const RigidBodyHandle a = scene.add_body(body_at(0.0f, 1.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  const RigidBodyHandle b =
      scene.add_body(body_at(1.0f, 1.0f, RigidBodyType::Fixed), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  scene.add_pair(a, ground);
  scene.add_pair(a, b);
  scene.add_pair(b, ground);
  scene.step();
  scene.step();
  // The lone dynamic body links nothing.
  ASSERT_EQ(scene.islands.island_count(), 1u);
  EXPECT_EQ(scene.islands.island_bodies(0).size(), 1u);

  PhysicsBody* switched = scene.bodies.get_mut(b);
  switched->body_type = RigidBodyType::Dynamic;
  // Assigning the type does not touch the change flags, so the flag has to be set as well for the
  // next step to act on the new type.
  switched->changes |= BodyChangeFlags::BODY_TYPE;
  scene.step();
  // Two dynamic bodies in contact: one island, which two separate roots would not give.
  ASSERT_EQ(scene.islands.island_count(), 1u);
  EXPECT_EQ(scene.islands.island_bodies(0).size(), 2u);
}

TEST(IslandManagerTest, IslandsTakeTheLargestExtraIterations) {
  SolverScene scene;
  RigidBodyBuilder extra = body_at(0.0f, 0.0f);
  extra.extra_solver_iterations = 2;
  scene.add_body(body_at(-5.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  scene.add_body(extra, ColliderBuilder::ball(0.5f).value());
  scene.step();
  scene.step();
  // A body wanting another iteration count never shares an island, whatever the minimum size.
  ASSERT_EQ(scene.islands.island_count(), 2u);
  // The counts are sorted in a copy because the order of the islands is not part of what is
  // tested.
  std::vector<std::size_t> sorted = scene.islands.island_additional_iterations;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 2}));
}

// Compares the sleep state on every step, so falling asleep one step early fails just as one step
// late does. Gravity is off because a falling ball would not be at rest.
TEST(IslandManagerTest, RestingBodyFallsAsleepWhenItsF32TimerReachesTheDelay) {
  SolverScene scene;
  scene.gravity = {0.0f, 0.0f};
  const RigidBodyHandle h = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  // The step on which 0.01 added in f32, once per step, first reaches the 2.0 s delay.
  int expected_step = 0;
  // The step count is found by the same repeated float addition that the timer uses. 0.01 has no
  // exact binary form, so rounding errors add up, and 2.0 divided by 0.01 need not give the right
  // step.
  for (float rest = 0.0f; rest < 2.0f; rest += scene.params.dt) ++expected_step;
  // Five more steps are run to show that the body stays asleep.
  for (int step = 1; step <= expected_step + 5; ++step) {
    scene.step();
    const bool asleep = scene.bodies[h].sleep.asleep;
    ASSERT_EQ(asleep, step >= expected_step) << "step " << step;
    if (asleep) {
      // The timer reads exactly 2.0 on the step that puts the body to sleep and on the steps after
      // it, so it does not go on counting during sleep.
      EXPECT_EQ(scene.bodies[h].sleep.rest_time, 2.0f);
      EXPECT_TRUE(scene.islands.awake_dynamic_bodies.empty());
    }
  }
}

// The speed has to be strictly below 0.4 to count as rest: 0.4 resets the timer, while 0.39 moves
// it from 1.0 to 1.0 plus dt. A body that may not sleep has its timer reset even at speed 0.
TEST(IslandManagerTest, SpeedAtTheThresholdDoesNotRestAndDisabledSleepNeverSleeps) {
  struct Case {
    float speed;
    bool can_sleep;
    bool rests;
  };
  for (const Case c : {Case{0.4f, true, false}, Case{0.39f, true, true}, Case{0.0f, false, false}}) {
    SolverScene scene;
    scene.gravity = {0.0f, 0.0f};
    RigidBodyBuilder builder = body_at(0.0f, 0.0f);
    builder.linvel = {c.speed, 0.0f};
    builder.can_sleep = c.can_sleep;
    const RigidBodyHandle h = scene.add_body(builder, ColliderBuilder::ball(0.5f).value());
    // Inserted bodies enter the awake list only here, and update_islands needs the body in that
    // list to look at its timer.
    scene.apply_user_changes();
    // Starting from 1.0 makes a reset to 0 distinguishable from an added dt, and it is far enough
    // below the 2.0 delay that the body does not fall asleep.
    scene.bodies[h].sleep.rest_time = 1.0f;
    scene.update_islands();
    EXPECT_EQ(scene.bodies[h].sleep.rest_time, c.rests ? 1.0f + scene.params.dt : 0.0f) << c.speed;
  }
}

// A body is put to sleep only if nothing awake is linked to it. Here the resting box has waited
// long enough, but it shares the face at x = 0.5 with a box that may not sleep.
TEST(IslandManagerTest, SleepCandidateTouchingAnAwakeBodyStaysAwake) {
  SolverScene scene;
  scene.gravity = {0.0f, 0.0f};
  const RigidBodyHandle resting = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  RigidBodyBuilder mover = body_at(1.0f, 0.0f);
  mover.can_sleep = false;
  const RigidBodyHandle awake = scene.add_body(mover, ColliderBuilder::cuboid(0.5f, 0.5f).value());
  scene.add_pair(awake, resting);
  // The stages are called one by one instead of through step, so that the timer can be set between
  // them. The contact must be computed before update_islands, because it is the link that keeps
  // the resting box awake.
  scene.apply_user_changes();
  scene.compute_contacts();
  // 2.0 is the full delay, which makes the box a candidate in the very next update.
  scene.bodies[resting].sleep.rest_time = 2.0f;
  scene.update_islands();
  const PhysicsBody& body = scene.bodies[resting];
  EXPECT_FALSE(body.sleep.asleep);
  EXPECT_GE(body.sleep.rest_time, 2.0f);  // kept: it is a candidate again next time
  EXPECT_EQ(scene.islands.awake_dynamic_bodies.size(), 2u);
  EXPECT_EQ(scene.bodies[resting].island_index, scene.bodies[awake].island_index);
}

// Wakes a sleeping body in two ways: through a change flag that waits for the next step, and
// through wake_body, which puts it in the awake list at once.
TEST(IslandManagerTest, WokenBodyRejoinsItsIsland) {
  SolverScene scene;
  scene.gravity = {0.0f, 0.0f};
  const RigidBodyHandle h = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  while (!scene.bodies[h].sleep.asleep) scene.step();
  ASSERT_TRUE(scene.islands.awake_dynamic_bodies.empty());

  // A force with wake-up between steps: recorded as a sleep-state change, applied at the next step.
  scene.bodies.get_mut(h)->add_force({0.0f, 10.0f}, true);
  EXPECT_NE(scene.bodies[h].changes & BodyChangeFlags::SLEEP_STATE, 0u);
  EXPECT_TRUE(scene.islands.awake_dynamic_bodies.empty());
  scene.step();
  EXPECT_EQ(scene.islands.island_bodies(0).size(), 1u);
  EXPECT_EQ(scene.islands.island_bodies(0)[0], h);
  EXPECT_EQ(scene.bodies[h].active_set_offset, 0u);
  // Speed and position have both changed after this one step, so the body was back in its island
  // early enough for the same step to apply the force.
  EXPECT_GT(scene.bodies[h].velocity.linvel.y, 0.0f);
  EXPECT_GT(scene.bodies[h].position.translation.y, 0.0f);

  // The island wake-up (as the narrow phase uses it) does the same without a change flag.
  scene.bodies.get_mut(h)->reset_forces(false);
  scene.bodies.get_mut(h)->velocity.linvel = {};
  while (!scene.bodies[h].sleep.asleep) scene.step();
  scene.islands.wake_body(scene.bodies, h, true);
  // The timer has to restart at 0. If it still held the full delay, the update below would find a
  // sleep candidate and could put the body straight back to sleep.
  EXPECT_EQ(scene.bodies[h].sleep.rest_time, 0.0f);
  EXPECT_EQ(scene.islands.awake_dynamic_bodies.size(), 1u);
  // wake_body fills only the awake list; this update then assigns the body to an island.
  scene.update_islands();
  EXPECT_EQ(scene.islands.island_bodies(0)[0], h);
  EXPECT_FALSE(scene.bodies[h].sleep.asleep);
}

TEST(IslandManagerTest, ZeroMinimumIslandSizeStops) {
  SolverScene scene;
  scene.params.min_island_size = 0;
  // The size is checked even though the scene has no bodies, so a wrong setting shows at the first
  // update.
  EXPECT_DEATH(scene.update_islands(), "The minimum island size must be at least 1.");
}

// Insertion leaves the island lists alone until the changes are applied. Then the dynamic and the
// kinematic body each go to their own list, and the fixed body goes to neither.
TEST(UserChangesTest, InsertedBodiesEnterTheActiveSetsAtTheNextStep) {
  SolverScene scene;
  const RigidBodyHandle d = scene.add_body(body_at(0.0f, 5.0f), ColliderBuilder::ball(0.5f).value());
  const RigidBodyHandle k =
      scene.add_body(body_at(3.0f, 0.0f, RigidBodyType::KinematicVelocityBased), ColliderBuilder::ball(0.5f).value());
  scene.add_body(body_at(0.0f, 0.0f, RigidBodyType::Fixed), ColliderBuilder::ball(0.5f).value());
  EXPECT_TRUE(scene.islands.awake_dynamic_bodies.empty());
  scene.apply_user_changes();
  EXPECT_EQ(scene.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{d}));
  EXPECT_EQ(scene.islands.moving_kinematic_bodies, (std::vector<RigidBodyHandle>{k}));
  // A positive inverse mass shows that applying the changes has also worked out the mass from the
  // collider.
  EXPECT_GT(scene.bodies[d].effective_inv_mass.y, 0.0f);
  // Collider poses follow their bodies.
  EXPECT_EQ(scene.colliders[scene.bodies[d].colliders()[0]].position.translation, (quillet2d::Vector2{0.0f, 5.0f}));

  // A pose set between steps moves the colliders at the next step's start, not before.
  PhysicsBody* body = scene.bodies.get_mut(d);
  body->position = Isometry::translation_of(1.0f, 5.0f);
  // The POSE flag is what makes the next application carry the new position over to the colliders.
  body->changes |= BodyChangeFlags::POSE;
  const auto collider = scene.bodies[d].colliders()[0];
  EXPECT_EQ(scene.colliders[collider].position.translation.x, 0.0f);
  scene.apply_user_changes();
  EXPECT_EQ(scene.colliders[collider].position.translation.x, 1.0f);
  EXPECT_EQ(scene.islands.awake_dynamic_bodies.size(), 1u);  // already listed: not appended again
}

// Removal from an active list moves the last entry into the gap, so the moved body's stored index
// must be updated. With five entries, taking out index 3 brings the body at index 4 down to 3.
// Five entries also ensure that the removed one is not the last, where nothing would move.
TEST(UserChangesTest, TypeChangeSwapRemovesAndRepairsTheMovedBody) {
  SolverScene scene;
  std::vector<RigidBodyHandle> kinematic;
  for (int i = 0; i < 5; ++i) {
    kinematic.push_back(scene.add_body(body_at(static_cast<float>(i) * 2.0f, 0.0f,
                                               RigidBodyType::KinematicPositionBased),
                                       ColliderBuilder::ball(0.5f).value()));
  }
  const RigidBodyHandle d = scene.add_body(body_at(0.0f, 5.0f), ColliderBuilder::ball(0.5f).value());
  scene.apply_user_changes();
  ASSERT_EQ(scene.islands.moving_kinematic_bodies, kinematic);

  PhysicsBody* switched = scene.bodies.get_mut(kinematic[3]);
  switched->body_type = RigidBodyType::Dynamic;
  switched->changes |= BodyChangeFlags::BODY_TYPE;
  scene.apply_user_changes();
  EXPECT_EQ(scene.islands.moving_kinematic_bodies,
            (std::vector<RigidBodyHandle>{kinematic[0], kinematic[1], kinematic[2], kinematic[4]}));
  // Were this still 4, it would point past the end of the list, which now holds four entries.
  EXPECT_EQ(scene.bodies[kinematic[4]].active_set_index, 3u);
  EXPECT_EQ(scene.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{d, kinematic[3]}));
  // The switched body is appended behind d, so its index changes from 3 in the kinematic list to 1
  // in the dynamic list.
  EXPECT_EQ(scene.bodies[kinematic[3]].active_set_index, 1u);
}

// A body's enabled state is passed on to its colliders, but a collider that was disabled by itself
// must stay disabled when the body comes back. The two colliders on a cover both cases.
TEST(UserChangesTest, DisablingAndEnablingABody) {
  SolverScene scene;
  const RigidBodyHandle a = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  const RigidBodyHandle b = scene.add_body(body_at(3.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  geometry::Collider disabled_collider = ColliderBuilder::ball(0.2f).value().build();
  disabled_collider.enabled_state = ColliderEnabledState::Disabled;
  const auto second = scene.colliders.insert_with_parent(disabled_collider, a, scene.bodies);
  scene.apply_user_changes();
  ASSERT_EQ(scene.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{a, b}));

  PhysicsBody* body = scene.bodies.get_mut(a);
  body->enabled = false;
  body->changes |= BodyChangeFlags::ENABLED_STATE;
  std::vector<geometry::ColliderHandle> modified;
  std::vector<RigidBodyHandle> list{a};
  scene.bodies.modified_bodies().clear();
  // The stage is called directly, with a list holding only a, so that the colliders it reports in
  // modified can be examined.
  pipeline::user_changes::apply_body_changes(&scene.islands, scene.bodies, scene.colliders, scene.joints, list,
                                             modified);
  EXPECT_EQ(scene.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{b}));
  // Removing a from the front moves b from index 1 to 0.
  EXPECT_EQ(scene.bodies[b].active_set_index, 0u);
  const auto first = scene.bodies[a].colliders()[0];
  // DisabledByParent marks a collider that the body switched off, and only this state turns back
  // into Enabled later. The second collider keeps plain Disabled.
  EXPECT_EQ(scene.colliders[first].enabled_state, ColliderEnabledState::DisabledByParent);
  EXPECT_EQ(scene.colliders[second].enabled_state, ColliderEnabledState::Disabled);
  // Both colliders are reported, including the one whose enabled state did not change.
  EXPECT_EQ(modified, (std::vector<geometry::ColliderHandle>{first, second}));
  // The direct call above leaves the flags to its caller. They are reset here so that the second
  // half sees only the change it makes itself.
  for (auto h : modified) scene.colliders[h].changes = 0;
  scene.bodies[a].changes = 0;

  body = scene.bodies.get_mut(a);
  body->enabled = true;
  body->changes |= BodyChangeFlags::ENABLED_STATE;
  scene.apply_user_changes();
  EXPECT_EQ(scene.colliders[first].enabled_state, ColliderEnabledState::Enabled);
  EXPECT_EQ(scene.colliders[second].enabled_state, ColliderEnabledState::Disabled);
  // Without a sleep-state or type change it does not re-enter the awake set by itself.
  EXPECT_EQ(scene.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{b}));
}

// A collider's mass change reaches the body in two stages: apply_collider_changes marks the body,
// and apply_body_changes then recomputes its mass. In the other order the body would not be marked
// yet when its turn came.
TEST(UserChangesTest, ColliderMassChangeMarksItsBodyAndRecomputesTheMass) {
  SolverScene scene;
  const RigidBodyHandle a = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  scene.apply_user_changes();
  const float before = scene.bodies[a].effective_inv_mass.x;

  const auto ch = scene.bodies[a].colliders()[0];
  geometry::Collider& c = scene.colliders[ch];
  c.mass = geometry::ColliderDensity{2.0f};
  c.changes |= ColliderChangeFlags::MODIFIED | ColliderChangeFlags::MASS_PROPERTIES;
  // The flags say what changed and the list says which colliders to visit. The test writes both by
  // hand because it changes the mass field directly.
  scene.colliders.modified_colliders().push_back(ch);
  std::vector<geometry::ColliderHandle> list;
  // Swapping with an empty vector hands over the entries and leaves the set's own list empty,
  // ready for new ones.
  list.swap(scene.colliders.modified_colliders());
  pipeline::user_changes::apply_collider_changes(scene.bodies, scene.colliders, list);
  EXPECT_EQ(scene.bodies[a].changes, BodyChangeFlags::MODIFIED | BodyChangeFlags::MASS_PROPERTIES);
  EXPECT_EQ(scene.bodies.modified_bodies(), (std::vector<RigidBodyHandle>{a}));
  std::vector<RigidBodyHandle> bodies;
  bodies.swap(scene.bodies.modified_bodies());
  pipeline::user_changes::apply_body_changes(&scene.islands, scene.bodies, scene.colliders, scene.joints, bodies,
                                             list);
  // Mass grows in proportion to density, so going from the default density to 2.0 halves the
  // inverse mass. This holds for a default of 1.0.
  EXPECT_EQ(scene.bodies[a].effective_inv_mass.x, before / 2.0f);
}

// Removing a body does not take its handle out of the modified list, so applying the changes has
// to skip handles that no longer resolve. Otherwise inserting and removing a body between two
// steps would stop the program or list a missing body as awake.
TEST(UserChangesTest, RemovedBodiesAndCollidersInTheListsAreSkipped) {
  SolverScene scene;
  const RigidBodyHandle a = scene.add_body(body_at(0.0f, 0.0f), ColliderBuilder::ball(0.5f).value());
  dynamics::MultibodyJointSet multibodies;
  scene.bodies.remove(a, scene.islands, scene.colliders, scene.joints, multibodies, true);
  ASSERT_EQ(scene.bodies.modified_bodies(), (std::vector<RigidBodyHandle>{a}));
  scene.apply_user_changes();
  EXPECT_TRUE(scene.islands.awake_dynamic_bodies.empty());
}

}  // namespace
}  // namespace tavorn2d
