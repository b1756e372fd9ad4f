// The online parts of the level list, the leaderboard, the solution download and the submission of
// finished runs, on the headless application against the loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "game/app/main.hpp"
#include "game/assets/registry.hpp"
#include "game/core/components.hpp"
#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/menus/online_tasks.hpp"
#include "game/menus/play_ui.hpp"
#include "game/play/update/submit.hpp"
#include "game/tests/play_fixture.hpp"
#include "game/tests/test_support.hpp"
#include "gameplay_sim/script.hpp"
#include "krclient/client/v1/leaderboard/pipe_top.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/components.hpp"
#include "platform/log/capture.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

namespace res = kestrava::resources;
namespace menu = kestrava::game_menu::menu_ui;
namespace upd = kestrava::update;
namespace msg = krclient::messages;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::config_for;
using kestrava::test_support::DataHome;
using kr_test_server::Fault;
using kr_test_server::TestServer;
using platform::app::App;
using platform::app::World;
using std::chrono::milliseconds;

const std::string kSubmitPath = "/api/v1/submit-solution";
const std::string kScriptPath = "/api/v1/script";

// A script that reads back in the normalized form: engine A for 10 ticks, then both for 20.
std::string norm_script() {
  gameplay_sim::Script script;
  script.toggle(0);
  script.add_step();
  script.toggle(1);
  script.change_wait(10);
  return script.to_norm_string(30);
}

GameFlow state(World& w) { return w.resource<platform::app::State<GameFlow>>().get(); }

std::vector<std::string> badges(World& w) {
  std::vector<std::string> out;
  for (auto [e, text, anim] :
       w.query<platform::app::Entity, const platform::gfx::Text2d, const kestrava::components::NewRecordTextAnim>()) {
    out.push_back(text.sections.at(0).value);
  }
  return out;
}

// The record fanfare: a one-shot sound at 0.3 (the rocket's own sounds play beside it in play).
size_t fanfares(World& w) {
  size_t n = 0;
  for (auto [e, player] : w.query<platform::app::Entity, const platform::audio::AudioPlayer>()) {
    n += player.settings.volume == 0.3f && player.settings.speed == 1.0f &&
         player.settings.mode == platform::audio::PlaybackMode::Remove;
  }
  return n;
}

size_t requests_to(const TestServer& server, const std::string& path) {
  size_t n = 0;
  for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
  return n;
}

// The built application, online with a fresh account on the loopback server (or offline when the
// server cannot be reached). No model file: loading never ends on its own, so tests move the state.
class OnlineApp : public ::testing::Test {
 protected:
  void start(krclient::kr_http::ServerConfig config) {
    app = std::make_unique<App>(kestrava::main::build_app(
        {krlevels::built_in_levels(), std::move(config), std::filesystem::path("/nonexistent-assets")}));
    app->insert_resource(platform::app::TimeUpdateStrategy{milliseconds(10)});
    // The badges need the registry's style and sound; empty handles draw and play nothing.
    app->insert_resource(kestrava::registry::Registry{});
    kestrava::test_support::insert_effect_templates(*app);
    ASSERT_TRUE(pump([this] { return w().resource<res::Loading>().backend_done; }));
    level = w().resource<res::Levels>().ids.at(1);
    other_level = w().resource<res::Levels>().ids.at(2);
  }

  World& w() { return app->world(); }

  // Runs frames until the condition holds, for at most `limit` of wall time.
  bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      app->update();
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
  }

  bool no_tasks() { return w().query<platform::app::Entity, const kestrava::components::Compute>().empty(); }

  void go(GameFlow to) {
    if (to == GameFlow::Play) w().insert_resource(res::GameLevel{level, ""});
    w().resource<platform::app::NextState<GameFlow>>().set(to);
    app->update();
    ASSERT_EQ(state(w()), to);
  }

  // Puts a run of this account on the level's leaderboard; returns its solution id.
  std::string submit_directly(const std::string& level_id, const std::string& script, uint32_t ticks) {
    auto queue = upd::submit_task({w().resource<res::Online>().value->token, level_id, script, ticks, 0}, config);
    EXPECT_TRUE(queue);
    auto top = krclient::client::v1::leaderboard::pipe_top(level_id, config).wait();
    EXPECT_TRUE(top.is_reply());
    if (!top.is_reply()) return {};
    for (const auto& r : top.reply_value()) {
      if (r.user == player() && r.solution) return *r.solution;
    }
    return {};
  }

  std::string player() { return w().resource<res::Online>().value->player_id; }

  DataHome home;
  TestServer server;
  krclient::kr_http::ServerConfig config = config_for(server);
  std::unique_ptr<App> app;
  std::string level;
  std::string other_level;
};

