// The scene query structure: its filter, the ray cast, the three rebuilds and the incremental update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavorn2d/dynamics/ccd/predicted_pose.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace {

using namespace tavorn2d::dynamics;
using namespace tavorn2d::geometry;
using namespace tavorn2d::pipeline;
using platform::Index;
using quillet2d::Aabb;
using quillet2d::Isometry;
using quillet2d::Ray;
using quillet2d::Vector2;
using F = SceneQueryFilterFlags;

// Holds no pipeline: each test builds its own and decides when to update it, so a tree can be left
// behind the collider set on purpose.
struct Scene {
  RigidBodySet bodies;
  ColliderSet colliders;
  IslandManager islands;

  RigidBodyHandle body(RigidBodyType type, Isometry pose = Isometry::identity()) {
    RigidBodyBuilder b;
    b.body_type = type;
    b.position = pose;
    return bodies.insert(b.build());
  }
  // A unit square centred at (x, y).
  ColliderHandle free_box(float x, float y, bool sensor = false) {
    ColliderBuilder b = ColliderBuilder::cuboid(0.5f, 0.5f).value();
    b.position = Isometry::translation_of(x, y);
    b.is_sensor = sensor;
    return colliders.insert(b.build());
  }
  // A unit square on a body. The parents used in these tests stand at the origin, so (x, y) is
  // also the world centre of the square.
  ColliderHandle attached_box(RigidBodyHandle parent, float x, float y, bool sensor = false) {
    ColliderBuilder b = ColliderBuilder::cuboid(0.5f, 0.5f).value();
    b.position = Isometry::translation_of(x, y);
    b.is_sensor = sensor;
    return colliders.insert_with_parent(b, parent, bodies);
  }
};

SceneQueryFilter with_flags(uint32_t flags) {
  SceneQueryFilter filter;
  filter.flags = flags;
  return filter;
}

// Starts at x = -10 with a unit direction, so the time of impact equals the distance. A unit box
// centred at c on the x axis is hit at c + 9.5.
Ray ray_x(float y) { return Ray{{-10.0f, y}, {1.0f, 0.0f}}; }

// Casts with a limit of 100 and solid shapes, and keeps only the handle. Tests that need the time
// or the normal call cast_ray themselves.
std::optional<ColliderHandle> first_hit(const QueryPipeline& qp, const Scene& s, const Ray& ray,
                                        const SceneQueryFilter& filter = {}) {
  auto hit = qp.cast_ray(s.bodies, s.colliders, ray, 100.0f, true, filter);
  if (!hit) return std::nullopt;
  return hit->first;
}

