// Tests of the headless runner: a run through to its outcome line and exit code, every kind of bad
// input refused with a message and its code, progress only on a terminal, and the README's account of
// the command line.
#include "tools/kestrava_sim/kestrava_sim.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/parser.hpp"
#include "gameplay_sim/script.hpp"
#include "krlevels/tutorial.hpp"

namespace kestrava_sim {
namespace {

// Drives the runner as a user would, with arguments as strings and both output streams caught in
// memory. run_with gives back the exit code and the two texts, which the tests compare with
// expected parts or with the texts of a second run. The fixture makes a new folder for each test's
// levels, scripts and traces, and removes it afterwards. Several tests compare whole reports, so
// they also depend on equal input giving equal output, down to the last printed decimal.
const std::string kTutorialId = "2WhtPhjVtV1qbvmxDwoCot";
// A short step-form example; the levels' reference scripts are in tools/leveltool/solutions/.
const std::string kExampleScript = std::string(KR_SOURCE_DIR) + "/tools/kestrava_sim/examples/tutorial.txt";

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run_with(std::vector<std::string> args, const ProgressOptions& progress = {}) {
  // The views point into the strings of args, which is taken by value and so lives until run has
  // returned.
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err;
  const int code = run(views, out, err, progress);
  return {code, out.str(), err.str()};
}

class TempFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before its path is handed out. Binary mode keeps "\r\n" as given, and a name used twice
    // replaces the earlier file.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  void SetUp() override {
    // A folder of this run's own: several builds' tests may run side by side on one machine.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrava_sim_test_XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's, so it needs a string it can change, and
    // dir_ may be set only after it has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using KestravaSim = TempFiles;

// Compares two routes to the same run: built-in id and step form against level file and normalized
// form. The reports must be equal as whole texts, which covers the level line, the finish tick and
// the final pose.
TEST_F(KestravaSim, TutorialExampleRunFinishesWithItsCrystal) {
  const Outcome byId = run_with({kTutorialId, kExampleScript});
  ASSERT_EQ(byId.code, kExitFinished) << byId.err;
  EXPECT_NE(byId.out.find("finished at tick "), std::string::npos) << byId.out;
  EXPECT_NE(byId.out.find("with 1 of 1 crystals collected"), std::string::npos) << byId.out;
  EXPECT_NE(byId.out.find("final pose: x "), std::string::npos) << byId.out;

  // The same level read from a file, and the script in its normalized form, give the same report.
  const std::string level = write("tutorial.json", std::string(krlevels::tutorial_text()));
  std::ifstream in(kExampleScript);
  std::string step_text;
  // getline leaves out the line break, which the script forms do not allow.
  std::getline(in, step_text);
  const auto script = gameplay_sim::Script::from_step_string(step_text);
  // The line break added here has to be dropped again by the runner before it parses the text.
  const std::string norm = write("norm.txt", std::get<gameplay_sim::Script>(script).to_norm_string(0xFFFFFFFFu) + "\n");
  const Outcome byFile = run_with({level, norm});
  ASSERT_EQ(byFile.code, kExitFinished) << byFile.err;
  EXPECT_EQ(byFile.out, byId.out);
}

TEST_F(KestravaSim, ReportsACrashAndARunStillGoingAtTheTickLimit) {
  // Engine A alone spins the rocket over onto its hull.
  const Outcome crash = run_with({kTutorialId, write("spin.txt", "vx40")});
  ASSERT_EQ(crash.code, kExitCrashed) << crash.err;
  // Position 0 means the report has to begin with the level line, directly followed by the crash.
  EXPECT_EQ(crash.out.find("level: Tutorial 1 (" + kTutorialId + ")\ncrashed at tick "), 0u) << crash.out;
  EXPECT_NE(crash.out.find("final pose: x "), std::string::npos) << crash.out;

  // The limit of 15 falls inside the first step of 20 ticks, so the run is stopped in the middle
  // of a step.
  const Outcome limited = run_with({"--max-ticks", "15", kTutorialId, write("hover.txt", "vv20xx10")});
  ASSERT_EQ(limited.code, kExitStillFlying) << limited.err;
  // The text spans the line break, so the pose must follow directly after the outcome.
  EXPECT_NE(limited.out.find("still flying at tick limit 15 with 0 of 1 crystals collected\nfinal pose: x "),
            std::string::npos)
      << limited.out;
}

// Trace lines as the level tool reads them: "tick x y angle", '#' lines skipped.
struct TraceLine {
  unsigned tick;
  double x, y, angle;
};

// Uses expectations that do not stop the test: a malformed line is reported and still added, so
// the number of lines stays true for the checks that follow.
std::vector<TraceLine> read_trace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    TraceLine t{};
    std::string rest;
    EXPECT_TRUE(words >> t.tick >> t.x >> t.y >> t.angle) << line;
    // A fifth word on a line is an error as well, so the format cannot grow unnoticed.
    EXPECT_FALSE(words >> rest) << line;
    lines.push_back(t);
  }
  return lines;
}

