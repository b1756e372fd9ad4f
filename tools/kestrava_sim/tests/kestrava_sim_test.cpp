// Tests of the headless runner: a run through to its outcome line, and every kind of bad input
// refused with a message and a non-zero code.
#include "tools/kestrava_sim/kestrava_sim.hpp"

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