// Calls the filter directly, without a tree, so the boxes may all share one place. Each case lists
// the colliders it rejects, and every other one must pass.
TEST(SceneQueryFilter, EachRuleRejectsWhatItNames) {
  Scene s;
  const RigidBodyHandle fixed = s.body(RigidBodyType::Fixed);
  const RigidBodyHandle dynamic = s.body(RigidBodyType::Dynamic);
  const RigidBodyHandle kin_pos = s.body(RigidBodyType::KinematicPositionBased);
  const RigidBodyHandle kin_vel = s.body(RigidBodyType::KinematicVelocityBased);
  const ColliderHandle on_fixed = s.attached_box(fixed, 0, 0);
  const ColliderHandle on_dynamic = s.attached_box(dynamic, 0, 0);
  const ColliderHandle on_kin_pos = s.attached_box(kin_pos, 0, 0);
  const ColliderHandle on_kin_vel = s.attached_box(kin_vel, 0, 0);
  const ColliderHandle sensor_on_dynamic = s.attached_box(dynamic, 0, 0, true);
  const ColliderHandle loose = s.free_box(0, 0);
  const ColliderHandle loose_sensor = s.free_box(0, 0, true);
  // Attached to a body that no longer exists: it passes the body-type tests.
  Collider orphan = s.colliders[on_dynamic];
  // Only the copy is changed; the collider in the set keeps its live parent. Slot 40 holds no body
  // in this scene.
  orphan.parent->handle = RigidBodyHandle{Index{40, 0}};
  const ColliderHandle orphan_handle{Index{41, 0}};

  struct Case {
    std::string name;
    SceneQueryFilter filter;
    std::vector<ColliderHandle> rejected;
    bool orphan_rejected;
  };
  SceneQueryFilter grouped;
  grouped.groups = CollisionGroups{0b01, 0b10};
  SceneQueryFilter skip_one;
  skip_one.skip_collider = on_kin_pos;
  SceneQueryFilter skip_stale_generation;
  // Same slot, other generation. The whole handle is compared, so this filter must skip nothing.
  skip_stale_generation.skip_collider = ColliderHandle{Index{on_kin_pos.index.index, 7}};
  SceneQueryFilter skip_dynamic_body;
  skip_dynamic_body.skip_body = dynamic;
  SceneQueryFilter flag_one_only;
  // The value 1 sets bit 0 alone. It has to behave like an empty filter.
  flag_one_only.flags = 1;

  // Skipping fixed bodies also rejects colliders without a body, which count as fixed. The orphan
  // is different: it names a parent that cannot be found, so no body-type rule applies, and only
  // the solid rule rejects it, because it was copied from a solid box.
  const std::vector<Case> cases{
      {"empty filter", {}, {}, false},
      {"bit 0 is not consulted", flag_one_only, {}, false},
      {"skip fixed", with_flags(F::SKIP_FIXED), {on_fixed, loose, loose_sensor}, false},
      {"skip kinematic", with_flags(F::SKIP_KINEMATIC), {on_kin_pos, on_kin_vel}, false},
      {"skip dynamic", with_flags(F::SKIP_DYNAMIC), {on_dynamic, sensor_on_dynamic}, false},
      {"skip sensors", with_flags(F::SKIP_SENSORS), {sensor_on_dynamic, loose_sensor}, false},
      {"skip solids", with_flags(F::SKIP_SOLIDS), {on_fixed, on_dynamic, on_kin_pos, on_kin_vel, loose}, true},
      {"skip dynamic and sensors",
       with_flags(F::SKIP_DYNAMIC | F::SKIP_SENSORS),
       {on_dynamic, sensor_on_dynamic, loose_sensor},
       false},
      {"skip collider", skip_one, {on_kin_pos}, false},
      {"skip collider of another generation", skip_stale_generation, {}, false},
      {"skip body", skip_dynamic_body, {on_dynamic, sensor_on_dynamic}, false},
  };
  const std::vector<ColliderHandle> all{on_fixed,          on_dynamic, on_kin_pos,  on_kin_vel,
                                        sensor_on_dynamic, loose,      loose_sensor};
  for (const Case& c : cases) {
    for (const ColliderHandle h : all) {
      const bool rejected = std::find(c.rejected.begin(), c.rejected.end(), h) != c.rejected.end();
      // Checks both directions: a listed collider must be rejected, and one that is not listed
      // must be let through.
      EXPECT_EQ(c.filter.test(s.bodies, h, s.colliders[h]), !rejected) << c.name << ", " << h;
    }
    EXPECT_EQ(c.filter.test(s.bodies, orphan_handle, orphan), !c.orphan_rejected) << c.name << ", orphan";
  }

  // Groups: both directions must share a bit.
  Collider member = s.colliders[loose];
  // The filter holds 01/10, and each side's first mask is tested against the other side's second.
  // A member with 10/01 matches both ways. One with 10/10 matches one way only, since 01 and 10
  // share no bit, and so fails.
  for (const auto& [groups, passes] : std::vector<std::pair<CollisionGroups, bool>>{
           {{0b10, 0b01}, true}, {{0b10, 0b10}, false}, {{0b01, 0b01}, false}, {{0b11, 0b11}, true}}) {
    member.collision_groups = groups;
    EXPECT_EQ(grouped.test(s.bodies, loose, member), passes) << groups.memberships << "/" << groups.filter;
  }
}

