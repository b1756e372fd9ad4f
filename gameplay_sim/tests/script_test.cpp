// Tests of the script model: construction, step access and every edit with the tick it returns.
#include "gameplay_sim/script.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/tests/script_fixtures.hpp"

namespace gameplay_sim {
namespace {

using namespace testing;

// Exercises the script model, a run of steps that each hold a pair of engine states for a number
// of ticks and whose starts are running sums of the durations. Construction and lookup are tested
// first, then tick arithmetic near the top of the 32-bit range. The edits run from one table: each
// row builds a script, applies an edit, and checks both the resulting script and the tick the edit
// returns. Bad indexes are tested last, since some accessors return nothing for them and others
// stop the program.
TEST(Script, DefaultIsOneOffStepOfTenTicks) {
  const Script script;
  ASSERT_EQ(script.step_count(), 1u);
  EXPECT_EQ(script.steps()[0], (Step{0, 10, kOff}));
  EXPECT_EQ(Script::from_items({}), script);
}

// Each start is the previous start plus the previous duration: 0, 0 + 25 = 25, 25 + 10 = 35.
TEST(Script, FromItemsSetsStartsAsRunningSums) {
  const Script script = make({{kA, 25}, {kB, 10}, {kAB, 40}});
  ASSERT_EQ(script.step_count(), 3u);
  EXPECT_EQ(script.steps()[0], (Step{0, 25, kA}));
  EXPECT_EQ(script.steps()[1], (Step{25, 10, kB}));
  EXPECT_EQ(script.steps()[2], (Step{35, 40, kAB}));
  EXPECT_EQ(script.step_start(2), 35u);
}

TEST(Script, StepGivesNothingPastTheLastStep) {
  const Script script = make({{kA, 25}, {kB, 10}});
  EXPECT_EQ(script.step(1), (Step{25, 10, kB}));
  EXPECT_EQ(script.step(2), std::nullopt);
  // The largest index guards against a bounds check that adds one and wraps to zero.
  EXPECT_EQ(script.step(std::numeric_limits<std::size_t>::max()), std::nullopt);
}

TEST(Script, StepInForceAtEveryKindOfTick) {
  const Script script = make({{kA, 20}, {kB, 10}, {kAB, 15}});
  // The steps cover ticks 0-19, 20-29 and 30-44, so the rows probe both sides of each boundary.
  const struct {
    std::uint32_t tick;
    std::optional<Step> step;
  } cases[] = {
      {0, Step{0, 20, kA}},       {19, Step{0, 20, kA}},  {20, Step{20, 10, kB}},  // at a step's end the next one is in force
      {29, Step{20, 10, kB}},     {30, Step{30, 15, kAB}}, {44, Step{30, 15, kAB}},
      {45, std::nullopt},  // every step has ended
      {kMaxTick, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script.step_in_force(c.tick), c.step) << "tick " << c.tick;
  }
  EXPECT_EQ(Script().step_in_force(9), (Step{0, 10, kOff}));
  EXPECT_EQ(Script().step_in_force(10), std::nullopt);
}

TEST(Script, TicksSaturateInsteadOfWrapping) {
  // The second step would end at kMaxTick + 85, which wraps to 84 in 32 bits. The end must stay at
  // kMaxTick instead.
  Script script = make({{kA, kMaxTick - 15}, {kB, 100}});
  EXPECT_EQ(script.steps()[1].start, kMaxTick - 15);
  EXPECT_EQ(script.steps()[1].end(), kMaxTick);
  // There are two steps, so truncating to five removes nothing and returns the saturated end.
  EXPECT_EQ(script.truncate(5), kMaxTick);

  // The last two steps differ in keys, so a step is appended. Its start is the saturated end,
  // which is also the tick returned.
  EXPECT_EQ(script.add_step(), kMaxTick);
  EXPECT_EQ(script.steps()[2], (Step{kMaxTick, 10, kOff}));

  // Shrinking the first step moves the later ones back from the saturated end.
  EXPECT_EQ(script.change_step_wait(0, -10), 99999u);
  // The old duration less 10 is still far above the longest allowed wait, so it is clamped to
  // 99999.
  EXPECT_EQ(script.steps()[0].duration, 99999u);
  EXPECT_EQ(script.steps()[1].start, 99999u);
  // 99999 + 100. Starts have to be rebuilt from durations, because shifting a start that had
  // saturated would keep its lost ticks lost.
  EXPECT_EQ(script.steps()[2].start, 100099u);
}

// One row of the edit table. An empty "before" or "after" list stands for the default script, as
// from_items gives it.
struct EditCase {
  const char* name;
  std::vector<ScriptItem> before;
  // Applies the edit in place and passes on the tick that the script method returned.
  std::function<std::uint32_t(Script&)> edit;
  std::vector<ScriptItem> after;
  // Ticks before this one are unaffected by the edit, so state worked out for them can be kept.
  std::uint32_t tick;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class ScriptEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ScriptEdit, ChangesTheScriptAndReturnsTheTickToRecomputeFrom) {
  const EditCase& c = GetParam();
  Script script = make(c.before);
  EXPECT_EQ(c.edit(script), c.tick);
  // The expected script is built from plain items, so the rows need not spell out start ticks.
  EXPECT_EQ(script, make(c.after)) << "got " << script.to_step_string();
}

const auto add_step = [](Script& s) { return s.add_step(); };
const auto pop_step = [](Script& s) { return s.pop_step(); };
// The argument is captured by value because the returned callable outlives this call.
const auto truncate_to = [](std::size_t n) { return [n](Script& s) { return s.truncate(n); }; };
const auto change_wait = [](std::int32_t d) { return [d](Script& s) { return s.change_wait(d); }; };
const auto change_step_wait = [](std::size_t i, std::int32_t d) {
  return [i, d](Script& s) { return s.change_step_wait(i, d); };
};
const auto toggle = [](std::size_t k) { return [k](Script& s) { return s.toggle(k); }; };
// Applies the edit two times and reports the second tick alone, so a row shows what a repeat does.
const auto twice = [](std::function<std::uint32_t(Script&)> f) {
  return [f](Script& s) {
    f(s);
    return f(s);
  };
};

// The extremes catch arithmetic done in 32 signed bits: 20 + kMaxDelta overflows there, and
// kMinDelta has no positive counterpart.
constexpr std::int32_t kMinDelta = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxDelta = std::numeric_limits<std::int32_t>::max();

// Wait edits return the smaller of the old and new end of the changed step: 20 to 25 gives 20,
// while a last step shortened from 40 to 35 gives 35. add_step returns the start of the last step,
// whether or not it appended; it declines when the last two steps have equal keys, whatever their
// durations. pop_step also returns the start of the step left last, but truncate returns that
// step's end. toggle flips one engine of the last step and returns its start. Durations are
// clamped to 10..99999, even one that began outside that range.
INSTANTIATE_TEST_SUITE_P(
    Edits, ScriptEdit,
    ::testing::Values(
        EditCase{"AddStepToDefault", {}, add_step, {{kOff, 10}, {kOff, 10}}, 10},
        EditCase{"AddStepTwiceOnDefaultAddsOnce", {}, twice(add_step), {{kOff, 10}, {kOff, 10}}, 10},
        EditCase{"AddStepAfterEqualPairDoesNothing", {{kA, 20}, {kA, 10}}, add_step, {{kA, 20}, {kA, 10}}, 20},
        EditCase{"AddStepAfterDifferentPair", {{kA, 20}, {kOff, 10}}, add_step, {{kA, 20}, {kOff, 10}, {kOff, 10}}, 30},
        EditCase{"AddStepToSingleStepAlwaysAppends", {{kA, 20}}, add_step, {{kA, 20}, {kOff, 10}}, 20},
        EditCase{"PopStepKeepsTheOnlyStep", {{kA, 20}}, pop_step, {{kA, 20}}, 0},
        EditCase{"PopStepOfTwo", {{kA, 20}, {kB, 10}}, pop_step, {{kA, 20}}, 0},
        EditCase{"PopStepOfThree", {{kA, 20}, {kB, 10}, {kAB, 15}}, pop_step, {{kA, 20}, {kB, 10}}, 20},
        EditCase{"TruncateToZeroKeepsOne", {{kA, 20}, {kB, 10}}, truncate_to(0), {{kA, 20}}, 20},
        EditCase{"TruncateToOne", {{kA, 20}, {kB, 10}}, truncate_to(1), {{kA, 20}}, 20},
        EditCase{"TruncateToStepCountDoesNothing", {{kA, 20}, {kB, 10}}, truncate_to(2), {{kA, 20}, {kB, 10}}, 30},
        EditCase{"TruncatePastStepCountDoesNothing", {{kA, 20}, {kB, 10}}, truncate_to(5), {{kA, 20}, {kB, 10}}, 30},
        EditCase{"ChangeWaitClampsAtTen", {{kA, 20}, {kOff, 25}}, change_wait(-1000), {{kA, 20}, {kOff, 10}}, 30},
        EditCase{"ChangeWaitLongerReturnsOldEnd", {{kA, 20}}, change_wait(5), {{kA, 25}}, 20},
        EditCase{"ChangeWaitShorterReturnsNewEnd", {{kA, 20}, {kB, 20}}, change_wait(-5), {{kA, 20}, {kB, 15}}, 35},
        EditCase{"ChangeWaitToExactlyTen", {{kA, 20}}, change_wait(-10), {{kA, 10}}, 10},
        EditCase{"ChangeWaitByZero", {{kA, 20}}, change_wait(0), {{kA, 20}}, 20},
        EditCase{"ChangeWaitSaturatesAtMaxDuration", {{kA, 99990}}, change_wait(100), {{kA, 99999}}, 99990},
        EditCase{"ChangeWaitHugeDeltaSaturates", {{kA, 20}}, change_wait(kMaxDelta), {{kA, 99999}}, 20},
        EditCase{"ChangeWaitMostNegativeDelta", {{kA, 99999}}, change_wait(kMinDelta), {{kA, 10}}, 10},
        EditCase{"ChangeWaitBringsOverlongStepIntoRange", {{kA, 200000}}, change_wait(1), {{kA, 99999}}, 99999},
        EditCase{"ChangeStepWaitMovesLaterSteps", {{kA, 20}, {kB, 10}}, change_step_wait(0, 15), {{kA, 35}, {kB, 10}}, 20},
        EditCase{"ChangeStepWaitClampsAtTen",
                 {{kA, 20}, {kB, 30}, {kAB, 30}},
                 change_step_wait(1, -100),
                 {{kA, 20}, {kB, 10}, {kAB, 30}},
                 30},
        EditCase{"ChangeStepWaitMiddleStep",
                 {{kA, 20}, {kB, 30}, {kAB, 30}},
                 change_step_wait(1, -12),
                 {{kA, 20}, {kB, 18}, {kAB, 30}},
                 38},
        EditCase{"ChangeStepWaitOfLastStep", {{kA, 20}, {kB, 10}}, change_step_wait(1, 7), {{kA, 20}, {kB, 17}}, 30},
        EditCase{"ToggleEngineB", {{kA, 20}, {kOff, 10}}, toggle(1), {{kA, 20}, {kB, 10}}, 20},
        EditCase{"ToggleEngineA", {}, toggle(0), {{kA, 10}}, 0},
        EditCase{"ToggleTwiceRestores", {{kA, 20}, {kOff, 10}}, twice(toggle(1)), {{kA, 20}, {kOff, 10}}, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, ChangeStepWaitRecomputesEveryLaterStart) {
  Script script = make({{kA, 20}, {kB, 10}, {kAB, 30}, {kOff, 10}});
  // The step at 20 grows from 10 to 35 ticks, so its end moves from 30 to 55. The states agree up
  // to tick 30, the value returned.
  EXPECT_EQ(script.change_step_wait(1, 25), 30u);
  EXPECT_EQ(script.step_start(2), 55u);
  EXPECT_EQ(script.step_start(3), 85u);
  // Later durations are kept: 55 + 30 = 85, then 85 + 10 = 95.
  EXPECT_EQ(script.steps().back().end(), 95u);
}

using ScriptDeathTest = ::testing::Test;

// With two steps and two engines, index 2 is the first bad one in each call. Unlike step(), these
// methods have no empty result to return.
TEST(ScriptDeathTest, BadIndexesStopTheProgram) {
  Script script = make({{kA, 20}, {kB, 10}});
  EXPECT_DEATH(script.step_start(2), "script step index out of range");
  EXPECT_DEATH(script.change_step_wait(2, 5), "script step index out of range");
  EXPECT_DEATH(script.toggle(2), "script engine index out of range");
}

}  // namespace
}  // namespace gameplay_sim
