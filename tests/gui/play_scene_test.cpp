// The play scene in a real window, each against its reference picture: the tutorial with its hint box,
// a level in mid-flight under its reference script, and the record badge of a run finished and
// submitted to the loopback server, in English and Russian. Also the start of every level and of the
// tutorial, whose pictures are the ones in docs/levels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/effects/dust.hpp"
#include "game/input/input.hpp"
#include "game/tests/play_fixture.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/components.hpp"
#include "platform/gfx/image.hpp"
#include "platform/gfx/window.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"
#include "tests/gui/shot.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

namespace res = kestrava::resources;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::DataHome;
using platform::app::App;
using platform::app::World;
using kr_gui_test::state;
using kr_gui_test::menu_ready;
using kr_gui_test::tick;

const std::filesystem::path kSource(KR_SOURCE_DIR);
const std::filesystem::path kAssets = kSource / "assets";
const std::filesystem::path kLevelPictures = kSource / "docs/levels";

bool no_tasks(World& w) { return w.query<platform::app::Entity, const kestrava::components::Compute>().empty(); }

gameplay_sim::Script reference_script(const std::string& id) {
  const auto text = kestrava::test_support::read_text_file((kSource / "tools/leveltool/solutions" / (id + ".txt")).string());
  EXPECT_TRUE(text) << "no reference script for " << id;
  return text ? kestrava::test_support::script_from(*text) : gameplay_sim::Script{};
}

std::string first_level() { return std::string(krlevels::built_in_level_ids().front()); }

// The game as the program builds it, with a game clock that advances by a fixed step per frame and
// a seeded random source, so the particles and the crystals' hover are the same in every run.
App game(const krclient::kr_http::ServerConfig& server, int ticks_per_frame) {
  App app = kestrava::main::build_app({krlevels::built_in_levels(), server, kAssets});
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10 * ticks_per_frame)});
  app.insert_resource(kestrava::rng::Rng{std::mt19937(2024)});
  return app;
}

