// The reference runs: for the tutorial and every built-in level with a reference script under
// tools/leveltool/solutions/, the script finishes the built-in level at its recorded tick with every
// crystal collected, and so does the solution text cut at that tick.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/parser.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/testing/long_runs.hpp"

namespace {

using namespace gameplay_sim;

// Flies recorded scripts through LevelSim and compares the outcome with a recorded finish tick.
// For each level, read_file fetches the script and its tick, the parser turns the text into a
// Script, and run steps a fresh simulation until it finishes, crashes or hits a limit. The script
// is then cut at the finish tick, parsed again and flown again, which checks that writing it out
// and reading it back keeps the result.
const std::string kSolutions = std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/";

// Nothing returned means the file could not be opened; an empty file gives an empty string.
// Stripping line ends lets the tick text be compared exactly later.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Ending {
  std::optional<uint32_t> finish;
  std::optional<uint32_t> crash;
  uint32_t crystals_left = 0;
};

Ending run(const Level& level, const Script& script, uint32_t limit) {
  LevelSim sim = LevelSim::new_sim(level).value();
  Ending e;
  // If the limit ends the loop, both finish and crash stay empty.
  while (sim.tick < limit) {
    const StepResult r = sim.step(script);
    // Finish is looked at first, so a step reporting both counts as a finish.
    if (r.finish) {
      e.finish = r.finish->tick;
      break;
    }
    if (r.crash) {
      e.crash = sim.tick;
      break;
    }
  }
  e.crystals_left = sim.crystals_left;
  return e;
}

std::vector<Level> levels_in_order() {
  std::vector<Level> levels{krlevels::tutorial_level()};
  const krlevels::LevelSet set = krlevels::built_in_levels();
  for (const std::string& id : set.ids) levels.push_back(set.levels.at(id));
  return levels;
}

TEST(ReferenceRunsTest, EveryReferenceScriptFinishesAtItsTickWithEveryCrystal) {
  std::vector<std::string> missing;
  const std::vector<Level> levels = levels_in_order();
  for (size_t index = 0; index < levels.size(); ++index) {
    const Level& level = levels[index];
    SCOPED_TRACE(level.name);
    const std::optional<std::string> text = read_file(kSolutions + level.id + ".txt");
    const std::optional<std::string> tick_text = read_file(kSolutions + level.id + ".tick");
    if (!text) {
      EXPECT_FALSE(tick_text.has_value()) << "a finish tick without a script";
      missing.push_back(level.name);
      continue;
    }
    ASSERT_TRUE(tick_text.has_value()) << "a script without its finish tick";
    const uint32_t golden = static_cast<uint32_t>(std::stoul(*tick_text));
    // stoul stops at the first non-digit, so 120x would pass as 120; writing the number back
    // catches that, leading zeros and values cut to 32 bits.
    ASSERT_EQ(std::to_string(golden), *tick_text);
    // The file checks above also cover levels skipped here; only the flying is limited to the
    // chosen indexes, where 0 is the tutorial.
    if (!kr_testing::flies_long_run(index)) continue;

    const ScriptReadResult parsed = parse_norm_script(*text);
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << "does not read: " << std::get<ScriptReadError>(parsed).text;
    const Script& script = std::get<Script>(parsed);
    // The extra 1000 ticks let a late finish show its real tick in the failure message.
    const Ending e = run(level, script, golden + 1000);
    EXPECT_FALSE(e.crash.has_value()) << "crashes at tick " << e.crash.value_or(0);
    EXPECT_EQ(e.finish, golden);
    EXPECT_EQ(e.crystals_left, 0u);

    // What the game submits: the text cut at the finish tick, read back.
    const std::string cut = script.to_norm_string(golden);
    const ScriptReadResult cut_parsed = parse_norm_script(cut);
    ASSERT_TRUE(std::holds_alternative<Script>(cut_parsed)) << "the cut text does not read: " << cut;
    const Ending again = run(level, std::get<Script>(cut_parsed), golden + 1000);
    EXPECT_EQ(again.finish, golden);
    EXPECT_EQ(again.crystals_left, 0u);
  }
  EXPECT_TRUE(missing.empty()) << "levels without a reference script: " << ::testing::PrintToString(missing);
}

}  // namespace