TEST_F(OnlineApp, AFinishIsSubmittedOncePerTickCountPerStayAndAnswersWithItsBadge) {
  start(config);
  ASSERT_TRUE(w().resource<res::Online>().value);
  platform::log::Capture log({upd::log_target});
  go(GameFlow::Play);
  const std::string script = norm_script();

  // The first finish on an empty leaderboard is a new rank (and a new best): only the rank badge.
  w().send(kestrava::events::SubmitSolution{level, script, 1234});
  w().send(kestrava::events::SubmitSolution{level, script, 1234});
  ASSERT_TRUE(pump([&] { return !badges(w()).empty(); }));
  EXPECT_EQ(badges(w()), std::vector<std::string>{"New rank 1! 12.34s"});
  EXPECT_EQ(log.texts(), std::vector<std::string>{"tick count already submitted, skipping"});
  const auto sent = server.requests();
  ASSERT_EQ(requests_to(server, kSubmitPath), 1u);
  for (const auto& r : sent) {
    if (r.path != kSubmitPath) continue;
    EXPECT_NE(r.body.find("\"" + level + "\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"" + script + "\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("1234"), std::string::npos) << r.body;
  }


  // A better time keeping rank 1 is a new best only; in Russian.
  w().resource<res::Localization>().value = 1;
  w().send(kestrava::events::SubmitSolution{level, script, 998});
  ASSERT_TRUE(pump([&] { return badges(w()).size() == 2; }));
  EXPECT_EQ(badges(w())[1], "Новый ЛР! 9.98с");

  // Leaving and entering again: the same time goes out once more.
  go(GameFlow::GameMenuPlay);
  go(GameFlow::Play);
  w().send(kestrava::events::SubmitSolution{level, script, 1234});
  ASSERT_TRUE(pump([&] { return requests_to(server, kSubmitPath) == 3 && no_tasks(); }));
}

TEST_F(OnlineApp, NothingIsSubmittedInTheTutorialOrOfflineAndAnOfflineTimeStaysHandled) {
  start(config);
  go(GameFlow::Play);
  platform::log::Capture log({upd::log_target});
  const std::string script = norm_script();

  w().resource<res::IsTutorial>().value = true;
  w().send(kestrava::events::SubmitSolution{level, script, 500});
  app->update();
  w().resource<res::IsTutorial>().value = false;

  const auto session = w().resource<res::Online>().value;
  w().resource<res::Online>().value.reset();
  w().send(kestrava::events::SubmitSolution{level, script, 700});
  app->update();
  app->update();
  w().resource<res::Online>().value = session;
  w().send(kestrava::events::SubmitSolution{level, script, 700});
  app->update();
  app->update();

  EXPECT_TRUE(no_tasks());
  EXPECT_EQ(requests_to(server, kSubmitPath), 0u);
  EXPECT_EQ(w().resource<res::SubmittedTime>().ticks, (std::set<uint32_t>{700}));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"tick count already submitted, skipping"});
}

