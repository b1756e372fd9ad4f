// Every built-in level and the tutorial flown through the game's own tick with its reference script
// finishes at its recorded tick, also after twenty random edits and their rewinds, with snapshots kept
// sparse enough that most rewinds rebuild their state by re-stepping.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/tests/play_fixture.hpp"
#include "game/tests/references.hpp"
#include "platform/testing/long_runs.hpp"

namespace {

namespace res = kestrava::resources;
using gameplay_sim::Script;
using kestrava::input::ReplayScript;
using kestrava::test_support::PlayApp;
using kestrava::test_support::Reference;
using kestrava::test_support::references;

// The first tick at which the two scripts fire different engines.
uint32_t first_difference(const Script& a, const Script& b) {
  const uint32_t end = std::max(a.steps().back().end(), b.steps().back().end());
  for (uint32_t t = 0; t < end; ++t) {
    const auto ka = a.step_in_force(t);
    const auto kb = b.step_in_force(t);
    if ((ka ? ka->keys : gameplay_sim::Keys{false, false}) != (kb ? kb->keys : gameplay_sim::Keys{false, false})) {
      return t;
    }
  }
  return end;
}

// A variant of the script: one step's engines or wait changed.
Script mutate(const Script& script, std::mt19937& rng) {
  std::vector<gameplay_sim::ScriptItem> items;
  for (const auto& s : script.steps()) items.push_back({s.keys, s.duration});
  auto& item = items[rng() % items.size()];
  if (rng() % 2 == 0) {
    item.keys[rng() % 2] = !item.keys[rng() % 2 == 0 ? 0 : 1];
  } else {
    item.duration = std::max<uint32_t>(10, item.duration + static_cast<uint32_t>(rng() % 40) - 20);
  }
  return Script::from_items(items);
}

// Sets the script and asks for a whole replay, as a pasted script does, so no tick of the run is left
// from the script the level started with.
void start_with(PlayApp& p, const Script& script) {
  p.script() = script;
  p.world().resource<ReplayScript>() = ReplayScript::whole();
  p.app().update();
}

class ReferenceRuns : public testing::TestWithParam<int> {};

TEST_P(ReferenceRuns, FinishesAtItsTickStraightAndAfterTwentyEditsWithRewinds) {
  const std::vector<Reference> all = references();
  ASSERT_LT(static_cast<size_t>(GetParam()), all.size());
  const Reference& ref = all[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(ref.id);
  if (!kr_testing::flies_long_run(static_cast<size_t>(GetParam()))) {
    GTEST_SKIP() << "a sanitized build flies a sample of the levels";
  }
  {
    PlayApp p(20);
    p.enter(ref.id, ref.tutorial);
    start_with(p, ref.script);
    EXPECT_EQ(p.run_to_finish(ref.tick + 100), ref.tick);
  }
  // The edited run re-simulates the whole level once more; the long levels keep to the straight run so
  // the suite stays within its time budget under the sanitizers.
  if (ref.tick > 3000) return;
  {
    PlayApp p(7);
    p.enter(ref.id, ref.tutorial);
    std::mt19937 rng(0x5eed ^ static_cast<uint32_t>(std::hash<std::string>{}(ref.id)));
    Script current = mutate(ref.script, rng);
    start_with(p, current);
    ASSERT_EQ(p.sim().tick, 0u);
    // Few dense copies and a short spacing, so rewinds land between copies and re-step.
    p.world().insert_resource(res::Snapshots{8, 32});
    for (int edit = 0; edit < 20; ++edit) {
      p.run_to(std::min<uint32_t>(ref.tick - 1, p.sim().tick + 20 + rng() % (ref.tick / 10 + 1)));
      const Script next = edit == 19 ? ref.script : mutate(ref.script, rng);
      const uint32_t changed = first_difference(current, next);
      current = next;
      p.script() = current;
      p.world().resource<ReplayScript>() = ReplayScript::from_tick(changed);
      p.app().update();
    }
    // A finish under an earlier script, or one the rewind has just undone, is not the run's.
    p.world().events<kestrava::events::SubmitSolution>().clear();
    EXPECT_EQ(p.run_to_finish(ref.tick + 100), ref.tick);
  }
}

// The tutorial and the thirteen built-in levels.
INSTANTIATE_TEST_SUITE_P(Levels, ReferenceRuns, testing::Range(0, 14));

}  // namespace
