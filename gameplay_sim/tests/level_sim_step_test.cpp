// Tests of the tick step on small scenes: the step in force, crashes into boxes and traps, crystals,
// the finish, legs that push or pass through by their angle, the probes' hold on damping, the side
// contacts, and what stepping after the end of a run does.
#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/tests/level_sim_fixtures.hpp"

namespace level_sim_test {
namespace {

// After a finish or crash: the counter goes on, the keys still come from the script, nothing else.
void expect_only_the_tick_advances(LevelSim& sim, const Script& script, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    const uint32_t before = sim.tick;
    const StepResult r = sim.step(script);
    EXPECT_EQ(sim.tick, before + 1);
    const std::optional<Step> in_force = script.step_in_force(before);
    EXPECT_EQ(r.keys, (in_force ? in_force->keys : Keys{false, false}));
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(r.finish || r.crash || r.rocket_pose);
    EXPECT_FALSE(sim.is_rocket_alive());
    EXPECT_FALSE(sim.rocket.has_contact());
  }
}

TEST(LevelSimStep, TheStepInForceChangesAtAStepsEndAndNothingFiresAfterTheScript) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {})).value();
  const Script script = script_of("vx10xx10xv10");
  std::vector<Keys> keys;
  for (int i = 0; i < 32; ++i) keys.push_back(sim.step(script).keys);
  for (int t = 0; t < 32; ++t) {
    const Keys expected = t < 10 ? Keys{true, false} : (t >= 20 && t < 30) ? Keys{false, true} : Keys{false, false};
    EXPECT_EQ(keys[t], expected) << "tick " << t;
  }
  EXPECT_EQ(sim.tick, 32u);
}

TEST(LevelSimStep, HullDrivenIntoABoxCrashesOnItsTick) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {box(0, 1.2f, 2, 0.2f)})).value();
  const Script script = script_of("vv99999");
  std::optional<quillet2d::Isometry> last;
  StepResult r;
  while (sim.tick < 100) {
    r = sim.step(script);
    if (r.crash) break;
    ASSERT_TRUE(r.events.empty());
    last = r.rocket_pose;
  }
  ASSERT_TRUE(r.crash.has_value());
  EXPECT_EQ(sim.tick, 37u);
  EXPECT_EQ(r.keys, (Keys{true, true}));
  ASSERT_TRUE(r.rocket_pose.has_value());
  EXPECT_EQ(*r.crash, r.rocket_pose->translation);
  EXPECT_FALSE(r.finish.has_value());
  EXPECT_FALSE(sim.is_rocket_alive());
  for (uint32_t i = 0; i < 17; ++i) EXPECT_FALSE(sim.world.colliders.contains(collider_at(i)));
  expect_only_the_tick_advances(sim, script, 3);
  EXPECT_EQ(sim.deepest_contact(sim.rocket.probes[0]), std::nullopt);
}

TEST(LevelSimStep, TheHullOverATrapCrashesAtOnceWithTheTicksKeys) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {trap(0, 0.3f), exit_at(0, 0)})).value();
  const Script script = script_of("vx10");
  const StepResult r = sim.step(script);
  EXPECT_EQ(sim.tick, 1u);
  ASSERT_TRUE(r.crash.has_value());
  EXPECT_EQ(*r.crash, r.rocket_pose->translation);
  EXPECT_EQ(r.keys, (Keys{true, false}));
  EXPECT_FALSE(r.finish.has_value());  // no crystal left and the exit overlapped, but the crash comes first
  expect_only_the_tick_advances(sim, script, 2);
}

TEST(LevelSimStep, TwoCrystalsTakenInOneTick) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {crystal(0, 0.2f), crystal(0, -0.2f), exit_at(5, 5)})).value();
  const StepResult r = sim.step(Script());
  std::vector<ColliderHandle> taken = collected(r);
  EXPECT_EQ(taken.size(), 2u);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, sim.crystals);
  EXPECT_EQ(sim.crystals_left, 0u);
  for (ColliderHandle c : sim.crystals) EXPECT_FALSE(sim.world.colliders.contains(c));
  EXPECT_FALSE(r.finish || r.crash);
  EXPECT_TRUE(sim.is_rocket_alive());
  // Gone for good: the next ticks take nothing more.
  EXPECT_TRUE(sim.step(Script()).events.empty());
  EXPECT_EQ(sim.crystals_left, 0u);
}