TEST_F(OnlineApp, AReplyFromAnotherStayShowsNothing) {
  start(config);
  go(GameFlow::Play);
  const uint64_t session = w().resource<res::SessionId>().value;
  auto queue = upd::submit_task({w().resource<res::Online>().value->token, level, norm_script(), 1500, session}, config);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->size(), 1u);
  w().resource<res::SessionId>().value = session + 2;  // left the level and came back
  queue->apply(w());
  EXPECT_TRUE(badges(w()).empty());
  EXPECT_EQ(fanfares(w()), 0u);

  // In the stay it started in: the badge, in front of the scene at the scene texts' scale, and the
  // fanfare once at 0.3.
  upd::show_new_pb(w(), session + 2, 1500);
  EXPECT_EQ(badges(w()), std::vector<std::string>{"New PB! 15.00s"});
  for (auto [e, t, anim] : w().query<platform::app::Entity, const platform::app::Transform,
                                     const kestrava::components::NewRecordTextAnim>()) {
    EXPECT_EQ(t.translation, (platform::app::Vec3{0.0f, 0.0f, 100.0f}));
    EXPECT_EQ(t.scale, (platform::app::Vec3{0.021f, 0.021f, 0.021f}));
  }
  EXPECT_EQ(fanfares(w()), 1u);

  // Leaving the level takes the badge with it; the menus never show it.
  go(GameFlow::GameMenuPlay);
  EXPECT_TRUE(badges(w()).empty());
  go(GameFlow::Play);

  // Not a new best: the server has nothing to report, so no queue and no badge.
  EXPECT_FALSE(upd::submit_task({w().resource<res::Online>().value->token, level, norm_script(), 1600, session}, config));
}

TEST_F(OnlineApp, TheLevelListShowsRanksAndOneOverviewAtATime) {
  start(config);
  submit_directly(level, norm_script(), 1234);
  go(GameFlow::GameMenuPlay);
  EXPECT_EQ(menu::rank_text(0, w().resource<res::Ranks>(), level), "rank: ?");
  ASSERT_TRUE(pump([&] { return !w().resource<res::Ranks>().by_level.empty(); }));
  const auto& ranks = w().resource<res::Ranks>();
  EXPECT_EQ(menu::rank_text(0, ranks, level), "rank: 1");
  EXPECT_EQ(menu::rank_text(1, ranks, level), "место: 1");
  EXPECT_EQ(menu::rank_text(0, ranks, other_level), "rank: ?");

  // The other level's overview: the player has no result there, so only its "Top" shows.
  auto commands = w().commands();
  menu::open_overview(w(), commands, other_level);
  w().flush();
  ASSERT_TRUE(pump([&] { return no_tasks(); }));
  EXPECT_EQ(w().resource<res::Overview>().level_id, other_level);
  EXPECT_FALSE(w().resource<res::Overview>().overview);

  menu::open_overview(w(), commands, level);
  w().flush();
  ASSERT_TRUE(pump([&] { return w().resource<res::Overview>().overview.has_value(); }));
  const auto& own = w().resource<res::Overview>().overview->user_rank;
  EXPECT_EQ(menu::own_row_text(0, own.rank, own.tick_count), "1) 12.34s <YOU");
  EXPECT_TRUE(own.solution);

  // Entering the list again closes the overview.
  go(GameFlow::GameMenu);
  go(GameFlow::GameMenuPlay);
  EXPECT_FALSE(w().resource<res::Overview>().level_id);
}

TEST_F(OnlineApp, OfflineTheListAsksNothingAndItsRankButtonsDoNothing) {
  config.base_url = "https://127.0.0.1:1";
  start(config);
  ASSERT_FALSE(w().resource<res::Online>().value);
  w().resource<res::Ranks>().by_level[level] = msg::LevelRank{level, 100, 3, std::nullopt};
  go(GameFlow::GameMenuPlay);
  auto commands = w().commands();
  menu::open_overview(w(), commands, level);
  w().flush();
  app->update();
  EXPECT_TRUE(no_tasks());
  EXPECT_FALSE(w().resource<res::Overview>().level_id);
  EXPECT_EQ(w().resource<res::Ranks>().by_level.size(), 1u);
}

