// Tests of the headless runner: a run through to its outcome line, and every kind of bad input
// refused with a message and a non-zero code.
#include "tools/kestrava_sim/kestrava_sim.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/script.hpp"
#include "krlevels/tutorial.hpp"

namespace kestrava_sim {
namespace {

const std::string kTutorialId = "2WhtPhjVtV1qbvmxDwoCot";
const std::string kReferenceScript = std::string(KR_SOURCE_DIR) + "/tools/kestrava_sim/examples/tutorial.txt";

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run_with(std::vector<std::string> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  std::ostringstream out, err;
  const int code = run(views, out, err);
  return {code, out.str(), err.str()};
}

class TempFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrava_sim_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using KestravaSim = TempFiles;

TEST_F(KestravaSim, TutorialReferenceRunFinishesWithItsCrystal) {
  const Outcome byId = run_with({kTutorialId, kReferenceScript});
  ASSERT_EQ(byId.code, 0) << byId.err;
  EXPECT_NE(byId.out.find("finished at tick "), std::string::npos) << byId.out;
  EXPECT_NE(byId.out.find("with 1 of 1 crystals collected"), std::string::npos) << byId.out;
  EXPECT_NE(byId.out.find("final pose: x "), std::string::npos) << byId.out;

  // The same level read from a file, and the script in its normalized form, give the same report.
  const std::string level = write("tutorial.json", std::string(krlevels::tutorial_text()));
  std::ifstream in(kReferenceScript);
  std::string step_text;
  std::getline(in, step_text);
  const auto script = gameplay_sim::Script::from_step_string(step_text);
  const std::string norm = write("norm.txt", std::get<gameplay_sim::Script>(script).to_norm_string(0xFFFFFFFFu) + "\n");
  const Outcome byFile = run_with({level, norm});
  ASSERT_EQ(byFile.code, 0) << byFile.err;
  EXPECT_EQ(byFile.out, byId.out);
}

TEST_F(KestravaSim, ReportsACrashAndARunStillGoingAtTheTickLimit) {
  // Engine A alone spins the rocket over onto its hull.
  const Outcome crash = run_with({kTutorialId, write("spin.txt", "vx40")});
  ASSERT_EQ(crash.code, 0) << crash.err;
  EXPECT_EQ(crash.out.find("level: Tutorial 1 (" + kTutorialId + ")\ncrashed at tick "), 0u) << crash.out;
  EXPECT_NE(crash.out.find("final pose: x "), std::string::npos) << crash.out;

  const Outcome limited = run_with({"--max-ticks", "15", kTutorialId, write("hover.txt", "vv20xx10")});
  ASSERT_EQ(limited.code, 0) << limited.err;
  EXPECT_NE(limited.out.find("still flying at tick limit 15 with 0 of 1 crystals collected\nfinal pose: x "),
            std::string::npos)
      << limited.out;
}

// Trace lines as the level tool reads them: "tick x y angle", '#' lines skipped.
struct TraceLine {
  unsigned tick;
  double x, y, angle;
};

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
    EXPECT_FALSE(words >> rest) << line;
    lines.push_back(t);
  }
  return lines;
}

TEST_F(KestravaSim, TraceHasOnePoseForEveryTickFromTheStartToTheFinish) {
  const std::string trace_path = (dir_ / "trace.txt").string();
  const Outcome plain = run_with({kTutorialId, kReferenceScript});
  const Outcome traced = run_with({"--trace", trace_path, kTutorialId, kReferenceScript});
  ASSERT_EQ(traced.code, 0) << traced.err;
  EXPECT_EQ(traced.out, plain.out);
  std::ifstream in(trace_path);
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<TraceLine> lines = read_trace(text.str());

  const std::size_t at = plain.out.find("finished at tick ");
  ASSERT_NE(at, std::string::npos);
  const unsigned finish = static_cast<unsigned>(std::stoul(plain.out.substr(at + 17)));
  ASSERT_EQ(lines.size(), finish + 1);
  for (unsigned i = 0; i <= finish; ++i) EXPECT_EQ(lines[i].tick, i);
  EXPECT_NEAR(lines[0].x, -5.021, 1e-6);
  EXPECT_NEAR(lines[0].y, 2.03, 1e-6);
  EXPECT_EQ(lines[0].angle, 0.0);
  // The last pose is the one the report gives, the angle there in degrees.
  char last[160];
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
  EXPECT_GT(std::abs(spin_lines.back().angle), 0.5);

  // To standard output, the trace stands alone and the report moves to standard error.
  const Outcome to_out = run_with({"--trace", "-", kTutorialId, kReferenceScript});
  ASSERT_EQ(to_out.code, 0) << to_out.err;
  EXPECT_EQ(to_out.out, text.str());
  EXPECT_EQ(to_out.err, plain.out);
}