TEST_F(KestravaSim, TraceHasOnePoseForEveryTickFromTheStartToTheFinish) {
  const std::string trace_path = (dir_ / "trace.txt").string();
  const Outcome plain = run_with({kTutorialId, kExampleScript});
  const Outcome traced = run_with({"--trace", trace_path, kTutorialId, kExampleScript});
  ASSERT_EQ(traced.code, kExitFinished) << traced.err;
  // Writing a trace must leave the report unchanged.
  EXPECT_EQ(traced.out, plain.out);
  // run has closed the trace file before returning, so all its lines can be read here.
  std::ifstream in(trace_path);
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<TraceLine> lines = read_trace(text.str());

  const std::size_t at = plain.out.find("finished at tick ");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of "finished at tick "; stoul stops at the space after the number.
  const unsigned finish = static_cast<unsigned>(std::stoul(plain.out.substr(at + 17)));
  // One more line than ticks, for the pose at tick 0 before the first step: a finish at tick 200
  // would need 201 lines.
  ASSERT_EQ(lines.size(), finish + 1);
  for (unsigned i = 0; i <= finish; ++i) EXPECT_EQ(lines[i].tick, i);
  // The trace holds six decimals, so the tolerance is one unit of the last of them.
  EXPECT_NEAR(lines[0].x, -5.021, 1e-6);
  EXPECT_NEAR(lines[0].y, 2.03, 1e-6);
  EXPECT_EQ(lines[0].angle, 0.0);
  // The last pose is the one the report gives, the angle there in degrees.
  char last[160];
  // Printing the parsed values with six decimals again gives the digits of the trace line, which
  // must be the digits in the report.
  std::snprintf(last, sizeof last, "final pose: x %.6f y %.6f", lines.back().x, lines.back().y);
  EXPECT_NE(plain.out.find(last), std::string::npos) << plain.out << last;
  // A crash ends the trace at the crashing tick; the rocket turns, so the angles move off zero.
  const Outcome spin = run_with({"--trace", trace_path, kTutorialId, write("spin.txt", "vx40")});
  std::ifstream spun(trace_path);
  std::ostringstream spun_text;
  spun_text << spun.rdbuf();
  const std::vector<TraceLine> spin_lines = read_trace(spun_text.str());
  ASSERT_FALSE(spin_lines.empty());
  EXPECT_NE(spin.out.find("crashed at tick " + std::to_string(spin_lines.back().tick) + "\n"), std::string::npos)
      << spin.out;
  // In radians, so the rocket has to have turned by more than about 28.6 degrees.
  EXPECT_GT(std::abs(spin_lines.back().angle), 0.5);

  // To standard output, the trace stands alone and the report moves to standard error.
  const Outcome to_out = run_with({"--trace", "-", kTutorialId, kExampleScript});
  ASSERT_EQ(to_out.code, kExitFinished) << to_out.err;
  // Equal to the file as a whole, heading line included, so nothing of the report may slip into
  // standard output. The next check asks the same of the report on standard error.
  EXPECT_EQ(to_out.out, text.str());
  EXPECT_EQ(to_out.err, plain.out);
}

