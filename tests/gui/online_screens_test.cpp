// The level list, its rank overview, the leaderboard and the loading screen of a solution download, in a real window against the loopback server, each against its reference picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/menus/play_ui.hpp"
#include "game/play/update/submit.hpp"
#include "game/tests/test_support.hpp"
#include "gameplay_sim/script.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"
#include "tests/gui/shot.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

namespace res = kestrava::resources;
namespace menu = kestrava::game_menu::menu_ui;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::DataHome;
using platform::app::App;
using platform::app::World;
using kr_gui_test::state;
using kr_gui_test::menu_ready;

const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// Counts entities that carry a Compute component. The shot waits for none to be left, so a task
// still running cannot change the screen after the picture is taken.
bool no_tasks(World& w) { return w.query<platform::app::Entity, const kestrava::components::Compute>().empty(); }

// One screen to photograph. The name serves both as the reference picture's name and, with its
// dashes replaced, as the test's name. Language 1 stores "ru", while 0 stores nothing and leaves
// the default.
struct ScreenCase {
  const char* name;
  uint8_t language;
  bool online;
  // Run once the menu is up: moves the game to the screen.
  std::function<void(World&, const std::string& level)> go;
  // The screen is complete.
  std::function<bool(World&)> ready;
  // Endpoints that answer with an error status.
  std::vector<std::string> failing = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

void next(World& w, GameFlow to) { w.resource<platform::app::NextState<GameFlow>>().set(to); }

// A run of the player on the level, so that ranks, the overview and the top list have rows.
void submit(World& w, const std::string& level, const krclient::kr_http::ServerConfig& config) {
  // Needs res::Online to hold a value, because its token is read without a check. The function
  // returns void because ASSERT_TRUE can't be used in the bool lambda that calls it. A failed
  // submission marks the test failed but only leaves this function, so the caller still goes on to
  // the screen.
  gameplay_sim::Script script;
  script.toggle(0);
  ASSERT_TRUE(kestrava::update::submit_task({w.resource<res::Online>().value->token, level, script.to_norm_string(10),
                                             1234, 0},
                                            config));
}

class OnlineScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(OnlineScreens, MatchesItsReference) {
  const ScreenCase& c = GetParam();
  DataHome home;
  kr_test_server::TestServer server;
  krclient::kr_http::ServerConfig config = kestrava::test_support::config_for(server);
  // Only the address changes, so the server still runs but the game is not pointed at it.
  if (!c.online) config.base_url = "https://127.0.0.1:9";
  // Faults are in place before the app is built, so even its first request to such a path gets the
  // 503.
  for (const auto& path : c.failing) server.set_fault(path, kr_test_server::Fault{503, std::string("{}")});
  App app = kestrava::main::build_app({krlevels::built_in_levels(), config, kAssets});
  if (c.language == 1) {
    EXPECT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  bool moved = false;
  auto shot = kr_gui_test::capture(app, [&](World& w) {
    // The flag makes the move happen once, though the condition is asked again and again. The same
    // call then goes on to ask c.ready, which is why each ready condition checks the game state
    // first.
    if (!moved && menu_ready(w)) {
      moved = true;
      const std::string level = w.resource<res::Levels>().ids.at(0);
      // The run is handed in before the screen is requested, so the ranks and rows it asks for can
      // already include it.
      if (c.online) submit(w, level, config);
      c.go(w, level);
    }
    // c.ready stands before no_tasks because some ready conditions also act: they open the
    // overview, and that must not depend on the task check here.
    return moved && c.ready(w) && no_tasks(w);
  });
  // Stops here without a shot, since the next line dereferences it.
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference(c.name, *shot));
}

void to_list(World& w, const std::string&) { next(w, GameFlow::GameMenuPlay); }

bool list_with_ranks(World& w) {
  return state(w) == GameFlow::GameMenuPlay && !w.resource<res::Ranks>().by_level.empty();
}

// The list first, then the rank button of the first level.
void to_overview(World& w, const std::string&) { next(w, GameFlow::GameMenuPlay); }
// Acts as well as checks. Once the ranks are in, the first call finds no level_id, opens the first
// level's overview and returns false; later calls wait for its data. It relies on level_id being
// set by then, or the overview would be opened anew each time.
bool overview_open(World& w) {
  if (!list_with_ranks(w)) return false;
  const auto& overview = w.resource<res::Overview>();
  if (!overview.level_id) {
    auto commands = w.commands();
    menu::open_overview(w, commands, w.resource<res::Levels>().ids.at(0));
    w.flush();
    return false;
  }
  return overview.overview.has_value();
}

void to_top(World& w, const std::string& level) {
  w.insert_resource(res::LeaderboardTop{level, {}});
  next(w, GameFlow::GameMenuTop);
}
bool top_with_rows(World& w) {
  return state(w) == GameFlow::GameMenuTop && !w.resource<res::LeaderboardTop>().rows.empty();
}

// Ranks and the first level's overview both failed: the list's note under "<.." and the overview's
// under its "Top".
bool list_with_failures(World& w) {
  // Waiting for the tasks here keeps the overview closed until the ranks request has failed and
  // ended. After opening, the same check holds the answer back until the overview's own task is
  // done.
  if (state(w) != GameFlow::GameMenuPlay || !w.resource<res::Ranks>().failed || !no_tasks(w)) return false;
  const auto& overview = w.resource<res::Overview>();
  if (!overview.level_id) {
    auto commands = w.commands();
    menu::open_overview(w, commands, w.resource<res::Levels>().ids.at(0));
    w.flush();
    return false;
  }
  return overview.failed;
}
bool top_failed(World& w) { return state(w) == GameFlow::GameMenuTop && w.resource<res::LeaderboardTop>().failed; }

// Both paths have to fail, because list_with_failures waits for the failed flag of Ranks and then
// of Overview.
const std::vector<std::string> kRankPaths = {"/api/v1/leaderboard/overview/ranks", "/api/v1/leaderboard/overview/rank"};
const std::vector<std::string> kTopPath = {"/api/v1/leaderboard/top"};

void to_loading(World& w, const std::string&) { next(w, GameFlow::GameMenuLoadingScript); }
bool loading(World& w) { return state(w) == GameFlow::GameMenuLoadingScript; }

INSTANTIATE_TEST_SUITE_P(
    Screens, OnlineScreens,
    ::testing::Values(ScreenCase{"levels-en-online", 0, true, to_list, list_with_ranks},
                      ScreenCase{"levels-ru-online", 1, true, to_list, list_with_ranks},
                      ScreenCase{"levels-en-offline", 0, false, to_list, [](World& w) {
                                   // Offline no ranks can arrive, so list_with_ranks would never
                                   // hold; the state and the finished tasks are enough.
                                   return state(w) == GameFlow::GameMenuPlay;
                                 }},
                      ScreenCase{"levels-ru-offline", 1, false, to_list, [](World& w) {
                                   return state(w) == GameFlow::GameMenuPlay;
                                 }},
                      ScreenCase{"overview-en", 0, true, to_overview, overview_open},
                      ScreenCase{"overview-ru", 1, true, to_overview, overview_open},
                      ScreenCase{"top-en", 0, true, to_top, top_with_rows},
                      ScreenCase{"top-ru", 1, true, to_top, top_with_rows},
                      ScreenCase{"loading-script-en", 0, false, to_loading, loading},
                      ScreenCase{"levels-failed-en", 0, true, to_list, list_with_failures, kRankPaths},
                      ScreenCase{"levels-failed-ru", 1, true, to_list, list_with_failures, kRankPaths},
                      ScreenCase{"top-failed-en", 0, true, to_top, top_failed, kTopPath},
                      ScreenCase{"top-failed-ru", 1, true, to_top, top_failed, kTopPath}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores in parameter names, so "top-en"
      // becomes "top_en" here while the reference picture keeps its dash.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