TEST(SceneQueryFilter, RulesRunInOrderAndThePredicateComesLast) {
  Scene s;
  const RigidBodyHandle dynamic = s.body(RigidBodyType::Dynamic);
  const ColliderHandle on_dynamic = s.attached_box(dynamic, 0, 0);
  const ColliderHandle loose = s.free_box(0, 0);

  // Counts how often the predicate is asked, which shows where the filter stopped.
  int calls = 0;
  bool answer = true;
  const ColliderPredicate predicate = [&](ColliderHandle, const Collider&) {
    ++calls;
    return answer;
  };
  SceneQueryFilter filter;
  // The filter stores a pointer, so the predicate must outlive it and every copy made of it below.
  filter.predicate = &predicate;
  EXPECT_TRUE(filter.test(s.bodies, loose, s.colliders[loose]));
  answer = false;
  EXPECT_FALSE(filter.test(s.bodies, loose, s.colliders[loose]));
  EXPECT_EQ(calls, 2);

  // Any earlier rejection ends the test before the predicate is asked.
  answer = true;
  // Four copies of the filter, each with one more rule that the box on the dynamic body fails.
  // Groups of 0/0 share no bit with any collider. The predicate would now accept, so a rejection
  // can only come from the added rule.
  const std::vector<SceneQueryFilter> earlier = [&] {
    std::vector<SceneQueryFilter> v(4, filter);
    v[0].skip_collider = on_dynamic;
    v[1].skip_body = dynamic;
    v[2].groups = CollisionGroups{0, 0};
    v[3].flags = F::SKIP_DYNAMIC;
    return v;
  }();
  for (const SceneQueryFilter& f : earlier) EXPECT_FALSE(f.test(s.bodies, on_dynamic, s.colliders[on_dynamic]));
  // Still 2: none of the four reached the predicate.
  EXPECT_EQ(calls, 2);
  // A skipped body does not skip colliders without a body.
  EXPECT_TRUE(earlier[1].test(s.bodies, loose, s.colliders[loose]));
  // The loose box passed the body rule, so the predicate was asked once more.
  EXPECT_EQ(calls, 3);
}

TEST(QueryPipeline, FilteredRayCastSkipsWhatTheFilterNames) {
  // Along the ray, nearest first: a sensor, a dynamic body's box, a kinematic one, a fixed one, a
  // box without body.
  Scene s;
  // The boxes are 1 wide and stand 2 apart, so the ray meets them one at a time and each filter
  // has a single right answer.
  const ColliderHandle sensor = s.free_box(0, 0, true);
  const ColliderHandle dynamic = s.attached_box(s.body(RigidBodyType::Dynamic), 2, 0);
  const ColliderHandle kinematic = s.attached_box(s.body(RigidBodyType::KinematicPositionBased), 4, 0);
  const ColliderHandle fixed = s.attached_box(s.body(RigidBodyType::Fixed), 6, 0);
  const ColliderHandle loose = s.free_box(8, 0);
  QueryPipeline qp;
  qp.update(s.colliders);

  SceneQueryFilter beyond_fixed;
  // The fixed box is skipped by handle and not by SKIP_FIXED, because that flag would also reject
  // the box without a body that this case expects to hit.
  beyond_fixed.skip_collider = fixed;
  beyond_fixed.flags = F::SKIP_DYNAMIC | F::SKIP_SENSORS | F::SKIP_KINEMATIC;
  const ColliderPredicate only_loose = [&](ColliderHandle h, const Collider&) { return h == loose; };
  SceneQueryFilter by_predicate;
  by_predicate.predicate = &only_loose;

  // Each case removes more from the front of the row, so the expected hit is the nearest box the
  // filter still accepts. Skipping both sensors and solids leaves nothing.
  const std::vector<std::pair<SceneQueryFilter, std::optional<ColliderHandle>>> cases{
      {{}, sensor},
      {with_flags(F::SKIP_SENSORS), dynamic},
      {with_flags(F::SKIP_SENSORS | F::SKIP_DYNAMIC), kinematic},
      {with_flags(F::SKIP_SENSORS | F::SKIP_DYNAMIC | F::SKIP_KINEMATIC), fixed},
      {beyond_fixed, loose},
      {with_flags(F::SKIP_SOLIDS), sensor},
      {with_flags(F::SKIP_SENSORS | F::SKIP_SOLIDS), std::nullopt},
      {by_predicate, loose},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(first_hit(qp, s, ray_x(0.0f), filter), expected) << "flags " << filter.flags;
  }

  const auto hit = qp.cast_ray(s.bodies, s.colliders, ray_x(0.25f), 100.0f, true, with_flags(F::SKIP_SENSORS));
  ASSERT_TRUE(hit);
  // The sensor is filtered out, so the hit is the dynamic body's box at x = 2. Its left face is at
  // 1.5, which is 11.5 from the start at -10.
  EXPECT_EQ(hit->second.time_of_impact, 11.5f);
  EXPECT_EQ(hit->second.normal, (Vector2{-1.0f, 0.0f}));
  // The maximum time of impact bounds the cast.
  EXPECT_FALSE(qp.cast_ray(s.bodies, s.colliders, ray_x(0.0f), 9.0f, true, {}));
  // The first face is at x = -0.5, exactly 9.5 away. The limit is inclusive, so 9.5 hits where 9.0
  // did not.
  EXPECT_TRUE(qp.cast_ray(s.bodies, s.colliders, ray_x(0.0f), 9.5f, true, {}));
}