TEST_F(OnlineApp, TheTopListMarksTheOwnRowAndWatchingItsSolutionStartsPlayWithItsScript) {
  start(config);
  const std::string script = norm_script();
  submit_directly(level, script, 1234);
  go(GameFlow::GameMenuPlay);
  auto commands = w().commands();
  menu::open_top(w(), commands, level);
  w().flush();
  app->update();
  ASSERT_EQ(state(w()), GameFlow::GameMenuTop);
  ASSERT_TRUE(pump([&] { return !w().resource<res::LeaderboardTop>().rows.empty(); }));
  const msg::UserRank row = w().resource<res::LeaderboardTop>().rows.at(0);
  EXPECT_EQ(row.user, w().resource<res::Secret>().value->id);
  EXPECT_EQ(menu::own_row_text(1, row.rank, row.tick_count), "1) 12.34с <ВЫ");

  w().send(kestrava::events::PlayScriptFromSolution{level, *row.solution});
  app->update();
  app->update();
  EXPECT_EQ(state(w()), GameFlow::GameMenuLoadingScript);
  ASSERT_TRUE(pump([&] { return state(w()) == GameFlow::Play; }));
  const auto& levels = w().resource<res::Levels>();
  EXPECT_EQ(w().resource<res::GameLevel>(), (res::GameLevel{level, levels.by_id.at(level).name}));
  // Entering play took the downloaded script as the one being played.
  EXPECT_FALSE(w().resource<res::CustomScript>().value);
  EXPECT_EQ(w().resource<kestrava::input::PlayerScript>().script.to_norm_string(30), script);
}

// The reference run of the first level, put on the leaderboard and watched from there, flies to the
// same finish as when it was played.
TEST_F(OnlineApp, AWatchedSolutionFinishesAtItsTick) {
  start(config);
  const std::string first = w().resource<res::Levels>().ids.at(0);
  const std::string solutions = std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/" + first;
  const auto text = kestrava::test_support::read_text_file(solutions + ".txt");
  const auto tick_text = kestrava::test_support::read_text_file(solutions + ".tick");
  ASSERT_TRUE(text && tick_text);
  const auto ticks = static_cast<uint32_t>(std::stoul(*tick_text));
  ASSERT_FALSE(submit_directly(first, *text, ticks).empty());

  go(GameFlow::GameMenuPlay);
  auto commands = w().commands();
  menu::open_top(w(), commands, first);
  w().flush();
  ASSERT_TRUE(pump([&] { return state(w()) == GameFlow::GameMenuTop && !w().resource<res::LeaderboardTop>().rows.empty(); }));
  const msg::UserRank row = w().resource<res::LeaderboardTop>().rows.at(0);
  ASSERT_EQ(row.tick_count, ticks);
  ASSERT_TRUE(row.solution);
  w().send(kestrava::events::PlayScriptFromSolution{first, *row.solution});
  ASSERT_TRUE(pump([&] { return state(w()) == GameFlow::Play; }));

  // Ten ticks a frame from here; the run's finish is what the tick sends for submission.
  w().insert_resource(platform::app::TimeUpdateStrategy{milliseconds(100)});
  std::optional<kestrava::events::SubmitSolution> finish;
  ASSERT_TRUE(pump([&] {
    const auto sent = w().events<kestrava::events::SubmitSolution>().all();
    if (!sent.empty()) finish = sent.back().get();
    return finish.has_value() || w().resource<res::Simulation>().sim.tick > ticks + 100;
  }, std::chrono::seconds(120)));
  ASSERT_TRUE(finish) << "no finish by tick " << w().resource<res::Simulation>().sim.tick;
  EXPECT_EQ(finish->level_id, first);
  EXPECT_EQ(finish->tick_count, ticks);
  // The run as the tick writes it: the reference cut at the finish (a trailing all-off run goes).
  EXPECT_EQ(finish->script_text, kestrava::test_support::script_from(*text).to_norm_string(ticks));
}

