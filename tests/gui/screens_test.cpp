// The game's screens in a real window: the loading screen, the main menu in both languages and its
// three connection states, and the restart prompt, each against its reference picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "game/app/main.hpp"
#include "game/assets/registry.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/tests/test_support.hpp"
#include "platform/gfx/asset_server.hpp"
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

// Runs the whole game app in a window and checks either a picture of a screen or counts taken
// after each frame. A test picks a server configuration and a language, builds the app, and lets a
// callback watch the world, request state changes and decide when to stop. Each test declares its
// DataHome before the app, so the home outlives the app that uses it.
const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// Points at a loopback port where these tests start no server, so the menu cases that use it
// expect the offline status, 2.
krclient::kr_http::ServerConfig closed_port() {
  return {"https://127.0.0.1:9", "", std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
}

// The language is written after the app is built, because the store is one of its resources, and
// before the first frame runs. Language 1 stores "ru"; another value leaves the store as it was.
App build(const krclient::kr_http::ServerConfig& server, uint8_t language,
          std::filesystem::path assets = kAssets) {
  App app = kestrava::main::build_app({krlevels::LevelSet{}, server, std::move(assets)});
  if (language == 1) {
    EXPECT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  return app;
}

TEST(Screens, LoadingScreen) {
  DataHome home;
  App app = build(closed_port(), 0);
  // The first frame is always in the loading phase: a change of state waits for the next frame.
  auto shot = kr_gui_test::capture(app, [](World& w) { return state(w) == GameFlow::LoadGame; }, 0);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference("loading", *shot));
}

TEST(Screens, LoadingScreenWithAnUnreadableModel) {
  DataHome home;
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("kr-gui-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "fonts/rubik/static");
  std::filesystem::copy_file(kAssets / "fonts/rubik/static/Rubik-Regular.ttf",
                             dir / "fonts/rubik/static/Rubik-Regular.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the app is built.
  std::ofstream(dir / "models.glb") << "not a model";
  App app = build(closed_port(), 0, dir);
  // Waits until the backend part has finished and no asset request is pending while the assets are
  // still not ready, so the picture shows where loading stopped and not a passing moment.
  auto shot = kr_gui_test::capture(app, [](World& w) {
    return w.resource<res::Loading>().backend_done && !w.get_resource<res::Loading>()->assets_ready &&
           w.resource<platform::gfx::AssetServer>().pending() == 0;
  });
  // Removed ahead of the assertion, which would leave the test at once on failure and skip the
  // cleanup.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference("loading-unreadable-model", *shot));
}

// A still screen is not drawn again frame after frame; a change to it is drawn at once.
TEST(Screens, AStillMenuIsDrawnOnlyWhenItChanges) {
  DataHome home;
  App app = build(closed_port(), 0);
  platform::gfx::RunOptions options;
  options.unpaced = true;
  // Bounds the run if the menu never becomes ready; relabelled then stays false and the assertion
  // after the run reports it.
  options.max_frames = 3000;
  int settled = 0;
  uint64_t drawn_when_still = 0;
  uint64_t still_frames = 0;
  bool relabelled = false;
  uint64_t drawn_after_relabel = 0;
  options.after_frame = [&](App& a) {
    World& w = a.world();
    const uint64_t drawn = w.resource<platform::gfx::DrawnFrameCount>().value;
    // The counter moves only on frames where the menu is ready, because the left test
    // short-circuits. Frames 1 to 29 let the screen settle, frame 30 records the draw count, 31 to
    // 89 are compared with it, 90 changes the language and 91 reads the count again.
    if (!menu_ready(w) || ++settled < 30) return;
    if (settled == 30) {
      drawn_when_still = drawn;
      return;
    }
    if (settled < 90) {
      still_frames += drawn == drawn_when_still ? 1 : 0;
      return;
    }
    if (!relabelled) {
      relabelled = true;
      // This runs after frame 90, so the new language can first appear in frame 91, where the
      // count is read.
      w.resource<res::Localization>().value = 1;
      return;
    }
    drawn_after_relabel = drawn;
    w.send(platform::app::AppExit{});
  };
  platform::gfx::run_windowed(app, options);
  ASSERT_TRUE(relabelled) << "the main menu was not reached in 3000 frames";
  // Frames 31 to 89 make 59, so a single redraw among them fails this check.
  EXPECT_EQ(still_frames, 59u);
  EXPECT_EQ(drawn_after_relabel, drawn_when_still + 1);
}

struct MenuCase {
  const char* name;
  uint8_t language;
  enum class Server { Online, Outdated, Offline } server;
  // The OnlineStatus value expected once the menu is ready: 0 for Online, 1 for Outdated and 2 for
  // Offline in the cases below.
  uint8_t status;
  // The settings database is garbage at start, so the menu carries the reset note.
  bool damaged_store = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MainMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MainMenu, MatchesItsReference) {
  const MenuCase& c = GetParam();
  DataHome home;
  // Empty in the offline cases. Declared before the app, it is destroyed after it, so the server
  // is there for as long as the app runs.
  std::optional<kr_test_server::TestServer> server;
  krclient::kr_http::ServerConfig config = closed_port();
  if (c.server != MenuCase::Server::Offline) {
    kr_test_server::Options options;
    if (c.server == MenuCase::Server::Outdated) options.api_version = "2.2409.0100";
    server.emplace(options);
    config = kestrava::test_support::config_for(*server);
  }
  if (c.damaged_store) {
    // The variable is read after DataHome is constructed, and the file is put in place before
    // build, since the reset flag is checked straight after build with no frame run.
    const auto dir = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "app.kestrava" / "kestrava.data";
    std::filesystem::create_directories(dir);
    // A SQLite database starts with a fixed text header, which 4096 repeats of one byte do not
    // contain.
    std::ofstream(dir / "kvstore.sqlite", std::ios::binary) << std::string(4096, '\x5a');
  }
  App app = build(config, c.language);
  EXPECT_EQ(app.world().resource<res::StoreReset>().value, c.damaged_store);
  auto shot = kr_gui_test::capture(app, menu_ready);
  ASSERT_TRUE(shot);
  EXPECT_EQ(app.world().resource<res::OnlineStatus>().value, c.status);
  EXPECT_TRUE(kr_gui_test::matches_reference(c.name, *shot));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MainMenu,
    ::testing::Values(MenuCase{"menu-en-online", 0, MenuCase::Server::Online, 0},
                      MenuCase{"menu-en-offline", 0, MenuCase::Server::Offline, 2},
                      MenuCase{"menu-en-update-required", 0, MenuCase::Server::Outdated, 1},
                      MenuCase{"menu-ru-online", 1, MenuCase::Server::Online, 0},
                      MenuCase{"menu-ru-offline", 1, MenuCase::Server::Offline, 2},
                      MenuCase{"menu-ru-update-required", 1, MenuCase::Server::Outdated, 1},
                      MenuCase{"menu-en-settings-reset", 0, MenuCase::Server::Offline, 2, true},
                      MenuCase{"menu-ru-settings-reset", 1, MenuCase::Server::Offline, 2, true}),
    [](const ::testing::TestParamInfo<MenuCase>& info) {
      std::string name = info.param.name;
      // GoogleTest does not accept hyphens in parameter names, so "menu-en-online" becomes
      // "menu_en_online"; the reference picture keeps the hyphens.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(Screens, RestartPrompt) {
  for (uint8_t language : {0, 1}) {
    DataHome home;
    App app = build(closed_port(), language);
    bool asked = false;
    auto shot = kr_gui_test::capture(app, [&asked](World& w) {
      // The state changes on a later frame, so the flag keeps the request from being made again
      // while the menu is still ready.
      if (!asked && menu_ready(w)) {
        w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::AskRestart);
        asked = true;
      }
      return state(w) == GameFlow::AskRestart;
    });
    ASSERT_TRUE(shot);
    EXPECT_TRUE(kr_gui_test::matches_reference(language == 1 ? "restart-ru" : "restart-en", *shot));
  }
}

// The sanitized configuration runs this under AddressSanitizer: the frames of the loading screen, then
// three hundred frames from the menu through rounds of the back-button screens, with no report.
TEST(Frames, ThreeHundredFramesThroughTheScreens) {
  DataHome home;
  App app = build(closed_port(), 0);
  platform::gfx::RunOptions options;
  options.unpaced = true;
  int after_loading = 0;
  int visits = 0;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(14);
  options.after_frame = [&](App& a) {
    World& w = a.world();
    // Tested before the loading check below, so a run stuck in loading also ends.
    if (std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      w.send(platform::app::AppExit{});
      return;
    }
    // However long loading takes on a busy machine, the round starts from the menu.
    if (state(w) == GameFlow::LoadGame) return;
    // Frame 300 sends the exit and, being a multiple of 20, still goes on to request a screen
    // below.
    if (++after_loading == 300) w.send(platform::app::AppExit{});
    if (after_loading % 20 != 0) return;
    static constexpr GameFlow kRound[] = {GameFlow::GameMenuPlay, GameFlow::GameMenu, GameFlow::GameMenuSettings,
                                          GameFlow::GameMenu};
    // One request per 20 frames gives 300 / 20 = 15 visits. The last uses index 14 % 4 = 2, the
    // settings screen.
    w.resource<platform::app::NextState<GameFlow>>().set(kRound[visits++ % 4]);
  };
  EXPECT_EQ(platform::gfx::run_windowed(app, options), 0);
  ASSERT_FALSE(timed_out) << "300 frames past loading had not run after 14 minutes (a last guard); "
                          << after_loading << " had";
  EXPECT_EQ(after_loading, 300);
  EXPECT_EQ(visits, 15);
}

}  // namespace
