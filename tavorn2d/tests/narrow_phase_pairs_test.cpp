/*
 * Checks how the narrow phase keeps its pairs: when one is created, in what order pairs are
 * listed, what the end of one reports and which bodies it wakes. Pairs enter by hand, through
 * add_pair or a pass of the fixture's Scene, and events land in its recorder. Several tests start
 * from Stack, whose constructor already runs one pass, so they clear the recorder before acting.
 * Bodies are put to sleep by hand, so a wake-up shows as a cleared flag. The last test runs one
 * script twice and compares events and graph edges in order.
 */
#include <gtest/gtest.h>

#include "tavorn2d/tests/narrow_phase_fixture.hpp"

namespace {

using namespace narrow_phase_test;
using tavorn2d::geometry::broad_phase_multi_sap::BroadPhasePairEvent;
using tavorn2d::geometry::broad_phase_multi_sap::BroadPhasePairEventKind;

// Keeps both the order of iteration and the stored collider1/collider2 order, so a comparison with
// the result checks the two together.
std::vector<std::pair<ColliderHandle, ColliderHandle>> contact_pairs_of(const Scene& s, ColliderHandle c) {
  std::vector<std::pair<ColliderHandle, ColliderHandle>> out;
  for (const ContactPair& p : s.narrow_phase.contact_pairs_with(c)) out.emplace_back(p.collider1, p.collider2);
  return out;
}

TEST(NarrowPhasePairs, OnePairPerColliderPairWhicheverOrderAsksForIt) {
  Scene s;
  const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
  const auto b = s.fixed(ColliderBuilder::cuboid(1.0f, 0.5f).value(), {0.0f, -1.0f});
  const auto never = s.fixed(ColliderBuilder::ball(0.5f).value(), {5.0f, 0.0f});
  // The first call creates the pair as (b, a). The next two name the same colliders in either
  // order and must add no second edge.
  s.narrow_phase.add_pair(s.colliders, {b, a});
  s.narrow_phase.add_pair(s.colliders, {a, b});
  s.narrow_phase.add_pair(s.colliders, {b, a});
  EXPECT_EQ(s.narrow_phase.contact_graph().graph().edge_count(), 1u);
  ASSERT_NE(s.narrow_phase.contact_pair(a, b), nullptr);
  // Compares addresses: both questions must reach the same stored pair, not two equal ones.
  EXPECT_EQ(s.narrow_phase.contact_pair(a, b), s.narrow_phase.contact_pair(b, a));
  // The pair keeps the order it was created in, not the order of the question.
  EXPECT_EQ(s.narrow_phase.contact_pair(a, b)->collider1, b);
  EXPECT_EQ(s.narrow_phase.contact_pair(a, b)->collider2, a);
  // This collider is in the set but was never given to add_pair, so it has no graph node. Asking
  // about it gives an empty range or null.
  EXPECT_TRUE(contact_pairs_of(s, never).empty());
  EXPECT_EQ(s.narrow_phase.contact_pair(a, never), nullptr);
}

TEST(NarrowPhasePairs, CollidersOfOneBodyNeverPairAndMissingOnesAreIgnored) {
  Scene s;
  const auto body = s.body(RigidBodyBuilder::dynamic(), {});
  const auto a = s.attach(ColliderBuilder::ball(0.5f).value(), body);
  const auto b = s.attach(ColliderBuilder::ball(0.2f).value(), body);
  s.narrow_phase.add_pair(s.colliders, {a, b});
  // Not even nodes may appear: the shared parent has to be noticed before either collider is
  // registered in the graph.
  EXPECT_EQ(s.narrow_phase.contact_graph().graph().node_count(), 0u);
  EXPECT_TRUE(s.narrow_phase.collider_nodes().entries().empty());

  // Same slot as a but one generation later, so a lookup by slot index alone would wrongly find a.
  const ColliderHandle stale{{a.index.index, a.index.generation + 1}};
  s.narrow_phase.add_pair(s.colliders, {stale, b});
  EXPECT_EQ(s.narrow_phase.contact_graph().graph().node_count(), 0u);
}

TEST(NarrowPhasePairs, ContactPairsWithListsNewestStartedPairsFirst) {
  Scene s;
  const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
  const auto x = s.fixed(ColliderBuilder::ball(0.5f).value(), {3.0f, 0.0f});
  const auto y = s.fixed(ColliderBuilder::ball(0.5f).value(), {6.0f, 0.0f});
  const auto z = s.fixed(ColliderBuilder::ball(0.5f).value(), {9.0f, 0.0f});
  s.narrow_phase.add_pair(s.colliders, {a, x});
  s.narrow_phase.add_pair(s.colliders, {z, a});
  s.narrow_phase.add_pair(s.colliders, {a, y});
  // Newest first holds within each side only. Pairs that store a as collider1 come first, y before
  // x, and then the one that stores it as collider2. So (z, a) is last although it was added after
  // (a, x).
  EXPECT_EQ(contact_pairs_of(s, a), (std::vector<std::pair<ColliderHandle, ColliderHandle>>{{a, y}, {a, x}, {z, a}}));
}

// Two dynamic balls resting on a fixed box; `a` also overlaps a sensor.
struct Stack {
  Scene s;
  ColliderHandle a, b, ground, sensor;
  // Only ball a gets the event flags. With 0 no collider of the scene asks for events, and b's
  // pair with the ground never reports in either case.
  explicit Stack(uint32_t events) {
    ColliderBuilder ball = ColliderBuilder::ball(0.5f).value();
    ball.events = events;
    // The lowest point of a is at 1.0 - 0.5 = 0.5, exactly the top of the ground box, so the two
    // touch without overlap. The sensor's centre is 0.5 above a's centre, less than the radii 0.5
    // + 0.2, so that pair overlaps.
    a = s.dynamic(ball, {0.0f, 1.0f});
    b = s.dynamic(ColliderBuilder::ball(0.5f).value(), {3.0f, 1.0f});
    ground = s.fixed(ColliderBuilder::cuboid(5.0f, 0.5f).value());
    ColliderBuilder sb = ColliderBuilder::ball(0.2f).value();
    sb.is_sensor = true;
    sensor = s.fixed(sb, {0.0f, 1.5f});
    s.pass({{a, ground}, {b, ground}, {a, sensor}});
  }
  // Sets the flags directly and empties the awake list to match, so the island manager and the
  // bodies agree that nothing is awake.
  void sleep_all() {
    for (auto h : {s.parent(a), s.parent(b)}) s.bodies[h].sleep.asleep = true;
    s.islands.awake_dynamic_bodies.clear();
  }
  // Feeds a single delete event through register_pairs, as a broad phase would. Without islands
  // the null pointer is passed on, and no body can be woken.
  void delete_pair(ColliderHandle x, ColliderHandle y, bool with_islands) {
    const BroadPhasePairEvent e{BroadPhasePairEventKind::DeletePair, x, y};
    s.narrow_phase.register_pairs(with_islands ? &s.islands : nullptr, s.colliders, s.bodies, {&e, 1}, s.recorder);
  }
};

TEST(NarrowPhasePairs, DeletingATouchingPairWakesOnlyWithIslandsAndReportsOnlyWithTheFlag) {
  for (const bool with_islands : {false, true}) {
    for (const uint32_t events : {0u, EventFlags::COLLISION_EVENTS}) {
      SCOPED_TRACE(testing::Message() << "islands " << with_islands << " events " << events);
      Stack w(events);
      // Drops the started events of the pass in the constructor.
      w.s.recorder.collisions.clear();
      w.sleep_all();
      // Asks with the colliders swapped. The expected event still names (a, ground), the order in
      // which the contact pair was stored.
      w.delete_pair(w.ground, w.a, with_islands);
      EXPECT_EQ(w.s.narrow_phase.contact_pair(w.a, w.ground), nullptr);
      EXPECT_EQ(w.s.bodies[w.s.parent(w.a)].sleep.asleep, !with_islands);
      EXPECT_TRUE(w.s.bodies[w.s.parent(w.b)].sleep.asleep);
      const std::vector<Recorded> expected{{CollisionEvent::stopped(w.a, w.ground, 0), std::pair{w.a, w.ground}}};
      EXPECT_EQ(w.s.recorder.collisions, events != 0 ? expected : std::vector<Recorded>{});
    }
  }
}

TEST(NarrowPhasePairs, DeletingAnOverlappingSensorPairReportsItEvenIfItNeverStarted) {
  Stack w(0);
  EXPECT_TRUE(w.s.narrow_phase.intersection_pair(w.a, w.sensor)->overlapping);
  EXPECT_FALSE(w.s.narrow_phase.intersection_pair(w.a, w.sensor)->started_sent);
  // Raised only after the pass, so no started event was sent. The deletion alone sees the flag and
  // still reports the end, here in the order of the request, (sensor, a).
  w.s.colliders[w.sensor].events = EventFlags::COLLISION_EVENTS;
  w.delete_pair(w.sensor, w.a, true);
  EXPECT_EQ(w.s.recorder.collisions,
            (std::vector<Recorded>{{CollisionEvent::stopped(w.sensor, w.a, CollisionEventFlags::SENSOR_PAIR), {}}}));
  EXPECT_EQ(w.s.narrow_phase.intersection_pair(w.a, w.sensor), nullptr);
}

TEST(NarrowPhasePairs, RemovingAColliderEndsOnlyStartedPairsAndWakesItsPartners) {
  Stack w(EventFlags::COLLISION_EVENTS);
  // b's pair with the ground never started (no flag on either side); a's pairs did.
  w.s.recorder.collisions.clear();
  w.sleep_all();
  // The last argument is false, so the removal itself is not asked to wake anything. The wake-ups
  // checked below come from the pass that handles the removed list.
  w.s.colliders.remove(w.ground, w.s.islands, w.s.bodies, false);
  w.s.pass();
  EXPECT_EQ(w.s.recorder.collisions,
            (std::vector<Recorded>{{CollisionEvent::stopped(w.a, w.ground, CollisionEventFlags::COLLIDER_REMOVED),
                                    std::pair{w.a, w.ground}}}));
  EXPECT_FALSE(w.s.bodies[w.s.parent(w.a)].sleep.asleep);
  // Waking does not depend on events: b's pair ends silently, yet its body wakes.
  EXPECT_FALSE(w.s.bodies[w.s.parent(w.b)].sleep.asleep);
  EXPECT_TRUE(contact_pairs_of(w.s, w.a).empty());

  // The sensor pair had started too: its end carries both flags. The moved graph nodes still answer.
  w.s.colliders.remove(w.a, w.s.islands, w.s.bodies, false);
  w.s.pass();
  EXPECT_EQ(
      w.s.recorder.collisions.back().event,
      CollisionEvent::stopped(w.a, w.sensor, CollisionEventFlags::SENSOR_PAIR | CollisionEventFlags::COLLIDER_REMOVED));
  // The recorder was not cleared between the two removals, so this counts the ground contact and
  // the sensor pair, and nothing else.
  EXPECT_EQ(w.s.recorder.collisions.size(), 2u);
  EXPECT_TRUE(w.s.narrow_phase.intersection_pairs_with(w.sensor).begin() ==
              w.s.narrow_phase.intersection_pairs_with(w.sensor).end());
}

TEST(NarrowPhasePairs, ASolidTurnedSensorMovesItsPairsAndBackOnlyToSolidPartners) {
  Stack w(EventFlags::COLLISION_EVENTS);
  w.s.recorder.collisions.clear();
  Collider& a = w.s.colliders[w.a];
  a.is_sensor = true;
  // Writing is_sensor leaves no mark by itself. The type bit is set by hand, and touch puts the
  // collider on the modified list that the pass hands over.
  a.changes |= ColliderChangeFlags::COLLIDER_TYPE;
  w.s.touch(w.a);
  w.s.pass();
  // The contact pair ended (it had contacts) and came back as a sensor pair that now overlaps.
  EXPECT_EQ(w.s.narrow_phase.contact_pair(w.a, w.ground), nullptr);
  ASSERT_NE(w.s.narrow_phase.intersection_pair(w.a, w.ground), nullptr);
  EXPECT_TRUE(w.s.narrow_phase.intersection_pair(w.a, w.ground)->overlapping);
  EXPECT_EQ(w.s.recorder.collisions,
            (std::vector<Recorded>{{CollisionEvent::stopped(w.a, w.ground, 0), std::pair{w.a, w.ground}},
                                   {CollisionEvent::started(w.a, w.ground, CollisionEventFlags::SENSOR_PAIR), {}}}));

  w.s.recorder.collisions.clear();
  Collider& again = w.s.colliders[w.a];
  again.is_sensor = false;
  again.changes |= ColliderChangeFlags::COLLIDER_TYPE;
  w.s.touch(w.a);
  w.s.pass();
  // The ground pair returns to the contact graph; the pair with the other sensor stays where it is.
  EXPECT_EQ(w.s.narrow_phase.intersection_pair(w.a, w.ground), nullptr);
  ASSERT_NE(w.s.narrow_phase.contact_pair(w.a, w.ground), nullptr);
  // The contacts are computed in the same pass that moved the pair back.
  EXPECT_TRUE(w.s.narrow_phase.contact_pair(w.a, w.ground)->has_active_contacts);
  EXPECT_NE(w.s.narrow_phase.intersection_pair(w.a, w.sensor), nullptr);
  EXPECT_EQ(w.s.recorder.collisions.front().event,
            CollisionEvent::stopped(w.a, w.ground, CollisionEventFlags::SENSOR_PAIR));
}

TEST(NarrowPhasePairs, SmallChangeValuesAreNotChanges) {
  Stack w(EventFlags::COLLISION_EVENTS);
  w.sleep_all();
  w.s.recorder.collisions.clear();
  // On the modified list with bit 1 only (value 3) still counts; bit 0 alone or bit 1 alone does not.
  for (const uint32_t changes : {1u, 2u}) {
    w.s.colliders[w.a].changes = changes;
    // Calls the handler directly instead of running a pass, so only its reaction to the change
    // bits can wake a.
    w.s.narrow_phase.handle_user_changes(&w.s.islands, std::vector{w.a}, {}, w.s.colliders, w.s.bodies, w.s.recorder);
    EXPECT_TRUE(w.s.bodies[w.s.parent(w.a)].sleep.asleep);
  }
  w.s.colliders[w.a].changes = 3;
  w.s.narrow_phase.handle_user_changes(&w.s.islands, std::vector{w.a}, {}, w.s.colliders, w.s.bodies, w.s.recorder);
  EXPECT_FALSE(w.s.bodies[w.s.parent(w.a)].sleep.asleep);
  EXPECT_TRUE(w.s.bodies[w.s.parent(w.b)].sleep.asleep);  // not a contact partner of a
}

// A scripted little run: contacts come and go, a collider is removed, a sensor is crossed.
std::pair<std::vector<Recorded>, std::vector<std::pair<ColliderHandle, ColliderHandle>>> scripted_run() {
  Stack w(EventFlags::COLLISION_EVENTS);
  for (int i = 0; i < 6; ++i) {
    // The height of a cycles through 1.0, 1.3 and 1.6, so it touches the ground at steps 0 and 3
    // and leaves it at 1 and 4. Each change adds an event.
    w.s.move(w.a, {0.0f, 1.0f + 0.3f * static_cast<float>(i % 3)});
    w.s.move(w.b, {3.0f - 0.5f * static_cast<float>(i), 1.0f});
    // The pair of a and b is added while b is still at x = 2, out of reach. They first touch at
    // step 5, with b at x = 0.5 and the centres about 0.78 apart.
    w.s.pass(i == 2 ? std::vector<NarrowPhase::ColliderPair>{{w.a, w.b}} : std::vector<NarrowPhase::ColliderPair>{});
  }
  w.s.colliders.remove(w.ground, w.s.islands, w.s.bodies, true);
  w.s.pass();
  std::vector<std::pair<ColliderHandle, ColliderHandle>> edges;
  // Edges are read in storage order and left unsorted, so a difference in the graph's layout would
  // show.
  for (const auto& e : w.s.narrow_phase.contact_graph().graph().edges()) {
    edges.emplace_back(e.payload.collider1, e.payload.collider2);
  }
  return {w.s.recorder.collisions, edges};
}

TEST(NarrowPhasePairs, PairAndEventOrderRepeatExactly) {
  const auto first = scripted_run();
  const auto second = scripted_run();
  // Makes sure the comparison below is not one of two nearly empty records.
  EXPECT_GE(first.first.size(), 4u);
  EXPECT_EQ(first, second);
}

}  // namespace
