/*
 * Drives the body set, the collider set and the island manager directly, without a simulation
 * step, and checks the bookkeeping that ties them together. The sets refer to each other by
 * generational handles: a body keeps the handles of its colliders, a collider keeps its parent
 * handle and relative pose, and the island lists hold body handles whose positions are mirrored in
 * active_set_index. Changes are recorded twice, as bits on the object and as an entry in its set's
 * modified list, and the two must agree. Tests therefore clear the bits and lists left by
 * insertion before they check what a later call records. Where no step has run to fill the island
 * lists, some tests write them by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace {

using namespace tavorn2d::dynamics;
using namespace tavorn2d::geometry;
using platform::Index;
using quillet2d::Rotation;
using quillet2d::Vector2;

// Removing a body touches the islands, the colliders and both joint sets, so a test needs all five
// together even when it only looks at one of them.
struct World {
  RigidBodySet bodies;
  ColliderSet colliders;
  IslandManager islands;
  ImpulseJointSet impulse_joints;
  MultibodyJointSet multibody_joints;

  RigidBodyHandle add_body(RigidBodyBuilder b = RigidBodyBuilder::dynamic()) { return bodies.insert(b.build()); }
  // Hands back the body by value so that a caller can insert it again; the result is empty when
  // the handle is stale.
  std::optional<PhysicsBody> remove_body(RigidBodyHandle h, bool with_colliders) {
    return bodies.remove(h, islands, colliders, impulse_joints, multibody_joints, with_colliders);
  }
};

// Makes a freshly inserted body look already processed. The bits are cleared for this body only,
// but the list is emptied for the whole set, so another pending body would keep its bits without
// being listed; tests with several bodies clear the others themselves. Access through operator[]
// marks nothing, unlike get_mut, so it does not undo the clearing.
void settle(World& w, RigidBodyHandle h) {
  PhysicsBody& body = w.bodies[h];
  body.changes = 0;
  w.bodies.modified_bodies().clear();
}

TEST(RigidBodySet, MarksEachBodyOnceAndAlwaysListsInsertions) {
  World w;
  const RigidBodyHandle a = w.add_body();
  EXPECT_EQ(a.index, (Index{0, 0}));
  EXPECT_EQ(w.bodies.modified_bodies(), std::vector<RigidBodyHandle>{a});
  settle(w, a);

  // The first get_mut sets MODIFIED and lists the body. The second finds the bit already set and
  // adds no entry, which is why the list below holds the handle once.
  ASSERT_NE(w.bodies.get_mut(a), nullptr);
  w.bodies.get_mut(a)->add_force({1.0f, 0.0f}, true);
  EXPECT_EQ(w.bodies.modified_bodies(), std::vector<RigidBodyHandle>{a});
  EXPECT_EQ(w.bodies[a].changes, BodyChangeFlags::MODIFIED);

  // A body taken out by removal and inserted again is listed again, with every change bit and no links.
  PhysicsBody again = *w.remove_body(a, false);
  // Stale links are planted on purpose: insert must reset the island index and drop the collider
  // list, since neither belongs to the new slot.
  again.island_index = 7;
  again.attached_colliders.push_back(ColliderHandle{Index{3, 3}});
  const RigidBodyHandle b = w.bodies.insert(again);
  // The freed slot 0 is reused with generation 1, so the old handle {0, 0} cannot reach the new
  // body.
  EXPECT_EQ(b.index, (Index{0, 1}));
  // Removal does not purge the modified list, so the stale handle a stays in front of b. Code that
  // walks the list must expect handles that no longer resolve.
  EXPECT_EQ(w.bodies.modified_bodies(), (std::vector<RigidBodyHandle>{a, b}));
  // 255 is the low eight bits all set.
  EXPECT_EQ(w.bodies[b].changes, 255u);
  EXPECT_EQ(w.bodies[b].island_index, 0u);
  EXPECT_TRUE(w.bodies[b].colliders().empty());

  EXPECT_EQ(w.bodies.get(a), nullptr);
  EXPECT_EQ(w.bodies.get_mut(a), nullptr);
  EXPECT_FALSE(w.remove_body(a, false).has_value());
}

TEST(ColliderSet, BuiltAndInsertedCollidersCarryEveryChangeBitAndNoProxy) {
  World w;
  const Collider built = ColliderBuilder::ball(0.5f).value().build();
  // 511 is the low nine bits all set, so a new collider counts as changed in each respect.
  EXPECT_EQ(built.changes, 511u);
  EXPECT_EQ(built.proxy_index, quillet2d::NO_INDEX);
  EXPECT_FALSE(built.parent.has_value());
  const ColliderHandle h = w.colliders.insert(built);
  EXPECT_EQ(w.colliders[h].changes, 511u);
  EXPECT_EQ(w.colliders[h].proxy_index, quillet2d::NO_INDEX);
  EXPECT_EQ(w.colliders.modified_colliders(), std::vector<ColliderHandle>{h});

  ColliderBuilder off = ColliderBuilder::cuboid(1.0f, 2.0f).value();
  off.enabled = false;
  EXPECT_EQ(off.build().enabled_state, ColliderEnabledState::Disabled);
  // Shapes that cannot be built give no value instead of a collider: a polyline without points
  // here, and a convex outline of only two points below.
  EXPECT_FALSE(ColliderBuilder::polyline({}).has_value());
  EXPECT_TRUE(ColliderBuilder::polyline({{0.0f, 0.0f}, {1.0f, 0.0f}}).has_value());
  const std::array<quillet2d::Point2, 2> two{{{0.0f, 0.0f}, {1.0f, 0.0f}}};
  EXPECT_FALSE(ColliderBuilder::convex_polyline(two).has_value());
}

TEST(ColliderSet, AttachingPlacesTheColliderAndGrowsTheBody) {
  World w;
  RigidBodyBuilder bb = RigidBodyBuilder::dynamic();
  // The rotation is given as cosine 0 and sine 1, a quarter turn. It carries the collider's local
  // offset (1, 0) to (0, 1), and adding the body's (10, 0) gives the (10, 1) expected below.
  bb.position = Isometry{Rotation{0.0f, 1.0f}, {10.0f, 0.0f}};
  const RigidBodyHandle body = w.add_body(bb);
  settle(w, body);

  ColliderBuilder ball = ColliderBuilder::ball(0.5f).value();
  ball.position = Isometry::translation_of(1.0f, 0.0f);
  const ColliderHandle h = w.colliders.insert_with_parent(ball, body, w.bodies);
  const Collider& c = w.colliders[h];
  ASSERT_TRUE(c.parent.has_value());
  EXPECT_EQ(c.parent->relative_pose, ball.position);
  EXPECT_EQ(c.parent->handle, body);
  EXPECT_EQ(c.position, bb.position * ball.position);
  EXPECT_EQ(c.position.translation, (Vector2{10.0f, 1.0f}));

  const PhysicsBody& b = w.bodies[body];
  // Reach is the farthest collider extent from the body's origin: offset 1.0 plus radius 0.5.
  EXPECT_EQ(b.max_reach, 1.5f);
  EXPECT_EQ(b.min_thickness, c.shape->ccd_thickness());
  EXPECT_EQ(b.colliders(), std::vector<ColliderHandle>{h});
  EXPECT_EQ(b.changes, BodyChangeFlags::MODIFIED | BodyChangeFlags::COLLIDER_LIST);
  EXPECT_EQ(w.bodies.modified_bodies(), std::vector<RigidBodyHandle>{body});
  // The builder was given no density, so the expected value uses 1, moved from the collider's
  // frame into the body's by the relative pose.
  const MassProperties expected = c.shape->mass_properties(1.0f).transform_by(ball.position);
  EXPECT_EQ(b.local_mass_properties, expected);
  EXPECT_EQ(b.world_com, bb.position.transform_point(expected.local_com));

  // Zero density and zero mass add nothing.
  ColliderBuilder light = ColliderBuilder::cuboid(1.0f, 1.0f).value();
  // The setters return an empty optional when they accept the value.
  EXPECT_EQ(light.set_density(0.0f), std::nullopt);
  w.colliders.insert_with_parent(light, body, w.bodies);
  ColliderBuilder massless = ColliderBuilder::ball(2.0f).value();
  EXPECT_EQ(massless.set_mass(0.0f), std::nullopt);
  w.colliders.insert_with_parent(massless, body, w.bodies);
  EXPECT_EQ(w.bodies[body].local_mass_properties, expected);
  // Massless colliders still count for reach: the ball of radius 2 centred on the body raises it
  // from 1.5 to 2.
  EXPECT_EQ(w.bodies[body].max_reach, 2.0f);
}

TEST(ColliderSetDeathTest, AStaleParentStopsBeforeAnythingIsInserted) {
  World w;
  const RigidBodyHandle gone = w.add_body();
  w.remove_body(gone, false);
  // The statement runs in a child process, so the death leaves this process and its World
  // untouched. The message is matched as a regular expression against the child's error output.
  EXPECT_DEATH(w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), gone, w.bodies), "Parent rigid body not found.");
}

// A rocket-like body: a hull of mass 0.5 and sixteen massless parts (legs, sensor balls).
TEST(RigidBodySet, MasslessPartsLeaveTheHullsMassPropertiesExactly) {
  World w;
  const RigidBodyHandle rocket = w.add_body();
  const std::array<quillet2d::Point2, 5> hull_points{{{-0.5f, -0.6f}, {0.5f, -0.6f}, {0.6f, 0.3f}, {0.0f, 1.1f}, {-0.6f, 0.3f}}};
  ColliderBuilder hull = *ColliderBuilder::convex_polyline(hull_points);
  hull.set_mass(0.5f);
  hull.position = Isometry::translation_of(0.0f, 0.1f);
  w.colliders.insert_with_parent(hull, rocket, w.bodies);
  for (int k = 0; k < 16; ++k) {
    // x runs from -0.75 to 0.75 in steps of 0.1; even k gives a segment, odd k a ball.
    const float x = -0.75f + 0.1f * static_cast<float>(k);
    ColliderBuilder part = k % 2 == 0 ? *ColliderBuilder::polyline({{x, -0.6f}, {x - 0.2f, -0.9f}}) : ColliderBuilder::ball(0.05f).value();
    part.set_mass(0.0f);
    part.position = Isometry::translation_of(x, -0.6f);
    w.colliders.insert_with_parent(part, rocket, w.bodies);
  }
  // Built at density 1, then given mass 0.5, then moved by the hull's pose. The comparison is
  // exact, so the sixteen massless parts may not disturb even the last bit.
  const MassProperties hull_only = hull.shape->mass_properties(1.0f).set_mass(0.5f, true).transform_by(hull.position);
  EXPECT_EQ(w.bodies[rocket].local_mass_properties, hull_only);
  EXPECT_EQ(w.bodies[rocket].colliders().size(), 17u);
  EXPECT_NEAR(w.bodies[rocket].local_mass_properties.mass(), 0.5f, 1e-6f);

  // Summing again from the attached colliders must agree with the total that was built up one
  // insertion at a time.
  w.bodies[rocket].recompute_mass_properties_from_colliders(w.colliders);
  EXPECT_EQ(w.bodies[rocket].local_mass_properties, hull_only);
}

TEST(PhysicsBody, RecomputeSkipsDisabledCollidersAndAppliesExtraMass) {
  World w;
  const RigidBodyHandle body = w.add_body();
  const ColliderHandle a = w.colliders.insert_with_parent(ColliderBuilder::cuboid(1.0f, 1.0f).value(), body, w.bodies);
  const ColliderHandle b = w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), body, w.bodies);
  // Insertion already added the ball's mass, and writing the state directly does not take it out;
  // only the recompute below leaves it out.
  w.colliders[b].enabled_state = ColliderEnabledState::DisabledByParent;
  const MassProperties box = w.colliders[a].shape->mass_properties(1.0f);

  PhysicsBody& rb = w.bodies[body];
  rb.recompute_mass_properties_from_colliders(w.colliders);
  EXPECT_EQ(rb.local_mass_properties, box);

  rb.extra_mass_properties = 2.0f;  // a plain mass scales the colliders' mass up by it
  rb.recompute_mass_properties_from_colliders(w.colliders);
  EXPECT_EQ(rb.local_mass_properties, box.set_mass(1.0f / box.inv_mass + 2.0f, true));

  // The extra mass can also be full mass properties, which are added as another part. Assigning
  // them replaces the plain 2.0, and the recompute starts afresh, so nothing of the earlier extra
  // remains.
  const MassProperties extra{{1.0f, 0.0f}, 1.0f, 1.0f};
  rb.extra_mass_properties = extra;
  rb.recompute_mass_properties_from_colliders(w.colliders);
  EXPECT_EQ(rb.local_mass_properties, box.add(extra));
}

TEST(PhysicsBody, MovingAttachedCollidersListsUnmarkedOnesOnce) {
  World w;
  const RigidBodyHandle body = w.add_body();
  ColliderBuilder off = ColliderBuilder::ball(1.0f).value();
  off.position = Isometry::translation_of(0.0f, 2.0f);
  const ColliderHandle a = w.colliders.insert_with_parent(off, body, w.bodies);
  const ColliderHandle b = w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), body, w.bodies);
  // The two colliders start in the two states that matter: a has no bits, and b already carries
  // MODIFIED, which stands for being listed already.
  w.colliders[a].changes = 0;
  w.colliders[b].changes = ColliderChangeFlags::MODIFIED;
  w.bodies[body].position = Isometry::translation_of(3.0f, 0.0f);

  std::vector<ColliderHandle> modified;
  // Handles are appended to the list passed in, and only for colliders without the MODIFIED bit.
  // Both colliders get POSE and a new world position, the body's pose times the relative one: (3,
  // 0) plus (0, 2) for a.
  w.bodies[body].update_collider_positions(w.colliders, modified);
  EXPECT_EQ(modified, std::vector<ColliderHandle>{a});
  EXPECT_EQ(w.colliders[a].changes, ColliderChangeFlags::POSE);  // listed, but bit 0 is not set here
  EXPECT_EQ(w.colliders[b].changes, ColliderChangeFlags::MODIFIED | ColliderChangeFlags::POSE);
  EXPECT_EQ(w.colliders[a].position.translation, (Vector2{3.0f, 2.0f}));
}

TEST(ColliderSet, RemovingTheOnlyColliderOfASleepingBodyWithWakeUpPutsItOnTheActiveList) {
  for (bool wake : {true, false}) {
    World w;
    const RigidBodyHandle other = w.add_body();
    RigidBodyBuilder sleepy = RigidBodyBuilder::dynamic();
    sleepy.sleeping = true;
    const RigidBodyHandle body = w.add_body(sleepy);
    const ColliderHandle c = w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), body, w.bodies);
    // The list and active_set_index are set together, because the index must name the body's own
    // position in the list.
    w.islands.awake_dynamic_bodies = {other};
    w.bodies[other].active_set_index = 0;
    // Needed before the removal: a body that still carries all its insertion bits is left alone by
    // wake_body and would stay asleep.
    settle(w, body);
    w.bodies[other].changes = 0;

    ASSERT_TRUE(w.colliders.remove(c, w.islands, w.bodies, wake).has_value());
    const PhysicsBody& rb = w.bodies[body];
    EXPECT_TRUE(rb.colliders().empty());
    EXPECT_EQ(rb.changes, BodyChangeFlags::MODIFIED | BodyChangeFlags::COLLIDER_LIST);
    EXPECT_EQ(w.bodies.modified_bodies(), std::vector<RigidBodyHandle>{body});
    EXPECT_EQ(w.colliders.removed_colliders(), std::vector<ColliderHandle>{c});
    EXPECT_EQ(rb.sleep.asleep, !wake);
    if (wake) {
      EXPECT_EQ(w.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{other, body}));
      // The woken body is appended after other, at index 1.
      EXPECT_EQ(rb.active_set_index, 1u);
      EXPECT_EQ(rb.sleep.rest_time, 0.0f);
    } else {
      EXPECT_EQ(w.islands.awake_dynamic_bodies, std::vector<RigidBodyHandle>{other});
    }
    // A second removal with the same handle finds nothing and must not record the collider as
    // removed twice.
    EXPECT_FALSE(w.colliders.remove(c, w.islands, w.bodies, wake).has_value());
    EXPECT_EQ(w.colliders.removed_colliders().size(), 1u);
  }
}

TEST(IslandManager, WakeBodyRespectsACallersSleepStateAndTheStoredIndex) {
  World w;
  const RigidBodyHandle a = w.add_body();
  const RigidBodyHandle fixed = w.add_body(RigidBodyBuilder::fixed());
  // None of these three calls may list a body: a still has its insertion bits, which count as a
  // sleep state set by the caller, fixed is not dynamic, and the last handle names no body.
  w.islands.wake_body(w.bodies, a, false);
  w.islands.wake_body(w.bodies, fixed, true);
  w.islands.wake_body(w.bodies, RigidBodyHandle{Index{9, 0}}, true);
  EXPECT_TRUE(w.islands.awake_dynamic_bodies.empty());  // a still carries every change bit

  w.bodies[a].changes = 0;
  w.bodies[a].sleep.asleep = true;
  w.bodies[a].sleep.rest_time = 1.5f;
  // Without the strong flag the body wakes but keeps its rest time of 1.5; the strong call after
  // it sets the time back to 0.
  w.islands.wake_body(w.bodies, a, false);
  EXPECT_FALSE(w.bodies[a].sleep.asleep);
  EXPECT_EQ(w.bodies[a].sleep.rest_time, 1.5f);
  w.islands.wake_body(w.bodies, a, true);
  EXPECT_EQ(w.bodies[a].sleep.rest_time, 0.0f);
  EXPECT_EQ(w.islands.awake_dynamic_bodies, std::vector<RigidBodyHandle>{a});  // already at its index
  // Both entries come from the two insertions.
  EXPECT_EQ(w.bodies.modified_bodies().size(), 2u);  // the wake-up marks nothing
}

TEST(RigidBodySet, RemovalDetachesOrRemovesTheCollidersWithoutWakingAnything) {
  for (bool with_colliders : {false, true}) {
    World w;
    const RigidBodyHandle body = w.add_body();
    const ColliderHandle c1 = w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), body, w.bodies);
    const ColliderHandle c2 = w.colliders.insert_with_parent(ColliderBuilder::ball(1.0f).value(), body, w.bodies);
    ASSERT_TRUE(w.remove_body(body, with_colliders).has_value());
    EXPECT_TRUE(w.islands.awake_dynamic_bodies.empty());
    if (with_colliders) {
      // Colliders are recorded as removed in the order in which they were attached.
      EXPECT_EQ(w.colliders.removed_colliders(), (std::vector<ColliderHandle>{c1, c2}));
      EXPECT_EQ(w.colliders.len(), 0u);
    } else {
      EXPECT_TRUE(w.colliders.removed_colliders().empty());
      for (ColliderHandle c : {c1, c2}) {
        // Without the flag the colliders outlive the body, as free colliders with no parent link.
        EXPECT_FALSE(w.colliders[c].parent.has_value());
        EXPECT_TRUE(w.colliders[c].changes & ColliderChangeFlags::PARENT);
      }
    }
  }
}

TEST(RigidBodySet, RemovalTakesTheBodyOffTheActiveListsAndRepointsTheMovedBody) {
  World w;
  const RigidBodyHandle a = w.add_body(), b = w.add_body(), c = w.add_body();
  w.islands.awake_dynamic_bodies = {a, b, c};
  for (std::size_t i = 0; i < 3; ++i) w.bodies[w.islands.awake_dynamic_bodies[i]].active_set_index = i;

  w.remove_body(a, false);
  // The last entry fills the gap instead of the rest shifting down: removing index 0 of {a, b, c}
  // puts c there. Its stored index must go from 2 to 0, or a later removal would look in the wrong
  // place. Order in the list is thus not kept.
  EXPECT_EQ(w.islands.awake_dynamic_bodies, (std::vector<RigidBodyHandle>{c, b}));
  EXPECT_EQ(w.bodies[c].active_set_index, 0u);
  EXPECT_EQ(w.bodies[b].active_set_index, 1u);

  // The last entry moves nothing.
  w.remove_body(b, false);
  EXPECT_EQ(w.islands.awake_dynamic_bodies, std::vector<RigidBodyHandle>{c});
  EXPECT_EQ(w.bodies[c].active_set_index, 0u);

  // A kinematic body leaves the kinematic list.
  RigidBodyBuilder kin = RigidBodyBuilder::dynamic();
  kin.body_type = RigidBodyType::KinematicVelocityBased;
  const RigidBodyHandle k = w.add_body(kin);
  // k is at index 0 here while c is at index 0 of the awake list, so a removal that went by index
  // alone in the wrong list would drop c.
  w.islands.moving_kinematic_bodies = {k};
  w.remove_body(k, false);
  EXPECT_TRUE(w.islands.moving_kinematic_bodies.empty());
  EXPECT_EQ(w.islands.awake_dynamic_bodies, std::vector<RigidBodyHandle>{c});
}

TEST(ColliderSet, SetParentMovesTheColliderBetweenBodies) {
  World w;
  const RigidBodyHandle a = w.add_body(), b = w.add_body();
  ColliderBuilder placed = ColliderBuilder::ball(1.0f).value();
  placed.position = Isometry::translation_of(0.5f, 0.0f);
  const ColliderHandle c = w.colliders.insert_with_parent(placed, a, w.bodies);
  w.colliders[c].changes = 0;
  w.colliders.modified_colliders().clear();

  // The same parent: only marked modified.
  w.colliders.set_parent(c, a, w.bodies);
  EXPECT_EQ(w.colliders[c].changes, ColliderChangeFlags::MODIFIED);
  EXPECT_EQ(w.colliders.modified_colliders(), std::vector<ColliderHandle>{c});
  EXPECT_EQ(w.bodies[a].colliders().size(), 1u);

  // Moving to another body updates three places: the old body's list, the new body's list and the
  // collider's link. MODIFIED is still set from the call above, so only PARENT is new and the
  // collider is not listed again.
  w.colliders.set_parent(c, b, w.bodies);
  EXPECT_TRUE(w.bodies[a].colliders().empty());
  EXPECT_EQ(w.bodies[b].colliders(), std::vector<ColliderHandle>{c});
  EXPECT_EQ(w.colliders[c].parent->relative_pose, placed.position);  // the link keeps its pose
  EXPECT_EQ(w.colliders[c].changes, ColliderChangeFlags::MODIFIED | ColliderChangeFlags::PARENT);
  EXPECT_EQ(w.colliders.modified_colliders().size(), 1u);

  // Detaching discards the relative pose along with the link, so the next attachment cannot
  // restore the 0.5 offset.
  w.colliders.set_parent(c, std::nullopt, w.bodies);
  EXPECT_FALSE(w.colliders[c].parent.has_value());
  EXPECT_TRUE(w.bodies[b].colliders().empty());

  // A free collider gets an identity link.
  w.colliders.set_parent(c, a, w.bodies);
  EXPECT_EQ(w.colliders[c].parent->relative_pose, Isometry::identity());
  EXPECT_EQ(w.bodies[a].colliders(), std::vector<ColliderHandle>{c});

  w.colliders.set_parent(ColliderHandle{Index{8, 0}}, a, w.bodies);  // stale: nothing
}

TEST(Collider, CombineRulesAndGroupTests) {
  // When the two rules differ, the stronger one decides for both: Min beats Average here, Multiply
  // beats Min (0.5 * 0.5 = 0.25, not 0.5), and Max beats Average.
  EXPECT_EQ(combine_coefficients(0.2f, CombineRule::Min, 0.6f, CombineRule::Average), 0.2f);
  EXPECT_EQ(combine_coefficients(0.2f, CombineRule::Average, 0.6f, CombineRule::Average), (0.2f + 0.6f) * 0.5f);
  EXPECT_EQ(combine_coefficients(0.5f, CombineRule::Multiply, 0.5f, CombineRule::Min), 0.25f);
  EXPECT_EQ(combine_coefficients(0.2f, CombineRule::Average, 0.6f, CombineRule::Max), 0.6f);
  // A NaN coefficient is ignored by Min and Max, and the other value is used.
  EXPECT_EQ(combine_coefficients(std::nanf(""), CombineRule::Min, 0.6f, CombineRule::Min), 0.6f);
  EXPECT_EQ(combine_coefficients(std::nanf(""), CombineRule::Max, 0.6f, CombineRule::Max), 0.6f);

  // The test must pass in both directions: each side's first mask has to share a bit with the
  // other's second. Against {0b10, 0b01} both do. Against {0b01, 0b01} the first direction gives
  // 0b01, but the other gives 0b01 & 0b10 = 0, so the pair is refused.
  const CollisionGroups g1{0b01, 0b10};
  EXPECT_TRUE(g1.test(CollisionGroups{0b10, 0b01}));
  EXPECT_FALSE(g1.test(CollisionGroups{0b01, 0b01}));
  EXPECT_TRUE(CollisionGroups{}.test(CollisionGroups{}));
}

}  // namespace