TEST(LevelSimStep, TheLastCrystalAndTheExitInOneTickFinish) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {crystal(0, 0.3f), exit_at(0, 0.1f)})).value();
  const StepResult r = sim.step(Script());
  EXPECT_EQ(collected(r), sim.crystals);
  ASSERT_TRUE(r.finish.has_value());
  EXPECT_EQ(*r.finish, (Finish{{0.0f, 0.1f}, 1}));
  EXPECT_FALSE(r.crash.has_value());
  expect_only_the_tick_advances(sim, Script(), 2);
}

TEST(LevelSimStep, TheExitWaitsForTheLastCrystal) {
  // Without crystals the first overlap finishes; with one left the exit is passed through.
  LevelSim none = LevelSim::new_sim(level_of(pose_at(0, 0), {exit_at(0, 0)})).value();
  EXPECT_EQ(none.step(Script()).finish, (Finish{{0.0f, 0.0f}, 1}));

  // Two exits overlapped at once: one finish, at one of them.
  LevelSim two = LevelSim::new_sim(level_of(pose_at(0, 0), {exit_at(0, 0.1f), exit_at(0, -0.1f)})).value();
  const std::optional<Finish> f = two.step(Script()).finish;
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->exit_position == (Vector2{0.0f, 0.1f}) || f->exit_position == (Vector2{0.0f, -0.1f}));
  EXPECT_FALSE(two.step(Script()).finish.has_value());

  LevelSim one_left = LevelSim::new_sim(level_of(pose_at(0, 0), {exit_at(0, 0), crystal(5, 5)})).value();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(one_left.step(Script()).finish.has_value());
  EXPECT_TRUE(one_left.is_rocket_alive());
}

TEST(LevelSimStep, ACrystalAndATrapInOneTickCrashWithoutAFinish) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {crystal(0, 0.3f), trap(0, -0.3f), exit_at(0, 0)})).value();
  const StepResult r = sim.step(Script());
  EXPECT_TRUE(r.crash.has_value());
  EXPECT_FALSE(r.finish.has_value());
  // Whether the crystal went first depends on the pair order; the count follows what was taken.
  EXPECT_EQ(sim.crystals_left, 1u - static_cast<uint32_t>(collected(r).size()));
}

// The rocket dropped upright with its left legs onto a short ledge sloping at some angle: leg A0,
// pointing straight down, pushes while the ledge's normal lies within about 20 degrees of it and
// passes through beyond (the side ball then catches the rocket).
struct LedgeLanding {
  std::vector<ColliderHandle> touching_legs;
  bool leg_a0_in_contact = false;
};

LedgeLanding land_on_ledge(float degrees) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 1.0f), {box(-0.3f, 0.45f, 0.15f, 0.05f, degrees)})).value();
  LedgeLanding out;
  for (int i = 0; i < 30; ++i) {
    const StepResult r = sim.step(Script());
    EXPECT_FALSE(r.crash.has_value());
    for (const SimEvent::SideTouch& t : side_touches(r)) {
      EXPECT_EQ(t.side, 0u);
      EXPECT_EQ(t.other, collider_at(17));
      if (std::find(out.touching_legs.begin(), out.touching_legs.end(), t.leg) == out.touching_legs.end()) {
        out.touching_legs.push_back(t.leg);
      }
    }
    const auto* pair = sim.world.narrow_phase.contact_pair(sim.rocket.legs[0][0], collider_at(17));
    if (pair != nullptr && pair->has_active_contacts) out.leg_a0_in_contact = true;
  }
  return out;
}

TEST(LevelSimStep, ALegPushesOnlyWhenItMeetsTheSurfaceNearlyHeadOn) {
  const ColliderHandle leg_a0 = LevelSim::new_sim(level_of(pose_at(0, 0), {})).value().rocket.legs[0][0];

  const LedgeLanding kept = land_on_ledge(19.0f);
  EXPECT_EQ(kept.touching_legs, (std::vector<ColliderHandle>{leg_a0}));

  const LedgeLanding dropped = land_on_ledge(21.0f);
  EXPECT_TRUE(dropped.leg_a0_in_contact);
  EXPECT_EQ(dropped.touching_legs, (std::vector<ColliderHandle>{}));
}

TEST(LevelSimStep, OnAFlatFloorTheStraightDownLegsCarryTheRocket) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 1.0f), {box(0, 0, 3, 0.5f)})).value();
  std::vector<ColliderHandle> legs;
  for (int i = 0; i < 60; ++i) {
    const StepResult r = sim.step(Script());
    EXPECT_FALSE(r.crash.has_value());
    for (const SimEvent::SideTouch& t : side_touches(r)) {
      EXPECT_EQ(t.leg, sim.rocket.legs[t.side][0]);
      EXPECT_EQ(t.other, collider_at(17));
      legs.push_back(t.leg);
    }
  }
  EXPECT_NE(std::find(legs.begin(), legs.end(), sim.rocket.legs[0][0]), legs.end());
  EXPECT_NE(std::find(legs.begin(), legs.end(), sim.rocket.legs[1][0]), legs.end());
}