TEST_F(KestravaSim, VariantsRunAsTheScriptsTheyDescribe) {
  // The tutorial script lengthened in its second step and delayed by a wait, against the same scripts
  // written out in full.
  const std::string base = write("base.txt", "vx10vv10xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  const std::string longer = write("longer.txt", "vx10vv15xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  const std::string waited = write("waited.txt", "xx10vx10vv10xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  // The written script always runs with a limit of 200, so the varied arguments must ask for 200
  // too, or the reports could differ for that reason alone.
  const auto same = [&](std::vector<std::string> varied, const std::string& written) {
    const Outcome a = run_with(std::move(varied));
    const Outcome b = run_with({"--max-ticks", "200", kTutorialId, written});
    EXPECT_EQ(a.code, b.code) << a.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.out, b.out);
  };
  // 10 plus 5 ticks makes the vv15 of the longer script. The next call asks for the same change
  // with a plus sign.
  same({"--max-ticks", "200", "--adjust", "1:5", kTutorialId, base}, longer);
  same({"--max-ticks", "200", "--adjust", "1:+5", kTutorialId, base}, longer);
  // The wait of 10 ticks must act as the xx10 written in front of the other script.
  same({"--max-ticks", "200", "--wait", "10", kTutorialId, base}, waited);
  // A step may be cut below the shortest step a text can hold (here to one tick), and changes the run.
  const Outcome cut = run_with({"--max-ticks", "200", "--adjust", "7:-40", kTutorialId, base});
  const Outcome plain = run_with({"--max-ticks", "200", kTutorialId, base});
  ASSERT_EQ(cut.err, "");
  EXPECT_NE(cut.out.find("final pose"), std::string::npos);
  EXPECT_NE(cut.out, plain.out);
}

// Replaces the first value that begins with the given text and returns the changed copy. The 9 is
// the length of the key with its quotes, colon and space. If the text is not found, the
// expectation records it and replace then throws std::out_of_range, so no test goes on with an
// unchanged level.
std::string with_value(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find("\"value\": " + from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size() + 9, "\"value\": " + to);
}

// Writes the good and bad files first, then runs one table of cases over them. Every file differs
// from a usable one in a single respect where it can, so that a refusal points to the check meant.
TEST_F(KestravaSim, EveryCommandLineAndInputGetsItsCodeAndMessage) {
  const std::string good_script = write("good.txt", "vv20");
  const std::string bad_script = write("bad.txt", "vv20xq15");
  const std::string bad_norm = write("bad_norm.txt", "!a5");
  const std::string empty_script = write("empty.txt", "");
  const std::string blank_script = write("blank.txt", "\r\n");
  const std::string bare_norm = write("bare_norm.txt", "!\n");
  // Grows by four characters at a time to exactly 150000, the limit, which takes 37500 steps.
  std::string longest;
  while (longest.size() < gameplay_sim::kMaxScriptTextBytes) longest += "xx10";
  const std::string at_limit = write("at_limit.txt", longest + "\n");
  // The extra 0 turns the last step into "xx100", which is still a good step, so only the length
  // of 150001 is at fault.
  const std::string over_limit = write("over_limit.txt", longest + "0");
  const std::string not_json = write("not.json", "{\"id\": ");
  // Good JSON but not a level, so the message must go on with a list of reasons; the file before
  // it breaks off and is not JSON at all.
  const std::string not_level = write("wrong.json", "{\"id\": \"x\", \"name\": \"y\"}");
  std::string broken = std::string(krlevels::tutorial_text());
  const std::string platform =
      R"({"_t": "platform", "points": [{"x": {"value": 0}, "y": {"value": 0}}], "indices": [{"a": 0, "b": 3}], "visual-shape": []},)";
  // The 10 is the length of the text searched for, so the platform becomes item 0, and the comma
  // at its end joins it to the items already there. Its index 3 has no point to refer to, as there
  // is only one.
  broken.insert(broken.find("\"items\": [") + 10, platform);
  const std::string broken_level = write("broken.json", broken);
  const std::string tutorial(krlevels::tutorial_text());
  // The rocket where the physics engine used to stop the program; a crystal just past the bound; a
  // box turned inside out.
  const std::string far_rocket = write("far_rocket.json", with_value(tutorial, "-5021", "430000000000"));
  // The file's numbers are thousandths of a metre: -10000001 is reported as -10000.001 m and
  // refused, while -10000000 in the next file is exactly the bound and must run.
  const std::string far_crystal = write("far_crystal.json", with_value(tutorial, "-1015", "-10000001"));
  const std::string edge_crystal = write("edge_crystal.json", with_value(tutorial, "-1015", "-10000000"));
  // The line break belongs to the search, so a longer number that merely begins with 500 is not
  // matched.
  const std::string flat_box = write("flat_box.json", with_value(tutorial, "500\n", "-500\n"));

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of standard error; empty: nothing there
    std::string out;  // a part of standard output; empty: nothing there
  };
  const std::string usage = "usage: kestrava_sim ";
  // In a row for refused input the last text is empty, so a runner that printed its level line
  // before refusing would fail.
  const std::vector<Case> cases{
      // Outcomes.
      {{kTutorialId, kExampleScript}, kExitFinished, "", "finished at tick "},
      {{kTutorialId, write("spin.txt", "vx40")}, kExitCrashed, "", "crashed at tick "},
      {{"--max-ticks", "15", kTutorialId, good_script}, kExitStillFlying, "", "still flying at tick limit 15"},
      {{"--help"}, 0, "", usage},
      // Command lines.
      {{}, kExitUsage, "expected a level and a script\n" + usage, ""},
      {{kTutorialId}, kExitUsage, "expected a level and a script", ""},
      {{kTutorialId, good_script, good_script}, kExitUsage, "expected a level and a script", ""},
      {{"--max-tick", "5", kTutorialId, good_script}, kExitUsage, "unknown option \"--max-tick\"\n" + usage, ""},
      {{kTutorialId, good_script, "-v"}, kExitUsage, "unknown option \"-v\"", ""},
      {{"--max-ticks=5", kTutorialId, good_script}, kExitUsage, "unknown option \"--max-ticks=5\"", ""},
      {{"--max-ticks", "0", kTutorialId, good_script}, kExitUsage, "--max-ticks needs", ""},
      {{"--max-ticks", "ten", kTutorialId, good_script}, kExitUsage, "--max-ticks needs", ""},
      {{kTutorialId, good_script, "--max-ticks"}, kExitUsage, "--max-ticks needs", ""},
      {{kTutorialId, good_script, "--trace"}, kExitUsage, "--trace needs a file name", ""},
      {{"--wait", "-3", kTutorialId, good_script}, kExitUsage, "--wait needs", ""},
      {{"--adjust", "3", kTutorialId, good_script}, kExitUsage, "--adjust needs", ""},
      {{"--adjust", "0:x", kTutorialId, good_script}, kExitUsage, "--adjust needs", ""},
      {{"--adjust", "0:++1", kTutorialId, good_script}, kExitUsage, "--adjust needs", ""},
      {{"--adjust", "0:+-1", kTutorialId, good_script}, kExitUsage, "--adjust needs", ""},
      // Levels.
      {{"no-such-level", good_script}, kExitBadInput, "neither a built-in level id nor a readable level file", ""},
      {{dir_.string(), good_script}, kExitBadInput, "cannot read the level file", ""},
      {{not_json, good_script}, kExitBadInput, "is not a level JSON text", ""},
      {{not_level, good_script}, kExitBadInput, "is not a level JSON text\n  ", ""},
      {{broken_level, good_script}, kExitBadInput, "cannot be simulated: item 0 (platform)", ""},
      {{far_rocket, good_script}, kExitBadInput,
       "cannot be simulated: rocket.t.x is 430000000.000 m, outside -10000 to 10000 m\n", ""},
      {{far_crystal, good_script}, kExitBadInput, "cannot be simulated: items.1.x (crystal) is -10000.001 m", ""},
      {{flat_box, good_script}, kExitBadInput, "cannot be simulated: items.2.size.hw (box-platform) is -0.500 m", ""},
      {{edge_crystal, good_script}, kExitStillFlying, "", "still flying"},
      // Scripts.
      {{kTutorialId, (dir_ / "missing.txt").string()}, kExitBadInput, "cannot open the script file", ""},
      {{kTutorialId, bad_script}, kExitBadInput, "not a valid step-form script; reading stopped at \"xq15\"", ""},
      {{kTutorialId, bad_norm}, kExitBadInput, "not a valid normalized-form script", ""},
      {{kTutorialId, over_limit}, kExitBadInput, "is 150001 bytes long, over the 150000-byte limit of a script text",
       ""},
      {{"--max-ticks", "10", kTutorialId, at_limit}, kExitStillFlying, "", "still flying"},
      {{"--max-ticks", "15", kTutorialId, empty_script}, kExitStillFlying,
       "warning: the script in \"" + empty_script + "\" has no steps; running the default script", "still flying"},
      {{"--max-ticks", "15", kTutorialId, blank_script}, kExitStillFlying, "has no steps", "still flying"},
      {{"--max-ticks", "15", kTutorialId, bare_norm}, kExitStillFlying, "has no steps", "still flying"},
      {{"--adjust", "1:1", kTutorialId, good_script}, kExitBadInput, "the script has no step 1", ""},
      // Trace files.
      {{"--trace", (dir_ / "no-such-dir" / "t.txt").string(), kTutorialId, good_script}, kExitBadInput,
       "cannot write the trace file", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = run_with(c.args);
    std::string line;
    // Long paths are cut to 60 characters, so the line that names the failing case stays readable.
    for (const std::string& a : c.args) line += a.substr(0, 60) + " ";
    SCOPED_TRACE(line);
    // A failed expectation lets the loop go on, so one run shows all the rows that are wrong.
    EXPECT_EQ(o.code, c.code);
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
    if (c.out.empty()) {
      EXPECT_EQ(o.out, "");
    } else {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    }
  }
}

TEST_F(KestravaSim, ProgressGoesOnlyToATerminal) {
  // 600 ticks pass two multiples of 256, at 256 and 512, and so allow exactly two progress lines.
  // Both engines stay off, and the run lasts to its limit.
  const std::vector<std::string> args{"--max-ticks", "600", kTutorialId, write("rest.txt", "xx10")};
  const Outcome plain = run_with(args);
  ASSERT_EQ(plain.code, kExitStillFlying);
  ASSERT_EQ(plain.err, "");

  ProgressOptions at_once;
  // With both delays at zero the output depends on the ticks alone and not on the speed of the
  // machine, so it can be compared exactly.
  at_once.after = std::chrono::milliseconds(0);
  at_once.every = std::chrono::milliseconds(0);
  // Not a terminal: nothing, however long the run.
  const Outcome piped = run_with(args, at_once);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, plain.out);

  // A terminal: the line is rewritten in place and wiped before the outcome, which is unchanged.
  at_once.err_is_terminal = true;
  const Outcome shown = run_with(args, at_once);
  EXPECT_EQ(shown.code, kExitStillFlying);
  EXPECT_EQ(shown.out, plain.out);
  // 256 of 600 is 42.67 percent and 512 of 600 is 85.33, each shown with one decimal.
  const std::string first = "\rkestrava_sim: tick 256 of 600 (42.7 %)";
  const std::string second = "\rkestrava_sim: tick 512 of 600 (85.3 %)";
  // The wipe is one character shorter than the line, because the carriage return takes no width.
  EXPECT_EQ(shown.err, first + second + "\r" + std::string(second.size() - 1, ' ') + "\r");
}

// The README shows `kestrava_sim --help` as it is, so the two cannot drift apart.
TEST(KestravaSimReadme, ShowsTheHelpText) {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in);
  std::ostringstream readme;
  readme << in.rdbuf();
  const Outcome help = run_with({"--help"});
  const std::string block = "```\n" + help.out + "```\n";
  EXPECT_NE(readme.str().find(block), std::string::npos) << "README.md should hold, as a block:\n" << block;
  // The command that prints the text must be named in the README too, not just its output.
  EXPECT_NE(readme.str().find("build/release/kestrava_sim --help"), std::string::npos);
}

}  // namespace
}  // namespace kestrava_sim
