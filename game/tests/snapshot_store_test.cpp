// The run's saved states: a far rewind, rebuilt from an older copy by re-stepping, puts back exactly
// the state a straight run had at that tick, side contacts included, whatever state it replaces.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "game/play/snapshot_store.hpp"
#include "game/tests/references.hpp"
#include "platform/testing/long_runs.hpp"

namespace {

using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using kestrava::resources::Snapshots;
using kestrava::test_support::Reference;
using kestrava::test_support::references;

// What a tick leaves that a restored run must repeat exactly.
struct TickRecord {
  gameplay_sim::StepResult result;
  std::optional<tavorn2d::dynamics::BodyVelocity> velocity;
  std::vector<std::optional<quillet2d::Isometry>> boxes;
  uint32_t crystals_left = 0;
  std::array<std::optional<gameplay_sim::SideContact>, gameplay_sim::kSideCount> contacts{};

  bool operator==(const TickRecord& o) const {
    return result.keys == o.result.keys && result.events == o.result.events && result.finish == o.result.finish &&
           result.crash == o.result.crash && result.rocket_pose == o.result.rocket_pose && velocity == o.velocity &&
           boxes == o.boxes && crystals_left == o.crystals_left && contacts == o.contacts;
  }
};

// The state between ticks: everything a saved state holds that the game reads before the next tick.
struct StateRecord {
  uint32_t tick = 0;
  uint32_t crystals_left = 0;
  std::array<std::optional<gameplay_sim::SideContact>, gameplay_sim::kSideCount> contacts{};
  std::vector<std::optional<quillet2d::Isometry>> poses;  // the rocket, then the boxes
  bool operator==(const StateRecord&) const = default;
};

std::vector<std::optional<quillet2d::Isometry>> box_poses(const LevelSim& sim) {
  std::vector<std::optional<quillet2d::Isometry>> out;
  for (const auto& h : sim.box_platforms) {
    const auto* b = sim.world.bodies.get(h);
    out.push_back(b ? std::optional(b->position) : std::nullopt);
  }
  return out;
}

StateRecord state_of(const LevelSim& sim) {
  StateRecord s{sim.tick, sim.crystals_left, sim.rocket.contacts, {}};
  const auto* rocket = sim.world.bodies.get(sim.rocket.body);
  s.poses.push_back(rocket ? std::optional(rocket->position) : std::nullopt);
  for (const auto& p : box_poses(sim)) s.poses.push_back(p);
  return s;
}

// The next `n` ticks under the script: the world's hidden parts (contacts in the narrow phase, the
// broad phase, islands, sleep timers) show in them.
std::vector<TickRecord> fly(LevelSim& sim, const Script& script, int n) {
  std::vector<TickRecord> out;
  for (int i = 0; i < n; ++i) {
    TickRecord r{sim.step(script), std::nullopt, {}, 0, {}};
    if (const auto* b = sim.world.bodies.get(sim.rocket.body)) r.velocity = b->velocity;
    r.boxes = box_poses(sim);
    r.crystals_left = sim.crystals_left;
    r.contacts = sim.rocket.contacts;
    out.push_back(std::move(r));
  }
  return out;
}

class FarRewind : public testing::TestWithParam<int> {};

TEST_P(FarRewind, RestoresEveryFieldOfTheStraightRunsState) {
  if (!kr_testing::flies_long_run(static_cast<std::size_t>(GetParam()))) {
    GTEST_SKIP() << "a sanitized build flies a sample of the levels";
  }
  const std::vector<Reference> all = references();
  ASSERT_LT(static_cast<size_t>(GetParam()), all.size());
  const Reference& ref = all[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(ref.id);
  const gameplay_sim::Level level = kestrava::test_support::level_of(ref);

  // Early (the legs on the pad), in flight and near the end; none on a saved copy's tick, so every
  // restore re-steps.
  const uint32_t end = ref.tick - 1;
  std::vector<uint32_t> targets{53, end / 3 + 5, 2 * end / 3 + 7, end - 40};
  for (uint32_t& t : targets) t += t % 16 == 0 ? 1 : 0;
  constexpr int kAfter = 24;

  // The straight run, with the state and the next ticks at each target (flown on a copy).
  std::vector<StateRecord> want_state;
  std::vector<std::vector<TickRecord>> want_next;
  {
    LevelSim sim = LevelSim::new_sim(level).value();
    for (uint32_t t : targets) {
      while (sim.tick < t) sim.step(ref.script);
      want_state.push_back(state_of(sim));
      LevelSim ahead = LevelSim::new_sim(level).value();
      ahead.restore(sim.snapshot());
      want_next.push_back(fly(ahead, ref.script, kAfter));
    }
  }

  // Few recent copies and a short spacing, as the game's store has after a long run.
  LevelSim sim = LevelSim::new_sim(level).value();
  Snapshots store(8, 16);
  while (sim.tick < end) {
    store.push(sim.snapshot(), ref.script);
    sim.step(ref.script);
  }
  ASSERT_EQ(store.size(), end);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "restore to tick " << targets[i]);
    // Restored over the state of the run's end, and over one the next restore left behind.
    store.restore_into(sim, targets[i]);
    EXPECT_EQ(state_of(sim), want_state[i]);
    EXPECT_TRUE(fly(sim, ref.script, kAfter) == want_next[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FarRewind, testing::Range(0, 14));

// A long run held in a store scaled down (a copy every 8 ticks for the first 300, then at most 12
// more): the copies held stay under the bound while the late spacing doubles, and every tick, early or
// late, before and after a rewind into the late ticks, still restores to the straight run's state.
TEST(SnapshotMemory, StaysBoundedAndEveryTickStillRestores) {
  const Reference ref = references().back();
  const gameplay_sim::Level level = kestrava::test_support::level_of(ref);
  constexpr std::size_t kDense = 4, kLate = 12;
  constexpr uint32_t kSpacing = 8, kEarly = 300;
  const std::size_t bound = kDense + kEarly / kSpacing + 1 + kLate;
  const uint32_t end = ref.tick - 1;

  std::vector<StateRecord> straight;
  LevelSim sim = LevelSim::new_sim(level).value();
  Snapshots store(kDense, kSpacing, kEarly, kLate);
  auto run_to = [&](uint32_t tick) {
    while (sim.tick < tick) {
      if (straight.size() == sim.tick) straight.push_back(state_of(sim));
      store.push(sim.snapshot(), ref.script);
      sim.step(ref.script);
      ASSERT_LE(store.stored_count(), bound) << "at tick " << sim.tick;
    }
  };
  auto expect_restores = [&] {
    for (uint32_t t = 3; t < store.size(); t += 41) {
      store.restore_into(sim, t);
      ASSERT_EQ(state_of(sim), straight[t]) << "restored tick " << t;
    }
  };
  run_to(end);
  EXPECT_GE(store.late_spacing(), (end - kEarly) / kLate);
  expect_restores();

  store.restore_into(sim, 1200);
  store.truncate(1200);
  run_to(end);
  expect_restores();
  // Back into the early ticks, the late copies start over at the early spacing.
  store.restore_into(sim, 250);
  store.truncate(250);
  run_to(kEarly + 60);
  EXPECT_EQ(store.late_spacing(), kSpacing);
  expect_restores();
}

}  // namespace