// The caller-side force of the rocket after a step: what the engines and the damping added.
struct UserForce {
  Vector2 force;
  float torque;
};
UserForce user_force(const LevelSim& sim) {
  const auto& b = rocket_body(sim);
  return {b.user_force, b.user_torque};
}

TEST(LevelSimStep, DampingPausesWhileAProbeTouchesAndTheEnginesAreOff) {
  const Script off;
  // Falling onto a floor: damping while in the air, none once a probe touches.
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 1.0f), {box(0, 0, 3, 0.5f)})).value();
  while (!probe_touches(sim, 0)) {
    const bool moving = rocket_body(sim).velocity.linvel != Vector2{};
    sim.step(off);
    ASSERT_LT(sim.tick, 100u);
    if (moving) {
      EXPECT_NE(user_force(sim).force, (Vector2{})) << "tick " << sim.tick;
    }
  }
  ASSERT_NE(rocket_body(sim).velocity.linvel, (Vector2{}));
  sim.step(off);
  EXPECT_EQ(user_force(sim).force, (Vector2{}));
  EXPECT_EQ(user_force(sim).torque, 0.0f);

  // With an engine firing the damping applies on the ground as well.
  ASSERT_NE(rocket_body(sim).velocity.linvel, (Vector2{}));
  const Script fire = script_of("vv99999");
  const float c = rocket_body(sim).position.rotation.re;
  const float s = rocket_body(sim).position.rotation.im;
  sim.step(fire);
  const Vector2 two_engines = Vector2{-2.8f * s, 2.8f * c} + Vector2{-2.8f * s, 2.8f * c};
  EXPECT_NE(user_force(sim).force, two_engines);

  // Only one side on the ground, either side: still no damping.
  for (float tilt : {22.5f, -22.5f}) {
    LevelSim tilted = LevelSim::new_sim(level_of(pose_at(0, 1.0f, tilt), {box(0, 0, 3, 0.5f)})).value();
    while (!probe_touches(tilted, 0) && !probe_touches(tilted, 1)) tilted.step(off);
    ASSERT_NE(probe_touches(tilted, 0), probe_touches(tilted, 1)) << tilt;
    tilted.step(off);
    EXPECT_EQ(user_force(tilted).force, (Vector2{})) << tilt;
    EXPECT_EQ(user_force(tilted).torque, 0.0f) << tilt;
  }
}

TEST(LevelSimStep, SideContactsFollowTheTouchingProbes) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 1.0f), {box(0, 0, 3, 0.5f)})).value();
  StepResult r;
  while (side_touches(r).empty()) {
    EXPECT_FALSE(sim.rocket.has_contact());
    r = sim.step(Script());
    ASSERT_LT(sim.tick, 100u);
  }
  ASSERT_TRUE(sim.rocket.contacts[0] && sim.rocket.contacts[1]);
  // The deepest point lies on the floor's top face, with the floor's upward normal.
  EXPECT_NEAR(sim.rocket.contacts[0]->point.y, 0.5f, 1e-3f);
  EXPECT_NEAR(sim.rocket.contacts[0]->point.x, -0.303883f, 1e-3f);
  EXPECT_EQ(sim.rocket.contacts[0]->normal, (Vector2{0.0f, 1.0f}));
  EXPECT_EQ(sim.rocket.contacts[0], sim.deepest_contact(sim.rocket.probes[0]));

  // Between a leg and what it touched: the point on the first argument, the normal of the second.
  const SimEvent::SideTouch touch = side_touches(r)[0];
  const std::optional<SideContact> on_leg = sim.contact_between(touch.leg, touch.other);
  const std::optional<SideContact> on_floor = sim.contact_between(touch.other, touch.leg);
  ASSERT_TRUE(on_leg && on_floor);
  EXPECT_EQ(on_leg->normal, (Vector2{0.0f, 1.0f}));  // the floor's own face normal
  EXPECT_NEAR(on_floor->normal.x, 0.0f, 1e-4f);        // the leg's, turned with the rocket
  EXPECT_NEAR(on_floor->normal.y, -1.0f, 1e-6f);
  EXPECT_NEAR(on_floor->point.y, 0.5f, 1e-5f);
  EXPECT_LT(on_leg->point.y, on_floor->point.y + 1e-5f);
  EXPECT_EQ(sim.contact_between(touch.leg, sim.rocket.hull), std::nullopt);  // same body: no pair
}

}  // namespace
}  // namespace level_sim_test