krclient::kr_http::ServerConfig offline() {
  return {"https://127.0.0.1:9", "", std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
}

// Enters play on the level from the menu. The game clock restarts at zero, so a run's pictures do not
// depend on how long the assets took to load.
void enter(World& w, const std::string& level, bool tutorial, std::optional<gameplay_sim::Script> script) {
  w.resource<platform::app::VirtualTime>().elapsed = {};
  w.resource<platform::app::FixedTime>().overstep = {};
  kestrava::dust::seed_random(2024);
  w.insert_resource(res::GameLevel{level, ""});
  w.insert_resource(res::IsTutorial{tutorial});
  w.insert_resource(res::CustomScript{std::move(script)});
  w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
}

struct Flight {
  const char* name;
  uint8_t language;
  bool tutorial;
  // The shot is taken when the run has reached this tick.
  uint32_t at_tick;
};

void PrintTo(const Flight& c, std::ostream* os) { *os << c.name; }

class PlayScene : public ::testing::TestWithParam<Flight> {};

// The tutorial waits on the ground under its default script with the first hint; the first level is
// shown half-way along its reference path, engines and all.
TEST_P(PlayScene, MatchesItsReference) {
  const Flight& c = GetParam();
  DataHome home;
  App app = game(offline(), 2);
  if (c.language == 1) {
    EXPECT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  const std::string level = c.tutorial ? krlevels::tutorial_level().id : first_level();
  bool entered = false;
  auto shot = kr_gui_test::capture(app, [&](World& w) {
    if (!entered && menu_ready(w)) {
      entered = true;
      enter(w, level, c.tutorial, c.tutorial ? std::nullopt : std::optional(reference_script(level)));
      return false;
    }
    return entered && state(w) == GameFlow::Play && tick(w) >= c.at_tick;
  }, 1);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference(c.name, *shot));
}

INSTANTIATE_TEST_SUITE_P(Flights, PlayScene,
                         ::testing::Values(Flight{"play-tutorial-en", 0, true, 200},
                                           Flight{"play-tutorial-ru", 1, true, 200},
                                           Flight{"play-midflight-en", 0, false, 460}),
                         [](const ::testing::TestParamInfo<Flight>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

class RecordBadge : public ::testing::TestWithParam<uint8_t> {};

// The first level flown to its finish under its reference script while online: the run goes to the
// server, which answers with a new rank, and the badge stands in the middle of the view over the
// finish time.
TEST_P(RecordBadge, StandsOverTheFinishedRun) {
  const uint8_t language = GetParam();
  DataHome home;
  kr_test_server::TestServer server;
  App app = game(kestrava::test_support::config_for(server), 4);
  if (language == 1) {
    EXPECT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  const std::string level = first_level();
  bool entered = false;
  std::optional<uint64_t> finished_at;
  auto shot = kr_gui_test::capture(app, [&](World& w) {
    if (!entered && menu_ready(w) && no_tasks(w)) {
      entered = true;
      enter(w, level, false, reference_script(level));
      return false;
    }
    if (!entered || state(w) != GameFlow::Play) return false;
    const uint64_t frame = w.resource<platform::gfx::FrameCount>().value;
    if (!finished_at && !w.resource<res::SubmittedTime>().ticks.empty()) finished_at = frame;
    const bool badge =
        !w.query<platform::app::Entity, const kestrava::components::NewRecordTextAnim>().empty();
    // The same frame after the finish in every run (3.6 s of game time: the finish time has risen, the
    // reply is in and its badge, 5 s long, still stands). The reply comes in its own time: when it is
    // not in by the frame the picture shows, the game clock stops at that frame until it is.
    if (finished_at && !badge && frame == *finished_at + 91) {
      w.resource<platform::app::VirtualTime>().set_relative_speed(0.0);
    }
    return finished_at && badge && frame >= *finished_at + 90;
  }, 1);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference(language == 0 ? "play-badge-en" : "play-badge-ru", *shot));
}

INSTANTIATE_TEST_SUITE_P(Languages, RecordBadge, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 0 ? std::string("en") : std::string("ru");
                         });

// Every level and the tutorial as play starts, in one window: the pictures in
// docs/levels/<id>-start.png.
// KR_UPDATE_REFERENCES=1 (or KR_UPDATE_LEVEL_PICTURES=1 alone) rewrites them.
TEST(LevelStart, EveryLevelMatchesItsPicture) {
  DataHome home;
  App app = game(offline(), 2);
  std::vector<std::string> levels{krlevels::tutorial_level().id};
  for (std::string_view id : krlevels::built_in_level_ids()) levels.emplace_back(id);

  std::map<std::string, platform::gfx::Image> shots;
  size_t next = 0;
  bool requested = false;
  int held = 0;
  platform::gfx::RunOptions options;
  options.max_frames = 20'000;
  options.after_frame = [&](App& a) {
    World& w = a.world();
    if (w.resource<platform::gfx::FrameCount>().value == 1) SDL_WarpMouseGlobal(0, 0);
    if (requested) {
      if (shots.size() <= next) return;
      requested = false;
      held = 0;
      ++next;
      // Back to the list; the next level is entered from there as from the menu.
      w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::GameMenu);
      return;
    }
    if (next == levels.size()) {
      w.send(platform::app::AppExit{});
      return;
    }
    if (state(w) == GameFlow::GameMenu && menu_ready(w)) {
      enter(w, levels[next], next == 0, std::nullopt);
      return;
    }
    // Once the spawn burst (0.3 s) has gone and before the rocket has fallen far.
    if (state(w) != GameFlow::Play || tick(w) < 40 || ++held < 2) return;
    requested = true;
    w.resource<platform::gfx::Screenshots>().pending.push_back(
        [&shots, id = levels[next]](platform::gfx::Image&& image) { shots[id] = std::move(image); });
  };
  platform::gfx::run_windowed(app, options);
  ASSERT_EQ(shots.size(), levels.size())
      << "the run ended before every level was shown (20000 frames are its last guard)";

  const auto flag = [](const char* name) {
    const char* v = std::getenv(name);
    return v && std::string(v) == "1";
  };
  const bool update = flag("KR_UPDATE_REFERENCES") || flag("KR_UPDATE_LEVEL_PICTURES");
  const std::filesystem::path out_dir = std::filesystem::path(KR_BINARY_DIR) / "gui-shots";
  std::filesystem::create_directories(out_dir);
  for (const auto& [id, image] : shots) {
    SCOPED_TRACE(id);
    const std::string file = id + "-start.png";
    platform::gfx::write_png((out_dir / file).string(), image);
    if (update) {
      platform::gfx::write_png((kLevelPictures / file).string(), image);
      continue;
    }
    platform::gfx::Image expected;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(platform::gfx::read_file(kLevelPictures / file, bytes, error) &&
                platform::gfx::decode_image(bytes, expected, error))
        << "no picture " << (kLevelPictures / file) << ": " << error;
    const kr_gui_test::Comparison c = kr_gui_test::compare(image, expected, 40, nullptr);
    EXPECT_TRUE(c.same_size && c.differing_share <= 0.005)
        << c.differing_share * 100.0 << " % of the pixels differ; the shot is " << (out_dir / file);
  }
}

}  // namespace