TEST(QueryPipeline, NearestHitWinsAndEqualHitsGoToTheFirstFound) {
  Scene s;
  // The farther box is inserted first, so the order of insertion cannot pass for the order along
  // the ray.
  const ColliderHandle far = s.free_box(5, 0);
  const ColliderHandle near = s.free_box(1, 0);
  QueryPipeline qp;
  qp.update(s.colliders);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), near);
  // From the other end the roles swap: the box at 5 is 4.5 away and the one at 1 is 8.5 away.
  EXPECT_EQ(first_hit(qp, s, Ray{{10.0f, 0.0f}, {-1.0f, 0.0f}}), far);

  // Two boxes in the same place: the lower lane of the leaf keeps the hit.
  Scene twins;
  const ColliderHandle a = twins.free_box(3, 0);
  const ColliderHandle b = twins.free_box(3, 0);
  // An update replaces the whole tree, so one pipeline can serve another collider set afterwards.
  qp.update(twins.colliders);
  // The result of the tie depends on the lanes, so they are checked first. Leaf slots are looked
  // up by the collider's slot index.
  ASSERT_EQ(qp.qbvh().leaf_slots[a.index.index].node.lane, 0);
  ASSERT_EQ(qp.qbvh().leaf_slots[b.index.index].node.lane, 1);
  EXPECT_EQ(first_hit(qp, twins, ray_x(0.0f)), a);
  // Filtering the first one out lets the second one through at the same time.
  SceneQueryFilter skip_a;
  skip_a.skip_collider = a;
  const auto hit = qp.cast_ray(twins.bodies, twins.colliders, ray_x(0.0f), 100.0f, true, skip_a);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, b);
  // The left face of a box at x = 3 is at 2.5, and the ray starts at -10.
  EXPECT_EQ(hit->second.time_of_impact, 12.5f);

  // From inside a solid box the hit is at time 0 and nothing farther replaces it.
  Scene inside;
  const ColliderHandle around = inside.free_box(0, 0);
  // Its left face is at x = 0.1, just ahead of the ray's start. The hit at time 0 must still win.
  inside.free_box(0.6f, 0);
  qp.update(inside.colliders);
  const auto from_inside = qp.cast_ray(inside.bodies, inside.colliders, Ray{{0, 0}, {1, 0}}, 100.0f, true, {});
  ASSERT_TRUE(from_inside);
  EXPECT_EQ(from_inside->first, around);
  EXPECT_EQ(from_inside->second.time_of_impact, 0.0f);
}