// A reply the script reader refuses is no solution: back to the leaderboard with its note, as for a
// reply that does not decode, and never play with the player's own script passed off as the download.
TEST_F(OnlineApp, ADownloadedTextTheReaderRefusesIsAFailedDownload) {
  start(config);
  const std::string solution = submit_directly(level, norm_script(), 1234);
  const std::string ok_prefix = "{\"_t\":\"ok\",\"value\":";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"step form", "\"vx25xv10\""},
      {"empty", "\"\""},
      {"NUL", "\"!a20\\u0000\""},
      {"control character", "\"!a20\\u0007b10\""},
      {"over the length limit", "\"!a20" + std::string(150'000, 'b') + "\""},
      {"digits beyond any integer", "\"!a99999999999999999999\""},
      {"beyond 32 bits", "\"!a4294967296\""},
      {"negative", "\"!a-25\""},
      {"zero ticks", "\"!a0b10\""},
  };
  w().insert_resource(res::LeaderboardTop{level, {}});
  go(GameFlow::GameMenuTop);
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    server.set_fault(kScriptPath, Fault{200, ok_prefix + value + "}", milliseconds(0), false});
    ASSERT_TRUE(pump([&] { return no_tasks(); }));
    platform::log::Capture log({"kestrava::or_none"});
    w().send(kestrava::events::PlayScriptFromSolution{level, solution});
    app->update();
    app->update();
    ASSERT_TRUE(pump([&] { return state(w()) == GameFlow::GameMenuTop && no_tasks(); }));
    EXPECT_TRUE(w().resource<menu::ScriptDownload>().failed);
    EXPECT_FALSE(w().resource<res::CustomScript>().value);
    EXPECT_TRUE(log.contains("request failed: failed to decode krapi response")) << ::testing::PrintToString(log.texts());
  }
  server.clear_faults();
}

struct FailedDownload {
  std::string name;
  std::optional<Fault> fault;
  bool server_gone;
  GameFlow from;
  // The download's line; back on the leaderboard with the server gone, its renewed request adds one.
  size_t error_lines;
};

