// Recorded results of two fixed runs: the tutorial under its reference script, and a long walk on
// the legs. Every build configuration must reproduce them bit for bit; a change to any number of
// the geometry, the dynamics or the level step shows up here.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/tests/level_sim_fixtures.hpp"
#include "krlevels/tutorial.hpp"

namespace level_sim_test {
namespace {

struct RunSummary {
  PoseHash poses;  // every tick's rocket pose while the rocket exists
  std::optional<uint32_t> first_crystal_tick;
  std::optional<Finish> finish;
  std::optional<uint32_t> crash_tick;
  uint32_t side_touches = 0;
};

RunSummary run(const Level& level, const Script& script, uint32_t limit) {
  LevelSim sim = LevelSim::new_sim(level).value();
  RunSummary out;
  while (sim.tick < limit && !out.finish && !out.crash_tick) {
    const StepResult r = sim.step(script);
    if (r.rocket_pose) out.poses.add(*r.rocket_pose);
    if (!collected(r).empty() && !out.first_crystal_tick) out.first_crystal_tick = sim.tick;
    out.side_touches += static_cast<uint32_t>(side_touches(r).size());
    out.finish = r.finish;
    if (r.crash) out.crash_tick = sim.tick;
  }
  return out;
}

TEST(LevelSimGolden, TutorialReferenceRun) {
  const RunSummary s = run(krlevels::tutorial_level(), tutorial_reference_script(), 5000);
  ASSERT_TRUE(s.finish.has_value()) << "crash tick " << s.crash_tick.value_or(0);
  EXPECT_EQ(s.finish->tick, 559u);
  EXPECT_EQ(s.finish->exit_position, (Vector2{2.929f, 3.071f}));
  EXPECT_EQ(s.first_crystal_tick, 228u);
  EXPECT_EQ(s.poses.value, 0xa02ea9df93abefd8ull) << std::hex << s.poses.value;
}

TEST(LevelSimGolden, WalkOnTheLegs) {
  const RunSummary s = run(walking_level(), walking_script(), 2000);
  EXPECT_FALSE(s.crash_tick.has_value());
  EXPECT_EQ(s.first_crystal_tick, 1796u);
  EXPECT_EQ(s.side_touches, 641u);
  EXPECT_EQ(s.poses.value, 0xbcae2c05cf9e534full) << std::hex << s.poses.value;
}

}  // namespace
}  // namespace level_sim_test