TEST(QueryPipeline, DisabledStaleAndMissingCollidersAreNeverHit) {
  Scene s;
  QueryPipeline qp;
  qp.update(s.colliders);
  // A tree over no colliders still has two nodes, so the cast below walks a real tree and must
  // come back without a hit.
  EXPECT_EQ(qp.qbvh().nodes.size(), 2u);
  EXPECT_FALSE(first_hit(qp, s, ray_x(0.0f)));

  const ColliderHandle disabled = s.free_box(0, 0);
  const ColliderHandle behind = s.free_box(3, 0);
  s.colliders[disabled].enabled_state = ColliderEnabledState::Disabled;
  qp.update(s.colliders);
  // A disabled collider gets no leaf at all, so it is left out when the tree is built.
  EXPECT_EQ(qp.qbvh().leaf_slots[disabled.index.index].node.index, quillet2d::NO_INDEX);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), behind);

  // A tree older than the set: a removed collider is skipped, not a failure.
  s.colliders[disabled].enabled_state = ColliderEnabledState::Enabled;
  qp.update(s.colliders);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), disabled);
  // No update follows, so the tree still holds a leaf for the removed handle. The cast has to look
  // the collider up and pass over it.
  s.colliders.remove(disabled, s.islands, s.bodies, false);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), behind);
  // ... also when its slot holds a new collider of another generation.
  const ColliderHandle reused = s.free_box(0, 0);
  // The check below means something only if the slot really was reused. The leaf keeps the old
  // handle, and the new box is not in the tree yet, so it is not hit although it stands in the
  // same place.
  ASSERT_EQ(reused.index.index, disabled.index.index);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), behind);
}

TEST(QueryPipeline, RebuildsWithSweptBoxesFollowTheBodies) {
  Scene s;
  const RigidBodyHandle moving = s.body(RigidBodyType::Dynamic, Isometry::translation_of(0, 0));
  const ColliderHandle on_moving = s.attached_box(moving, 1, 0);
  const ColliderHandle loose = s.free_box(-5, 0);
  PhysicsBody& body = s.bodies[moving];
  // The next position and the velocity disagree on purpose of the checks: one leads 4 up, the
  // other only 1 up in half a second. Each rebuild can thus be told apart by its box.
  body.next_position = Isometry::translation_of(0, 4);
  body.mean_step_velocity.linvel = {0.0f, 2.0f};

  // Finds a leaf by its handle. If there is none, it records a failure and returns an invalid box,
  // so the comparison that follows fails as well.
  auto leaf_box = [&](const QueryPipeline& qp, ColliderHandle h) {
    for (const auto& [datum, box] : qp.qbvh().collect_leaf_boxes()) {
      if (datum == h) return box;
    }
    ADD_FAILURE() << "no leaf for " << h;
    return Aabb::new_invalid();
  };
  // Builds the expected tree from boxes worked out by hand, with the same growth of 0.01 that a
  // new pipeline uses. Comparing with a built tree avoids repeating the growth arithmetic here.
  // The leaves are listed in insertion order, which puts the moving box in lane 0 and the loose
  // one in lane 1.
  auto expect_tree_over = [&](const QueryPipeline& qp, const Aabb& moving_box) {
    std::vector<std::pair<ColliderHandle, Aabb>> leaves{{on_moving, moving_box},
                                                        {loose, Aabb::new_box({-5.5f, -0.5f}, {-4.5f, 0.5f})}};
    quillet2d::Qbvh<ColliderHandle> expected;
    expected.rebuild_from(leaves, 0.01f);
    EXPECT_EQ(qp.qbvh().root_box, expected.root_box);
    EXPECT_EQ(leaf_box(qp, on_moving), expected.nodes[1].lane_boxes.extract(0));
    EXPECT_EQ(leaf_box(qp, loose), expected.nodes[1].lane_boxes.extract(1));
  };

  QueryPipeline qp;
  qp.update(s.colliders);
  expect_tree_over(qp, Aabb::new_box({0.5f, -0.5f}, {1.5f, 0.5f}));
  // The box covers the start and the end of the move: from y = -0.5 at the current pose up to 4 +
  // 0.5 at the next one. The loose box has no body and stays as it is.
  qp.update_with_next_positions(s.bodies, s.colliders);
  expect_tree_over(qp, Aabb::new_box({0.5f, -0.5f}, {1.5f, 4.5f}));
  // No force: the mean velocity alone carries the body 2 · 0.5 up.
  qp.update_with_predicted_motion(s.bodies, s.colliders, 0.5f);
  // The next position of 4 set above plays no part here; the top is 0.5 + 1.
  expect_tree_over(qp, Aabb::new_box({0.5f, -0.5f}, {1.5f, 1.5f}));
}

