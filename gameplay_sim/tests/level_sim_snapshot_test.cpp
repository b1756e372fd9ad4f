// Tests of snapshots: a run that keeps rewinding repeats a straight run bit for bit over a long
// contact-rich flight, and a restore brings back crystals, the rocket and the tick.
#include <array>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/tests/level_sim_fixtures.hpp"

namespace level_sim_test {
namespace {

constexpr uint32_t kTicks = 2000;

// What one tick leaves behind that a repeat must match exactly.
struct TickRecord {
  StepResult result;
  std::optional<tavorn2d::dynamics::BodyVelocity> velocity;
  uint32_t crystals_left = 0;
  std::array<std::optional<SideContact>, kSideCount> contacts{};

  bool operator==(const TickRecord& o) const {
    return result.keys == o.result.keys && result.events == o.result.events && result.finish == o.result.finish &&
           result.crash == o.result.crash && result.rocket_pose == o.result.rocket_pose && velocity == o.velocity &&
           crystals_left == o.crystals_left && contacts == o.contacts;
  }
};

TickRecord record(const LevelSim& sim, StepResult r) {
  TickRecord t{std::move(r), std::nullopt, sim.crystals_left, sim.rocket.contacts};
  if (sim.is_rocket_alive()) t.velocity = rocket_body(sim).velocity;
  return t;
}

std::vector<TickRecord> straight_run(const Level& level, const Script& script) {
  LevelSim sim = LevelSim::new_sim(level).value();
  std::vector<TickRecord> out;
  while (sim.tick < kTicks) {
    StepResult r = sim.step(script);
    out.push_back(record(sim, std::move(r)));
  }
  return out;
}

TEST(LevelSimSnapshot, ARunThatKeepsRewindingRepeatsAStraightRunBitForBit) {
  const Level level = walking_level();
  const Script script = walking_script();
  const std::vector<TickRecord> straight = straight_run(level, script);

  // The flight is what the test needs: many leg touches, a crystal, no crash.
  std::size_t touches = 0, crystals = 0;
  for (const TickRecord& t : straight) {
    touches += side_touches(t.result).size();
    crystals += collected(t.result).size();
    ASSERT_FALSE(t.result.crash.has_value());
  }
  EXPECT_GT(touches, 500u);
  EXPECT_EQ(crystals, 1u);

  // Every 97 ticks: save, fly 50 ticks ahead under another script, and come back. Every 31 ticks:
  // save and come back at once.
  LevelSim sim = LevelSim::new_sim(level).value();
  const Script detour = script_of("vx30xv20vv99999");
  std::vector<TickRecord> rewound;
  while (sim.tick < kTicks) {
    if (sim.tick % 97 == 50) {
      Snapshot saved = sim.snapshot();
      for (int i = 0; i < 50; ++i) sim.step(detour);
      sim.restore(std::move(saved));
      // Between the restore and the next tick the side contacts are those the saved tick began with.
      const auto expected = sim.tick == 0 ? std::array<std::optional<SideContact>, kSideCount>{}
                                          : straight[sim.tick - 1].contacts;
      ASSERT_EQ(sim.rocket.contacts, expected) << "side contacts after the restore at tick " << sim.tick;
    } else if (sim.tick % 31 == 0) {
      sim.restore(sim.snapshot());
    }
    StepResult r = sim.step(script);
    rewound.push_back(record(sim, std::move(r)));
  }
  ASSERT_EQ(rewound.size(), straight.size());
  for (std::size_t i = 0; i < straight.size(); ++i) {
    ASSERT_TRUE(rewound[i] == straight[i]) << "first difference at tick " << i + 1;
  }
}

TEST(LevelSimSnapshot, RestoreBringsBackTheCrystalUnderItsOldHandle) {
  LevelSim sim =
      LevelSim::new_sim(level_of(pose_at(0, 0.95f), {box(0, 0, 3, 0.5f), crystal(0, 2.2f), exit_at(5, 5)})).value();
  const Script up = script_of("vv99999");
  const Snapshot before = sim.snapshot();
  std::optional<uint32_t> taken_at;
  while (!taken_at && sim.tick < 200) {
    if (!collected(sim.step(up)).empty()) taken_at = sim.tick;
  }
  ASSERT_TRUE(taken_at.has_value());
  EXPECT_EQ(sim.crystals_left, 0u);
  EXPECT_FALSE(sim.world.colliders.contains(sim.crystals[0]));

  sim.restore(Snapshot(before));
  EXPECT_EQ(sim.tick, 0u);
  EXPECT_EQ(sim.crystals_left, 1u);
  EXPECT_TRUE(sim.world.colliders.contains(sim.crystals[0]));
  // The same flight takes the same crystal on the same tick.
  std::optional<uint32_t> again;
  while (!again && sim.tick < 200) {
    const StepResult r = sim.step(up);
    if (!collected(r).empty()) {
      again = sim.tick;
      EXPECT_EQ(collected(r), sim.crystals);
    }
  }
  EXPECT_EQ(again, taken_at);
}

TEST(LevelSimSnapshot, RestoreFromBeforeACrashBringsTheRocketBack) {
  LevelSim sim = LevelSim::new_sim(level_of(pose_at(0, 0), {box(0, 1.2f, 2, 0.2f)})).value();
  const Script up = script_of("vv99999");
  for (int i = 0; i < 20; ++i) sim.step(up);
  const Snapshot at20 = sim.snapshot();
  const Snapshot also_at20 = sim.snapshot();
  const quillet2d::Isometry pose20 = rocket_body(sim).position;
  while (sim.is_rocket_alive()) sim.step(up);
  const uint32_t crash_tick = sim.tick;

  sim.restore(Snapshot(at20));
  EXPECT_TRUE(sim.is_rocket_alive());
  EXPECT_EQ(sim.tick, 20u);
  EXPECT_EQ(rocket_body(sim).position, pose20);
  EXPECT_TRUE(sim.world.colliders.contains(sim.rocket.hull));

  // The second copy was not touched by the first restore or the run after it.
  while (sim.is_rocket_alive()) sim.step(up);
  EXPECT_EQ(sim.tick, crash_tick);
  sim.restore(Snapshot(also_at20));
  EXPECT_EQ(rocket_body(sim).position, pose20);
  while (sim.is_rocket_alive()) sim.step(up);
  EXPECT_EQ(sim.tick, crash_tick);
}

}  // namespace
}  // namespace level_sim_test