TEST_F(KestravaSim, VariantsRunAsTheScriptsTheyDescribe) {
  // The tutorial script lengthened in its second step and delayed by a wait, against the same scripts
  // written out in full.
  const std::string base = write("base.txt", "vx10vv10xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  const std::string longer = write("longer.txt", "vx10vv15xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  const std::string waited = write("waited.txt", "xx10vx10vv10xv10vx10xv10vx10xv10xx10vv10xx30xv10vx10");
  const auto same = [&](std::vector<std::string> varied, const std::string& written) {
    const Outcome a = run_with(std::move(varied));
    const Outcome b = run_with({"--max-ticks", "200", kTutorialId, written});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
  };
  same({"--max-ticks", "200", "--adjust", "1:5", kTutorialId, base}, longer);
  same({"--max-ticks", "200", "--wait", "10", kTutorialId, base}, waited);
  // A step may be cut below the shortest step a text can hold (here to one tick), and changes the run.
  const Outcome cut = run_with({"--max-ticks", "200", "--adjust", "7:-40", kTutorialId, base});
  const Outcome plain = run_with({"--max-ticks", "200", kTutorialId, base});
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_NE(cut.out.find("final pose"), std::string::npos);
  EXPECT_NE(cut.out, plain.out);
}

TEST_F(KestravaSim, BadInputIsRefusedWithAReason) {
  const std::string good_script = write("good.txt", "vv20");
  const std::string bad_script = write("bad.txt", "vv20xq15");
  const std::string bad_norm = write("bad_norm.txt", "!a5");
  const std::string not_json = write("not.json", "{\"id\": ");
  const std::string not_level = write("wrong.json", "{\"id\": \"x\", \"name\": \"y\"}");
  std::string broken = std::string(krlevels::tutorial_text());
  const std::string platform =
      R"({"_t": "platform", "points": [{"x": {"value": 0}, "y": {"value": 0}}], "indices": [{"a": 0, "b": 3}], "visual-shape": []},)";
  broken.insert(broken.find("\"items\": [") + 10, platform);
  const std::string broken_level = write("broken.json", broken);

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, 2, "expected a level and a script"},
      {{kTutorialId}, 2, "expected a level and a script"},
      {{"--max-ticks", "0", kTutorialId, good_script}, 2, "--max-ticks needs"},
      {{"--max-ticks", "ten", kTutorialId, good_script}, 2, "--max-ticks needs"},
      {{kTutorialId, good_script, "--max-ticks"}, 2, "--max-ticks needs"},
      {{"no-such-level", good_script}, 1, "neither a built-in level id nor a readable level file"},
      {{kTutorialId, (dir_ / "missing.txt").string()}, 1, "cannot open the script file"},
      {{kTutorialId, bad_script}, 1, "not a valid step-form script; reading stopped at \"xq15\""},
      {{kTutorialId, bad_norm}, 1, "not a valid normalized-form script"},
      {{not_json, good_script}, 1, "is not a level JSON text"},
      {{not_level, good_script}, 1, "is not a level JSON text\n  "},
      {{broken_level, good_script}, 1, "cannot be simulated: item 0 (platform)"},
      {{kTutorialId, good_script, "--trace"}, 2, "--trace needs a file name"},
      {{"--wait", "-3", kTutorialId, good_script}, 2, "--wait needs"},
      {{"--adjust", "3", kTutorialId, good_script}, 2, "--adjust needs"},
      {{"--adjust", "0:x", kTutorialId, good_script}, 2, "--adjust needs"},
      {{"--adjust", "1:1", kTutorialId, good_script}, 1, "the script has no step 1"},
      {{"--trace", (dir_ / "no-such-dir" / "t.txt").string(), kTutorialId, good_script}, 1, "cannot write the trace file"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_with(c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace kestrava_sim