TEST(QueryPipelineDeathTest, RebuildWithAStaleParentStops) {
  Scene s;
  const RigidBodyHandle moving = s.body(RigidBodyType::Dynamic);
  const ColliderHandle c = s.attached_box(moving, 0, 0);
  s.colliders[c].parent->handle = RigidBodyHandle{Index{9, 0}};
  QueryPipeline qp;
  // A death test runs its statement in a child process, so qp in this process is still unbuilt
  // afterwards.
  EXPECT_DEATH(qp.update_with_next_positions(s.bodies, s.colliders), "No element at index");
  EXPECT_DEATH(qp.update_with_predicted_motion(s.bodies, s.colliders, 0.01f), "No element at index");
  // The plain rebuild does not look at bodies.
  qp.update(s.colliders);
  // The cast also copes with the stale parent: an empty filter has no rule that needs the body.
  EXPECT_EQ(first_hit(qp, s, Ray{{-5, 0}, {1, 0}}), c);
}

TEST(PredictedPose, ForcesActOverTheStepBeforeTheMove) {
  PhysicsBody body = RigidBodyBuilder::dynamic().build();
  body.position = Isometry::translation_of(1.0f, 0.0f);
  // The centre of mass is off the body's origin, at (1, 1) in the world, so turning about the
  // wrong point would show in the pose.
  body.local_mass_properties.local_com = {0.0f, 1.0f};
  body.mean_step_velocity = BodyVelocity{{1.0f, 0.0f}, 0.0f};
  body.force = {2.0f, -4.0f};
  body.effective_inv_mass = {0.5f, 0.25f};
  body.torque = 4.0f;
  body.world_inv_inertia_sqrt = 0.5f;
  const float dt = 0.5f;

  const BodyVelocity v = tavorn2d::dynamics::ccd::predicted_velocity(body, dt);
  // Force times inverse mass gives (1, -1) per second, and half a second of it adds (0.5, -0.5) to
  // the mean velocity (1, 0). These values are exact in binary, so plain equality works.
  EXPECT_EQ(v.linvel, (Vector2{1.5f, -0.5f}));
  EXPECT_EQ(v.angvel, 0.5f);  // torque · (1/√I)² · dt

  // The centre of mass moves by v·dt while the body turns by angvel·dt about it.
  const Isometry pose = tavorn2d::dynamics::ccd::predicted_pose(body, dt);
  EXPECT_EQ(pose, v.integrate(dt, body.position, body.local_mass_properties.local_com));
  // Maps the local centre of mass through the new pose. From (1, 1) it moves by (1.5, -0.5) · 0.5
  // to (1.75, 0.75), and the rotation must not shift it.
  const quillet2d::Point2 com = pose.transform_point({0.0f, 1.0f});
  EXPECT_NEAR(com.x, 1.75f, 1e-6f);
  EXPECT_NEAR(com.y, 0.75f, 1e-6f);
  EXPECT_NEAR(pose.rotation.angle(), 0.25f, 1e-6f);

  // Without force or torque the prediction is the plain move.
  PhysicsBody still = body;
  // Only the force and torque are cleared; the inverse mass and inertia stay, so they must have no
  // effect on their own.
  still.force = {0.0f, 0.0f};
  still.torque = 0.0f;
  EXPECT_EQ(tavorn2d::dynamics::ccd::predicted_pose(still, dt),
            still.mean_step_velocity.integrate(dt, still.position, still.local_mass_properties.local_com));
}