// Every way a download can end without a script takes the player back, with the note and one error line.
TEST_F(OnlineApp, AFailedOrTimedOutDownloadReturnsToItsScreen) {
  config.total_timeout = milliseconds(1500);
  start(config);
  const std::string solution = submit_directly(level, norm_script(), 1234);
  const std::vector<FailedDownload> cases = {
      {"error status", Fault{500, std::string("{}"), milliseconds(0), false}, false, GameFlow::GameMenuTop, 1},
      {"unknown solution", std::nullopt, false, GameFlow::GameMenuPlay, 1},
      {"server silent", Fault{std::nullopt, std::nullopt, milliseconds(20'000), false}, false, GameFlow::GameMenuPlay, 1},
      {"server gone", std::nullopt, true, GameFlow::GameMenuTop, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_faults();
    if (c.fault) server.set_fault(kScriptPath, *c.fault);
    go(GameFlow::GameMenu);
    if (c.from == GameFlow::GameMenuTop) w().insert_resource(res::LeaderboardTop{level, {}});
    go(c.from);
    ASSERT_TRUE(pump([&] { return no_tasks(); }));
    w().resource<res::Server>().config.base_url = c.server_gone ? "https://127.0.0.1:1" : config.base_url;
    platform::log::Capture log({"kestrava::or_none"});
    w().send(kestrava::events::PlayScriptFromSolution{level, c.name == "unknown solution" ? "nope" : solution});
    app->update();
    app->update();
    EXPECT_EQ(state(w()), GameFlow::GameMenuLoadingScript);
    ASSERT_TRUE(pump([&] { return state(w()) == c.from && no_tasks(); }));
    EXPECT_TRUE(w().resource<menu::ScriptDownload>().failed);
    EXPECT_EQ(log.lines().size(), c.error_lines) << ::testing::PrintToString(log.texts());
    EXPECT_FALSE(w().resource<res::CustomScript>().value);
  }
  server.clear_faults();
}

struct FailedList {
  std::string name;
  std::optional<Fault> fault;  // none: the server is gone
};

// A ranks, overview or leaderboard request that fails, for a bad reply or for the network, leaves its
// failure where the player asked; a later good reply takes it away.
TEST_F(OnlineApp, FailedRankAndLeaderboardRequestsAreMarkedForTheirScreens) {
  config.total_timeout = milliseconds(1500);
  start(config);
  submit_directly(level, norm_script(), 1234);
  const std::string entry_without_ticks = "{\"rank\":1,\"solution\":null,\"user\":\"u\"}";
  const std::vector<FailedList> cases = {
      {"entries without tick-count", Fault{200, "{\"_t\":\"ok\",\"value\":[" + entry_without_ticks + "]}", milliseconds(0), false}},
      {"error status", Fault{503, std::string("{}"), milliseconds(0), false}},
      {"server gone", std::nullopt},
  };
  const std::string ranks_path = "/api/v1/leaderboard/overview/ranks";
  const std::string rank_path = "/api/v1/leaderboard/overview/rank";
  const std::string top_path = "/api/v1/leaderboard/top";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_faults();
    if (c.fault) {
      for (const auto& path : {ranks_path, rank_path, top_path}) server.set_fault(path, *c.fault);
    }
    w().resource<res::Server>().config.base_url = c.fault ? config.base_url : "https://127.0.0.1:1";
    go(GameFlow::GameMenu);
    go(GameFlow::GameMenuPlay);
    ASSERT_TRUE(pump([&] { return no_tasks(); }));
    EXPECT_TRUE(w().resource<res::Ranks>().failed);
    auto commands = w().commands();
    menu::open_overview(w(), commands, level);
    w().flush();
    ASSERT_TRUE(pump([&] { return no_tasks(); }));
    EXPECT_TRUE(w().resource<res::Overview>().failed);
    EXPECT_FALSE(w().resource<res::Overview>().overview);
    menu::open_top(w(), commands, level);
    w().flush();
    app->update();
    ASSERT_TRUE(pump([&] { return state(w()) == GameFlow::GameMenuTop && no_tasks(); }));
    EXPECT_TRUE(w().resource<res::LeaderboardTop>().failed);
    EXPECT_TRUE(w().resource<res::LeaderboardTop>().rows.empty());
  }
  server.clear_faults();
  w().resource<res::Server>().config.base_url = config.base_url;
  go(GameFlow::GameMenuPlay);
  EXPECT_FALSE(w().resource<res::Ranks>().failed);
  ASSERT_TRUE(pump([&] { return !w().resource<res::Ranks>().by_level.empty(); }));
  EXPECT_FALSE(w().resource<res::Ranks>().failed);
}

TEST_F(OnlineApp, AScriptThatArrivesAfterThePlayerLeftTheLoadingScreenIsDropped) {
  start(config);
  const std::string solution = submit_directly(level, norm_script(), 1234);
  server.set_fault(kScriptPath, Fault{std::nullopt, std::nullopt, milliseconds(300), false});
  go(GameFlow::GameMenuPlay);
  w().send(kestrava::events::PlayScriptFromSolution{level, solution});
  app->update();
  app->update();
  ASSERT_EQ(state(w()), GameFlow::GameMenuLoadingScript);
  menu::leave_loading_script(w());
  app->update();
  EXPECT_EQ(state(w()), GameFlow::GameMenuPlay);
  ASSERT_TRUE(pump([&] { return no_tasks() && requests_to(server, kScriptPath) == 1; }));
  for (int i = 0; i < 3; ++i) app->update();
  EXPECT_EQ(state(w()), GameFlow::GameMenuPlay);
  EXPECT_FALSE(w().resource<res::CustomScript>().value);
  EXPECT_FALSE(w().resource<menu::ScriptDownload>().failed);
}

// The result commands drop what no longer fits the screen.
TEST(OnlineResults, RepliesForAnotherLevelOrAnAbsentResourceChangeNothing) {
  World w;
  const msg::UserRankOverview overview{msg::Rank{100, 2, std::nullopt}, {}, {}};
  menu::set_rank_overview(w, std::string("a"), overview);  // no resource: nothing to do
  w.insert_resource(res::Overview{std::string("b"), std::nullopt});
  menu::set_rank_overview(w, std::string("a"), overview);
  EXPECT_FALSE(w.resource<res::Overview>().overview);
  menu::set_rank_overview(w, std::string("b"), overview);
  EXPECT_EQ(w.resource<res::Overview>().overview, overview);
  menu::set_rank_overview(w, std::string("b"), std::nullopt);  // the player has no result there
  EXPECT_FALSE(w.resource<res::Overview>().overview);

  const std::vector<msg::UserRank> rows{{"u", 100, 1, std::string("s")}};
  w.insert_resource(res::LeaderboardTop{"b", {}});
  menu::set_leaderboard_top(w, "a", rows);
  EXPECT_TRUE(w.resource<res::LeaderboardTop>().rows.empty());
  menu::set_leaderboard_top(w, "b", rows);
  EXPECT_EQ(w.resource<res::LeaderboardTop>().rows, rows);

  // Failures mark only the screen still waiting for them; a later reply clears the mark.
  menu::mark_leaderboard_top_failed(w, "a");
  EXPECT_FALSE(w.resource<res::LeaderboardTop>().failed);
  menu::mark_leaderboard_top_failed(w, "b");
  EXPECT_TRUE(w.resource<res::LeaderboardTop>().failed);
  menu::set_leaderboard_top(w, "b", rows);
  EXPECT_FALSE(w.resource<res::LeaderboardTop>().failed);
  menu::mark_rank_overview_failed(w, "a");
  EXPECT_FALSE(w.resource<res::Overview>().failed);
  menu::mark_rank_overview_failed(w, "b");
  EXPECT_TRUE(w.resource<res::Overview>().failed);

  // Ranks always apply, a later record of a level replacing an earlier one.
  w.insert_resource(res::Ranks{{{"old", msg::LevelRank{"old", 1, 1, std::nullopt}}}});
  menu::set_ranks(w, {msg::LevelRank{"a", 5, 9, std::nullopt}, msg::LevelRank{"a", 4, 4, std::nullopt}});
  EXPECT_EQ(w.resource<res::Ranks>().by_level.size(), 1u);
  EXPECT_EQ(w.resource<res::Ranks>().by_level.at("a").rank, 4);
}

TEST(OnlineResults, TextsOfRowsAndBadges) {
  struct Row {
    uint8_t language;
    int64_t rank;
    int64_t ticks;
    std::string row;
    std::string own;
  };
  for (const Row& r : std::vector<Row>{{0, 4, 1234, "4) 12.34s", "4) 12.34s <YOU"},
                                       {1, 3, 1234, "3) 12.34с", "3) 12.34с <ВЫ"},
                                       {0, 7, 1520, "7) 15.20s", "7) 15.20s <YOU"},
                                       {0, 1, 5, "1) 0.05s", "1) 0.05s <YOU"}}) {
    EXPECT_EQ(menu::row_text(r.language, r.rank, r.ticks), r.row);
    EXPECT_EQ(menu::own_row_text(r.language, r.rank, r.ticks), r.own);
  }
  EXPECT_EQ(upd::new_pb_text(0, 1234), "New PB! 12.34s");
  EXPECT_EQ(upd::new_pb_text(1, 1234), "Новый ЛР! 12.34с");
  EXPECT_EQ(upd::new_rank_text(0, 2, 998), "New rank 2! 9.98s");
  EXPECT_EQ(upd::new_rank_text(1, 2, 998), "Новое место 2! 9.98с");
}

TEST(OnlineResults, ABadgeGoesFiveSecondsAfterItAppeared) {
  World w;
  w.insert_resource(platform::app::VirtualTime{});
  const auto badge = w.spawn(kestrava::components::NewRecordTextAnim{20.0f});
  auto at = [&w](double seconds) {
    w.resource<platform::app::VirtualTime>().elapsed =
        std::chrono::duration_cast<platform::app::Duration>(std::chrono::duration<double>(seconds));
    auto commands = w.commands();
    upd::animate_new_record_text(w, commands);
    w.flush();
  };
  at(24.9);
  EXPECT_TRUE(w.is_alive(badge));
  at(25.0);
  EXPECT_FALSE(w.is_alive(badge));
}

}  // namespace
