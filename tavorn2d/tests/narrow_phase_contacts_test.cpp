/*
 * Runs the narrow phase on small scenes and checks what it leaves in each pair: manifolds, solver
 * contacts, combined coefficients, the active flag and the events sent. Colliders are added to a
 * Scene, then pass is given the candidate pairs; a later pass without arguments works on the known
 * pairs and recomputes those whose colliders were moved or touched. Hooks, event receivers and the
 * dispatcher must therefore be in place before the pass that should use them. Filters act at two
 * depths: some clear the whole pair, others take away just the right to be solved. Sensor pairs
 * are kept apart from contact pairs and record only whether the shapes overlap.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cmath>
#include <sstream>

#include "platform/log/log.hpp"
#include "tavorn2d/tests/narrow_phase_fixture.hpp"

namespace {

using namespace narrow_phase_test;
using quillet2d::ManifoldFlags;

// A hull hovering `gap` above the top face (y = 0.5) of a fixed box, moving at `velocity`. A moving
// hull's body predicts its motion, so its manifold reaches as far as it travels in a step.
struct HullOverBox {
  Scene s;
  ColliderHandle hull_c;
  ColliderHandle box_c;
  HullOverBox(float gap, Vector2 velocity) {
    // The hull reaches 0.5 below its centre, so a centre at 1 + gap puts its underside gap above
    // 0.5.
    hull_c = s.dynamic(hull(), {0.0f, 1.0f + gap});
    PhysicsBody& body = s.bodies[s.parent(hull_c)];
    body.velocity.linvel = velocity;
    // A resting hull gets no motion prediction, which keeps the plain search distance in the cases
    // without velocity. Both fields have to be set before the pass below reads them.
    body.motion_prediction = velocity == Vector2::zeros() ? 0.0f : 1.0f;
    box_c = s.fixed(ColliderBuilder::cuboid(2.0f, 0.5f).value());
    // The hull is collider 1 of the pair, which decides the direction of the normal and the sign
    // of the relative dominance.
    s.pass({{hull_c, box_c}});
  }
};

TEST(NarrowPhaseContacts, PointsWithinThePredictionOrApproachingFastEnoughBecomeSolverContacts) {
  struct Case {
    float gap;
    Vector2 velocity;
    std::size_t points;  // what the manifold generator keeps
    bool contacts;
  };
  // At 0.0025 a point becomes a solver contact only when the bodies close more than 0.0005 in the
  // step of 0.01 (0.05 per second); a sideways speed of 0.3 stretches the search to 0.003. Sliding
  // sideways without closing in, the swept boxes never meet and the pair is cleared.
  for (const Case c : {Case{0.0015f, {0.0f, 0.0f}, 2, true}, Case{0.0025f, {0.0f, 0.0f}, 0, false},
                       Case{0.0025f, {0.3f, -0.06f}, 2, true}, Case{0.0025f, {0.3f, -0.04f}, 2, false},
                       Case{0.0025f, {0.3f, 0.0f}, 0, false}, Case{-0.01f, {0.0f, 0.0f}, 2, true}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " velocity " << c.velocity.x << ", " << c.velocity.y);
    // A downward speed of 0.06 closes 0.0006 in a step and leaves 0.0019, under the limit of
    // 0.002; 0.04 closes 0.0004, leaves 0.0021 and so gives points but no solver contacts.
    HullOverBox w(c.gap, c.velocity);
    const ContactPair& pair = w.s.pair(w.hull_c, w.box_c);
    // A cleared pair has no manifold at all, so its point count is taken as zero instead of
    // reading manifolds[0].
    EXPECT_EQ(pair.manifolds.empty() ? 0u : pair.manifolds[0].points.size(), c.points);
    EXPECT_EQ(w.s.solver_contact_count(w.hull_c, w.box_c), c.contacts ? 2u : 0u);
    EXPECT_EQ(pair.has_active_contacts, c.contacts);
  }
}

TEST(NarrowPhaseContacts, MotionPredictionSkipsPairsThatCannotMeetThisStep) {
  // Far apart and moving away: the swept boxes never meet, so the pair is cleared.
  HullOverBox away(0.5f, {0.0f, 1.0f});
  EXPECT_TRUE(away.s.pair(away.hull_c, away.box_c).manifolds.empty());
  // The same gap closed within the step.
  HullOverBox toward(0.5f, {0.0f, -80.0f});
  // At 80 per second the hull covers 0.8 in the step of 0.01, more than the gap of 0.5.
  EXPECT_EQ(toward.s.pair(toward.hull_c, toward.box_c).manifolds.size(), 1u);
}

TEST(NarrowPhaseContacts, SolverContactsCarryTheManifoldPointsAndThePairData) {
  HullOverBox w(0.0015f, {0.0f, 0.0f});
  const auto& m = w.s.pair(w.hull_c, w.box_c).manifolds[0];
  // The normal points from collider 1 towards collider 2, here from the hull down to the box.
  EXPECT_EQ(m.data.normal, Vector2(0.0f, -1.0f));
  EXPECT_EQ(m.data.flags, ManifoldFlags::solve());
  EXPECT_EQ(m.data.relative_dominance, -128);  // dynamic (group 0) against fixed
  EXPECT_EQ(m.data.body1, w.s.parent(w.hull_c).index);
  EXPECT_EQ(m.data.body2, w.s.parent(w.box_c).index);
  const auto& c1 = w.s.colliders[w.hull_c];
  const auto& c2 = w.s.colliders[w.box_c];
  for (std::size_t i = 0; i < m.data.solver_contacts.size(); ++i) {
    const auto& sc = m.data.solver_contacts[i];
    // contact_id leads back to the manifold point. Points may be left out of the solver contacts,
    // so the two lists must not be matched by position in general; here both points were kept and
    // the ids run in step.
    const auto& p = m.points[sc.contact_id];
    EXPECT_EQ(sc.contact_id, i);
    // The solver's point is the world-space middle between the two surface points, each taken from
    // its own collider's frame. The comparison is exact because the same operations are repeated.
    EXPECT_EQ(sc.point, (c1.position * p.local_p1 + c2.position * p.local_p2) / 2.0f);
    EXPECT_EQ(sc.dist, p.dist);
    EXPECT_NEAR(sc.dist, 0.0015f, 1e-6f);
    EXPECT_EQ(sc.friction, 0.5f);
    // These contacts come from the first pass, with no earlier step to continue from.
    EXPECT_TRUE(sc.is_new);
  }
}

TEST(NarrowPhaseContacts, APolylinePlatformGivesOneManifoldPerSegmentInWorldSpace) {
  Scene s;
  const auto rocket = s.dynamic(hull(), {2.0f, 1.0015f});
  // Two segments along y = 0.5 on a body placed at x = 1; the hull sits over the second one.
  auto platform = ColliderBuilder::polyline({Point2(-2.0f, 0.5f), Point2(0.0f, 0.5f), Point2(3.0f, 0.5f)});
  // The shift by 1 puts the segments at x from -1 to 1 and from 1 to 4. The hull covers 1.5 to
  // 2.5, so the first segment is out of reach and gives no manifold.
  const auto ground = s.fixed(*platform, {1.0f, 0.0f});
  s.pass({{ground, rocket}});
  // A pair can be looked up in either order; the stored order stays that of the pass, with the
  // ground as collider 1.
  const ContactPair& pair = s.pair(rocket, ground);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  const auto& m = pair.manifolds[0];
  EXPECT_EQ(m.subshape1, 1u);
  EXPECT_EQ(m.data.normal, Vector2(0.0f, 1.0f));  // out of the platform, collider 1 of the pair
  ASSERT_EQ(m.data.solver_contacts.size(), 2u);
  for (const auto& c : m.data.solver_contacts) {
    // The middle between the platform at 0.5 and the hull's underside at 0.5015. Had the body's
    // shift been left out, the x values below would be off by 1.
    EXPECT_NEAR(c.point.y, 0.50075f, 1e-6f);
    EXPECT_NEAR(c.dist, 0.0015f, 1e-6f);
    EXPECT_NEAR(std::fabs(c.point.x - 2.0f), 0.5f, 1e-6f);
  }
}

TEST(NarrowPhaseContacts, SkinsComeOffTheDistanceAndWidenTheSearch) {
  Scene s;
  ColliderBuilder h = hull();
  h.contact_skin = 0.01f;
  // The surfaces are 0.012 apart, too far for a resting pair without skin. The skin of 0.01 brings
  // the distance down to about 0.002.
  const auto a = s.dynamic(h, {0.0f, 1.012f});
  const auto b = s.fixed(ColliderBuilder::cuboid(2.0f, 0.5f).value());
  s.pass({{a, b}});
  const auto& m = s.pair(a, b).manifolds[0];
  ASSERT_EQ(m.data.solver_contacts.size(), 2u);
  // The manifold point keeps the true distance; both skins, 0.01 and 0, come off just for the
  // solver.
  EXPECT_EQ(m.data.solver_contacts[0].dist, m.points[0].dist - 0.01f - 0.0f);
}

TEST(NarrowPhaseContacts, CoefficientsCombineByTheLargerRuleAndDominanceBySides) {
  struct Case {
    float f1;
    CombineRule r1;
    float f2;
    CombineRule r2;
    float friction;
  };
  // The colliders may ask for different rules, and the one that ranks higher is applied to both
  // values. Average gives way to Min (0.3), to Multiply (0.5 * 0.3 = 0.15) and to Max (0.5).
  for (const Case c : {Case{0.5f, CombineRule::Average, 0.3f, CombineRule::Min, 0.3f},
                       Case{0.5f, CombineRule::Multiply, 0.3f, CombineRule::Average, 0.5f * 0.3f},
                       Case{0.5f, CombineRule::Average, 0.3f, CombineRule::Max, 0.5f}}) {
    Scene s;
    ColliderBuilder a = ColliderBuilder::ball(0.5f).value();
    a.friction = c.f1;
    a.friction_rule = c.r1;
    ColliderBuilder b = ColliderBuilder::ball(0.5f).value();
    b.friction = c.f2;
    b.friction_rule = c.r2;
    const auto ca = s.dynamic(a, {0.0f, 0.0f});
    const auto cb = s.dynamic(b, {0.999f, 0.0f});
    // Dominance is set on the bodies before the pass because the manifold stores the difference,
    // first minus second: 2 - (-1) = 3.
    s.bodies[s.parent(ca)].dominance = 2;
    s.bodies[s.parent(cb)].dominance = -1;
    s.pass({{ca, cb}});
    const auto& m = s.pair(ca, cb).manifolds[0];
    ASSERT_EQ(m.data.solver_contacts.size(), 1u);
    EXPECT_EQ(m.data.solver_contacts[0].friction, c.friction);
    EXPECT_EQ(m.data.relative_dominance, 3);
  }
}

// The coefficients are combined once per pair, at its first manifold with points: that manifold may
// keep no solver contact, and every contact of every later manifold still carries them.
TEST(NarrowPhaseContacts, EveryManifoldOfAPairGetsTheCombinedCoefficients) {
  Scene s;
  // Sliding sideways and closing in slowly (as in the first test): a point 0.0025 away stays a
  // manifold point without a solver contact, one 0.0015 away becomes one.
  ColliderBuilder h = hull();
  h.friction = 0.5f;
  h.friction_rule = CombineRule::Multiply;
  h.restitution = 0.2f;
  h.restitution_rule = CombineRule::Average;
  const auto rocket = s.dynamic(h, {2.0f, 1.0025f});
  PhysicsBody& body = s.bodies[s.parent(rocket)];
  // The step closes 0.0004: 0.0025 becomes 0.0021 and misses the limit of 0.002, while 0.0015
  // becomes 0.0011 and passes.
  body.velocity.linvel = {0.3f, -0.04f};
  body.motion_prediction = 1.0f;
  // Under the hull's left half 0.0025 below it, under its right half 0.0015 below it.
  ColliderBuilder platform =
      *ColliderBuilder::polyline({Point2(-2.0f, 0.5f), Point2(2.0f, 0.5f), Point2(2.0f, 0.501f), Point2(4.0f, 0.501f)});
  // The friction rule is left at its default here, and the hull's Multiply outranks it. For
  // restitution the platform's Max wins over the hull's Average, so the larger value 0.6 is
  // expected, not a mean of 0.4.
  platform.friction = 0.3f;
  platform.restitution = 0.6f;
  platform.restitution_rule = CombineRule::Max;
  const auto ground = s.fixed(platform);
  s.pass({{ground, rocket}});

  const ContactPair& pair = s.pair(rocket, ground);
  // The polyline has three segments: the low floor, the upright step of 0.001 at x = 2 and the
  // high floor.
  ASSERT_GE(pair.manifolds.size(), 3u);
  // These two checks secure the case under test: the first manifold has points, so the
  // coefficients are combined there, but it passes no contact on.
  ASSERT_FALSE(pair.manifolds[0].points.empty());
  ASSERT_TRUE(pair.manifolds[0].data.solver_contacts.empty());
  std::size_t with_contacts = 0;
  for (const auto& m : pair.manifolds) {
    with_contacts += m.data.solver_contacts.empty() ? 0 : 1;
    for (const auto& c : m.data.solver_contacts) {
      EXPECT_EQ(c.friction, 0.5f * 0.3f);
      EXPECT_EQ(c.restitution, 0.6f);
    }
  }
  // Without this the loop above could succeed without looking at a contact, or at just one
  // manifold.
  EXPECT_GE(with_contacts, 2u);
}

TEST(NarrowPhaseContacts, StartedAndStoppedReachTheChannel) {
  auto [collision_tx, collision_rx] = platform::channel::unbounded<CollisionEvent>();
  auto [force_tx, force_rx] = platform::channel::unbounded<ContactForceEvent>();
  // The collector holds the sending ends, and the test reads from the receiving ends. It replaces
  // the scene's own recorder for this test.
  ChannelEventCollector collector(collision_tx, force_tx);
  Scene s;
  s.events = &collector;
  ColliderBuilder h = hull();
  // The flag on one of the two colliders is enough; the box does not set it.
  h.events = EventFlags::COLLISION_EVENTS;
  const auto a = s.dynamic(h, {0.0f, 1.0f});
  const auto b = s.fixed(ColliderBuilder::cuboid(2.0f, 0.5f).value());
  s.pass({{a, b}});
  EXPECT_EQ(collision_rx.try_recv(), CollisionEvent::started(a, b, 0));
  // The pair remembers that a start was reported, so the stop below can be matched to it and
  // cleared again.
  EXPECT_TRUE(s.pair(a, b).started_sent);

  s.pass();  // nothing changed: nothing recomputed, nothing sent
  EXPECT_EQ(collision_rx.try_recv(), std::nullopt);

  // A centre at 2 lifts the underside to 1.5, a gap of 1. The pair itself stays known, so the stop
  // comes from losing contact and carries no removal flag.
  s.move(a, {0.0f, 2.0f});
  s.pass();
  EXPECT_EQ(collision_rx.try_recv(), CollisionEvent::stopped(a, b, 0));
  EXPECT_FALSE(s.pair(a, b).started_sent);
  // The channel is empty again: one separation sends exactly one event.
  EXPECT_EQ(collision_rx.try_recv(), std::nullopt);
}

TEST(NarrowPhaseContacts, NoEventWithoutTheCollisionEventFlag) {
  HullOverBox w(0.0f, {0.0f, 0.0f});
  // Contact is found as usual; with neither collider flagged, nothing is recorded and the pair is
  // not marked as reported.
  EXPECT_TRUE(w.s.pair(w.hull_c, w.box_c).has_active_contacts);
  EXPECT_TRUE(w.s.recorder.collisions.empty());
  EXPECT_FALSE(w.s.pair(w.hull_c, w.box_c).started_sent);
}

// Empties the solver contacts of every pair it is asked about, and refuses pairs when told to.
class ProbeHooks final : public PhysicsHooks {
 public:
  bool refuse = false;
  // Mutable because the hook methods are const, yet the tests count the calls.
  mutable int edits = 0;
  // An empty optional refuses the pair altogether; otherwise the returned flags become those of
  // its manifolds.
  std::optional<ManifoldFlags> accept_contact_pair(const PairFilterInput&) const override {
    if (refuse) return std::nullopt;
    return ManifoldFlags::solve();
  }
  void edit_solver_contacts(ContactEditInput& input) const override {
    edits += 1;
    input.solver_contacts.clear();
    // Written through the input to show that changes made by the hook arrive in the manifold's
    // data.
    input.user_data = 7;
  }
};

TEST(NarrowPhaseContacts, AProbeEmptiedByTheHookKeepsItsActiveContactFlag) {
  Scene s;
  ProbeHooks probe_hooks;
  s.hooks = &probe_hooks;
  ColliderBuilder probe = ColliderBuilder::ball(0.1f).value();
  // Setting the scene's hooks is not enough: a collider has to ask for each kind of hook by its
  // flag.
  probe.hooks = HookFlags::MODIFY_SOLVER_CONTACTS;
  probe.events = EventFlags::COLLISION_EVENTS;
  // The ball of radius 0.1 at height 0.6 just touches the box's top at 0.5.
  const auto p = s.dynamic(probe, {0.0f, 0.6f});
  const auto b = s.fixed(ColliderBuilder::cuboid(2.0f, 0.5f).value());
  s.pass({{p, b}});

  const ContactPair& pair = s.pair(p, b);
  EXPECT_EQ(probe_hooks.edits, 1);
  // The active flag tells that the shapes touch, not how many contacts the hook left, so probes
  // can be noticed through events without being pushed.
  EXPECT_TRUE(pair.has_active_contacts);
  EXPECT_EQ(pair.manifolds[0].data.solver_contacts.size(), 0u);
  EXPECT_EQ(pair.manifolds[0].data.user_data, 7u);
  EXPECT_EQ(s.recorder.collisions, (std::vector<Recorded>{{CollisionEvent::started(p, b, 0), std::pair{p, b}}}));

  // Recomputed and emptied again: still touching, so no stopped event.
  s.touch(p);
  s.pass();
  EXPECT_TRUE(pair.has_active_contacts);
  EXPECT_EQ(s.recorder.collisions.size(), 1u);

  // The solver gets nothing from it.
  s.islands.awake_dynamic_bodies = {s.parent(p)};
  // One awake body makes one island, with offsets 0 to 1, and the selection needs one list for it.
  s.islands.active_islands = {0, 1};
  std::vector<uint32_t> pairs;
  std::vector<quillet2d::ContactManifold*> manifolds;
  std::vector<std::vector<uint32_t>> per_island(1);
  s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island);
  // A manifold with no solver contacts is skipped, and a pair with nothing to offer is not listed
  // either, even though its active flag is set.
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(manifolds.empty());
}

TEST(NarrowPhaseContacts, HooksAreAskedOnlyForFlaggedPairsAndARefusalClearsThePair) {
  Scene s;
  ProbeHooks probe_hooks;
  s.hooks = &probe_hooks;
  ColliderBuilder plain = ColliderBuilder::ball(0.1f).value();
  plain.events = EventFlags::COLLISION_EVENTS;
  const auto a = s.dynamic(plain, {0.0f, 0.6f});
  const auto b = s.fixed(ColliderBuilder::cuboid(2.0f, 0.5f).value());
  s.pass({{a, b}});
  // The hooks object is installed, but neither collider carries a hook flag, so it is not called.
  EXPECT_EQ(probe_hooks.edits, 0);
  EXPECT_EQ(s.solver_contact_count(a, b), 1u);

  // A pair that did not change keeps its contacts, whatever a hook would answer now.
  s.colliders[a].hooks = HookFlags::FILTER_CONTACT_PAIRS;
  probe_hooks.refuse = true;
  s.pass();
  EXPECT_EQ(s.solver_contact_count(a, b), 1u);
  EXPECT_EQ(s.recorder.collisions.size(), 1u);

  // Marks the collider as changed, so the next pass computes the pair anew and asks the hook.
  s.touch(a);
  s.pass();
  EXPECT_TRUE(s.pair(a, b).manifolds.empty());
  EXPECT_FALSE(s.pair(a, b).has_active_contacts);
  // Since a start had been sent before, clearing the pair by refusal also has to report the end.
  EXPECT_EQ(s.recorder.collisions.back().event, CollisionEvent::stopped(a, b, 0));
}

TEST(NarrowPhaseContacts, FilteredPairsGetNoContactsOrLoseSolveOnly) {
  // Fixed against fixed fails the default collision types.
  {
    Scene s;
    const auto a = s.fixed(ColliderBuilder::ball(0.5f).value());
    const auto b = s.fixed(ColliderBuilder::ball(0.5f).value(), {0.5f, 0.0f});
    s.pass({{a, b}});
    // The pair still exists in the graph and can be looked up; only its manifolds are missing.
    EXPECT_TRUE(s.pair(a, b).manifolds.empty());
  }
  // Collision groups that do not match: no manifolds at all.
  {
    Scene s;
    ColliderBuilder g = ColliderBuilder::ball(0.5f).value();
    // The values are membership and filter bits. 0b01 and 0b10 share no bit, so neither side
    // accepts the other.
    g.collision_groups = {0b01, 0b01};
    const auto a = s.dynamic(g);
    ColliderBuilder g2 = ColliderBuilder::ball(0.5f).value();
    g2.collision_groups = {0b10, 0b10};
    const auto b = s.fixed(g2, {0.5f, 0.0f});
    s.pass({{a, b}});
    EXPECT_TRUE(s.pair(a, b).manifolds.empty());
  }
  // Solver groups that do not match: contacts and events, but never for the solver.
  {
    Scene s;
    ColliderBuilder g = ColliderBuilder::ball(0.5f).value();
    g.solver_groups = {0b01, 0b01};
    g.events = EventFlags::COLLISION_EVENTS;
    const auto a = s.dynamic(g);
    ColliderBuilder g2 = ColliderBuilder::ball(0.5f).value();
    g2.solver_groups = {0b10, 0b10};
    const auto b = s.fixed(g2, {0.5f, 0.0f});
    s.pass({{a, b}});
    const auto& m = s.pair(a, b).manifolds[0];
    // The missing solve flag is what later keeps this manifold out of the solver, while its
    // contacts are computed and the start event is sent.
    EXPECT_EQ(m.data.flags, ManifoldFlags::empty());
    EXPECT_EQ(m.data.solver_contacts.size(), 1u);
    EXPECT_EQ(s.recorder.collisions.size(), 1u);
  }
}

TEST(NarrowPhaseContacts, AJointWithContactsDisabledClearsThePair) {
  Scene s;
  const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
  const auto b = s.dynamic(ColliderBuilder::ball(0.5f).value(), {0.5f, 0.0f});
  JointDefinition joint;
  joint.contacts_enabled = false;
  // The joint names the bodies as (b, a) and the pair as (a, b), so the lookup of joints must not
  // depend on the order.
  s.impulse_joints.insert(s.parent(b), s.parent(a), joint, false);
  s.pass({{a, b}});
  // The balls overlap by 0.5, so without the joint there would be a contact here.
  EXPECT_TRUE(s.pair(a, b).manifolds.empty());
  EXPECT_FALSE(s.pair(a, b).has_active_contacts);
}

// The default dispatcher, except that it knows no manifold or intersection algorithm at all.
class BlindDispatcher final : public quillet2d::PersistentQueryDispatcher {
 public:
  quillet2d::QueryResult<bool> intersection_test(const Isometry&, const quillet2d::Shape&,
                                                 const quillet2d::Shape&) const override {
    return quillet2d::Unsupported{};
  }
  quillet2d::QueryResult<float> distance(const Isometry& p, const quillet2d::Shape& a,
                                         const quillet2d::Shape& b) const override {
    // Distance, contact and closest-point queries are passed on to the default dispatcher held in
    // inner.
    return inner.distance(p, a, b);
  }
  quillet2d::QueryResult<std::optional<quillet2d::Contact>> contact(const Isometry& p, const quillet2d::Shape& a,
                                                                    const quillet2d::Shape& b,
                                                                    float prediction) const override {
    return inner.contact(p, a, b, prediction);
  }
  quillet2d::QueryResult<quillet2d::ClosestPoints> closest_points(const Isometry& p, const quillet2d::Shape& a,
                                                                  const quillet2d::Shape& b,
                                                                  float margin) const override {
    return inner.closest_points(p, a, b, margin);
  }
  quillet2d::QueryResult<void> contact_manifolds(const Isometry&, const quillet2d::Shape&, const quillet2d::Shape&,
                                                 float, std::vector<quillet2d::ContactManifold>& manifolds,
                                                 quillet2d::ContactManifoldsWorkspaceSlot&) const override {
    // Leaves a manifold behind before giving up, so the test also covers a list that is not empty
    // after a failed query.
    if (manifolds.empty()) manifolds.emplace_back();
    return quillet2d::Unsupported{};
  }
  quillet2d::QueryResult<void> contact_manifold_convex_convex(const Isometry&, const quillet2d::Shape&,
                                                              const quillet2d::Shape&, const quillet2d::NormalFilter*,
                                                              const quillet2d::NormalFilter*, float,
                                                              quillet2d::ContactManifold&) const override {
    return quillet2d::Unsupported{};
  }
  quillet2d::DefaultQueryDispatcher inner;
};

TEST(NarrowPhaseContacts, UnsupportedShapePairsGetNothingAndOneWarningEach) {
  std::ostringstream log;
  auto logger = platform::log::get("tavorn2d::geometry::narrow_phase");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  // The logger is shared with the rest of the program, so the sink is added for this test only and
  // taken off below, before the stream it writes to goes out of scope.
  logger->sinks().push_back(sink);

  Scene s;
  // Replaced before any pair is known, since the new narrow phase starts with an empty graph.
  s.narrow_phase = NarrowPhase(std::make_shared<BlindDispatcher>());
  ColliderBuilder sensor = ColliderBuilder::ball(0.5f).value();
  sensor.is_sensor = true;
  const auto a = s.dynamic(ColliderBuilder::ball(0.5f).value());
  const auto b = s.fixed(ColliderBuilder::ball(0.5f).value(), {0.5f, 0.0f});
  const auto c = s.fixed(sensor, {-0.5f, 0.0f});
  // One contact pair and one sensor pair, so that both kinds of query meet an unsupported answer.
  s.pass({{a, b}, {a, c}});
  // The second pass computes both pairs again, but the warning belongs to the pair and must not be
  // repeated: two pairs, two warnings.
  s.touch(a);
  s.pass();
  logger->sinks().pop_back();

  EXPECT_FALSE(s.pair(a, b).has_active_contacts);
  EXPECT_EQ(s.solver_contact_count(a, b), 0u);
  EXPECT_FALSE(s.narrow_phase.intersection_pair(a, c)->overlapping);
  const std::string text = log.str();
  std::size_t warnings = 0;
  for (std::size_t at = text.find("No collision algorithm"); at != std::string::npos;
       at = text.find("No collision algorithm", at + 1)) {
    warnings += 1;
  }
  EXPECT_EQ(warnings, 2u);
}

TEST(NarrowPhaseIntersections, ASensorOverlappingABodySetsThePairAndItsRemovalReportsTheEnd) {
  Scene s;
  ColliderBuilder sensor = ColliderBuilder::ball(0.3f).value();
  sensor.is_sensor = true;
  sensor.events = EventFlags::COLLISION_EVENTS;
  const auto crystal = s.fixed(sensor, {0.0f, 0.0f});
  // The hull's underside is at 0.2 and the sensor reaches up to 0.3, so they overlap by 0.1.
  const auto rocket = s.dynamic(hull(), {0.0f, 0.7f});
  s.pass({{crystal, rocket}});

  // A pair with a sensor is entered in the intersection graph alone.
  EXPECT_EQ(s.narrow_phase.contact_pair(crystal, rocket), nullptr);
  ASSERT_NE(s.narrow_phase.intersection_pair(crystal, rocket), nullptr);
  EXPECT_TRUE(s.narrow_phase.intersection_pair(rocket, crystal)->overlapping);
  std::vector<IntersectionPairItem> seen;
  // Asked for from the rocket's side, the item still lists the colliders in their stored order,
  // crystal first.
  for (const auto& item : s.narrow_phase.intersection_pairs_with(rocket)) seen.push_back(item);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].collider1, crystal);
  EXPECT_EQ(seen[0].collider2, rocket);
  EXPECT_TRUE(seen[0].overlapping);

  s.colliders.remove(crystal, s.islands, s.bodies, true);
  // The removal is noticed in this pass, which ends the overlap, drops the pair and sends the
  // event with both flags set.
  s.pass();
  const uint32_t both = CollisionEventFlags::SENSOR_PAIR | CollisionEventFlags::COLLIDER_REMOVED;
  // The second part of each record is empty because a sensor pair has no contact pair to hand
  // over.
  EXPECT_EQ(s.recorder.collisions,
            (std::vector<Recorded>{{CollisionEvent::started(crystal, rocket, CollisionEventFlags::SENSOR_PAIR), {}},
                                   {CollisionEvent::stopped(crystal, rocket, both), {}}}));
  EXPECT_EQ(both, 3u);
  EXPECT_TRUE(s.narrow_phase.intersection_pairs_with(rocket).begin() ==
              s.narrow_phase.intersection_pairs_with(rocket).end());
}

TEST(NarrowPhaseIntersections, ASensorWithoutEventFlagsLeavesQuietly) {
  Scene s;
  ColliderBuilder sensor = ColliderBuilder::ball(0.3f).value();
  sensor.is_sensor = true;
  const auto crystal = s.colliders.insert(sensor.build());  // no parent, like a crystal
  const auto rocket = s.dynamic(hull(), {0.0f, 0.7f});
  // Neither collider asks for events, so both the start of the overlap and its end by removal go
  // unrecorded.
  s.pass({{rocket, crystal}});
  EXPECT_TRUE(s.narrow_phase.intersection_pair(rocket, crystal)->overlapping);
  s.colliders.remove(crystal, s.islands, s.bodies, true);
  s.pass();
  EXPECT_TRUE(s.recorder.collisions.empty());
}

class NoSensors final : public PhysicsHooks {
 public:
  // Refuses whatever it is asked about, so a pair that still overlaps shows that the hook was not
  // consulted.
  bool accept_sensor_pair(const PairFilterInput&) const override { return false; }
};

TEST(NarrowPhaseIntersections, FilteredSensorPairsNeverOverlap) {
  Scene s;
  NoSensors no_sensors;
  s.hooks = &no_sensors;
  ColliderBuilder sensor = ColliderBuilder::ball(0.3f).value();
  sensor.is_sensor = true;
  const auto plain = s.fixed(sensor, {0.0f, 0.0f});
  // Set after the first sensor was created, so the two differ in this flag alone and share shape
  // and place.
  sensor.hooks = HookFlags::FILTER_INTERSECTION_PAIR;
  const auto filtered = s.fixed(sensor, {0.0f, 0.0f});
  const auto rocket = s.dynamic(hull(), {0.0f, 0.7f});
  s.pass({{plain, rocket}, {filtered, rocket}});
  EXPECT_TRUE(s.narrow_phase.intersection_pair(plain, rocket)->overlapping);
  EXPECT_FALSE(s.narrow_phase.intersection_pair(filtered, rocket)->overlapping);
}

}  // namespace