// A deterministic generator so that the scene is the same with every standard library.
struct Lcg {
  uint32_t state;
  uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined and part of the generator.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after a short period, and callers take small
    // remainders, so the lowest 8 bits are dropped.
    return state >> 8;
  }
  // Uses 16 bits, so the fraction goes from 0 to 65535/65536 and the result stops one step short
  // of hi.
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 65536u) / 65536.0f; }
};

// Drives one pipeline through random edits with update_changed and compares its ray casts with
// those of a pipeline rebuilt from nothing.
TEST(QueryPipeline, IncrementalUpdateAnswersLikeAFullRebuild) {
  Scene s;
  Lcg rng{3};
  const RigidBodyHandle fixed = s.body(RigidBodyType::Fixed);
  auto add = [&] {
    const float x = rng.uniform(-40.0f, 40.0f);
    const float y = rng.uniform(-40.0f, 40.0f);
    // About one collider in four hangs on the fixed body. These are never moved below, only
    // removed, switched or marked.
    if (rng.next() % 4u == 0) return s.attached_box(fixed, x, y);
    ColliderBuilder b = rng.next() % 2u == 0 ? ColliderBuilder::ball(rng.uniform(0.2f, 1.5f)).value()
                                             : ColliderBuilder::cuboid(rng.uniform(0.2f, 2.0f), rng.uniform(0.2f, 2.0f)).value();
    b.position = Isometry::new_pose({x, y}, rng.uniform(-3.0f, 3.0f));
    return s.colliders.insert(b.build());
  };
  std::vector<ColliderHandle> live;
  for (int k = 0; k < 300; ++k) live.push_back(add());

  QueryPipeline incremental;
  incremental.update(s.colliders);
  // The full build already covers the first 300 colliders, so their marks must not reach the first
  // incremental update.
  s.colliders.modified_colliders().clear();

  auto compare = [&](int round) {
    QueryPipeline rebuilt;
    rebuilt.update(s.colliders);
    // Seeded by the round, so each comparison has its own rays and the main generator's sequence
    // is not disturbed.
    Lcg rays{static_cast<uint32_t>(round) + 100};
    for (int k = 0; k < 200; ++k) {
      const Ray ray{{rays.uniform(-60.0f, 60.0f), rays.uniform(-60.0f, 60.0f)},
                    {rays.uniform(-1.0f, 1.0f), rays.uniform(-1.0f, 1.0f)}};
      // Solid and hollow casts alternate. They differ for rays that start inside a shape.
      const bool solid = k % 2 == 0;
      const auto a = incremental.cast_ray(s.bodies, s.colliders, ray, 200.0f, solid, {});
      const auto b = rebuilt.cast_ray(s.bodies, s.colliders, ray, 200.0f, solid, {});
      ASSERT_EQ(a.has_value(), b.has_value()) << "round " << round << " ray " << k;
      // Both missed, which counts as agreement.
      if (!a) continue;
      EXPECT_EQ(a->second.time_of_impact, b->second.time_of_impact) << "round " << round << " ray " << k;
      // Overlapping colliders can tie; then both must really be hit at that time.
      if (a->first != b->first) {
        const Collider& other = s.colliders[a->first];
        // Asks the shape directly, without a tree, whether the incremental answer is hit at the
        // same time as the rebuilt one.
        const auto again = other.shape->ray_intersection_at(other.position, ray, 200.0f, solid);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->time_of_impact, b->second.time_of_impact);
      }
    }
  };

  for (int round = 0; round < 8; ++round) {
    for (int k = 0; k < 30; ++k) {
      const std::size_t pick = rng.next() % live.size();
      // Copied by value, because the removal case overwrites live[pick].
      const ColliderHandle h = live[pick];
      switch (rng.next() % 5u) {
        case 0:
        case 1:
          // A collider with a parent is left alone, so such a pick does nothing.
          if (!s.colliders[h].parent) {
            s.colliders[h].position = Isometry::new_pose({rng.uniform(-40.0f, 40.0f), rng.uniform(-40.0f, 40.0f)},
                                                         rng.uniform(-3.0f, 3.0f));
            // The pose was written directly, so the collider has to be listed by hand or the
            // update would not learn of it. The same collider can be picked again in a round, so
            // the list may name it twice.
            s.colliders.modified_colliders().push_back(h);
          }
          break;
        case 2:
          s.colliders.remove(h, s.islands, s.bodies, false);
          // The replacement takes over the entry, so live stays at 300 handles that all exist in
          // the set. It may reuse the slot just freed, under another generation.
          live[pick] = add();
          break;
        case 3: {
          Collider& c = s.colliders[h];
          // A disabled collider stays in live, so a later pick can enable it again. The update
          // therefore has to both drop and re-add leaves.
          c.enabled_state =
              c.is_enabled() ? ColliderEnabledState::Disabled : ColliderEnabledState::Enabled;
          s.colliders.modified_colliders().push_back(h);
          break;
        }
        default:  // marked without a change
          s.colliders.modified_colliders().push_back(h);
          break;
      }
    }
    // Every other round the marks pile up and are refitted together with the next round's.
    const bool refit = round % 2 == 1;
    // Without a refit the tree may lag behind the colliders, so answers are compared only after
    // the odd rounds, when the marks of two rounds have been worked in.
    incremental.update_changed(s.colliders, s.colliders.modified_colliders(), s.colliders.removed_colliders(), refit);
    // The test empties both lists itself, so that the next round passes only new changes.
    s.colliders.modified_colliders().clear();
    s.colliders.removed_colliders().clear();
    if (refit) {
      // An ASSERT inside the lambda only leaves the lambda. This wrapper stops the whole test at
      // the first round that fails.
      ASSERT_NO_FATAL_FAILURE(compare(round));
    }
  }
}

TEST(QueryPipeline, CopyKeepsTheTreeAndSharesTheDispatcher) {
  Scene s;
  const ColliderHandle a = s.free_box(0, 0);
  QueryPipeline qp;
  EXPECT_EQ(qp.box_growth(), 0.01f);
  // The accessor hands out a reference; a returned copy of the pointer would already count as a
  // second owner.
  EXPECT_EQ(qp.query_dispatcher().use_count(), 1);
  qp.update(s.colliders);
  QueryPipeline copy = qp;
  EXPECT_EQ(copy.query_dispatcher(), qp.query_dispatcher());
  EXPECT_EQ(qp.query_dispatcher().use_count(), 2);
  EXPECT_EQ(first_hit(copy, s, ray_x(0.0f)), a);
  // The copy is a value: rebuilding the original leaves it as it was.
  const ColliderHandle b = s.free_box(-3, 0);
  qp.update(s.colliders);
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f)), b);
  // The collider set now holds b as well, but the copy finds only what its own tree lists.
  EXPECT_EQ(first_hit(copy, s, ray_x(0.0f)), a);
}

TEST(QueryPipeline, APredicateMayCastRaysItself) {
  Scene s;
  const ColliderHandle near = s.free_box(0, 0);
  const ColliderHandle far = s.free_box(4, 0);
  QueryPipeline qp;
  qp.update(s.colliders);
  // Only colliders that can see the origin from above are accepted; the inner cast must not upset
  // the outer one's walk.
  const ColliderPredicate visible = [&](ColliderHandle h, const Collider& c) {
    // Falls from y = 10 at the collider's own x, so it meets that box from above.
    const Ray down{{c.position.translation.x, 10.0f}, {0.0f, -1.0f}};
    // The inner cast has no filter, so the predicate does not call itself again. Both boxes are
    // found by their own vertical ray, and near is turned down by the second condition, which
    // forces the outer walk to go on after an inner cast.
    return first_hit(qp, s, down) == h && h != near;
  };
  SceneQueryFilter filter;
  filter.predicate = &visible;
  // Far can only be returned if the outer cast kept its place through the nested ones.
  EXPECT_EQ(first_hit(qp, s, ray_x(0.0f), filter), far);
}

}  // namespace
