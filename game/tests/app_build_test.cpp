// The headless application build: state, resources and events as the first frame finds them, and the
// connect task's results reaching the world through handle_tasks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/gfx/render_settings.hpp"

namespace {

namespace res = kestrava::resources;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::config_for;
using kestrava::test_support::DataHome;
using kr_test_server::Fault;
using kr_test_server::TestServer;
using platform::app::App;
using platform::app::World;

// build_app opens the settings store itself, before any update: the first test finds the database
// file already on disk. Callers therefore declare a DataHome first.
App build(const krclient::kr_http::ServerConfig& server, krlevels::LevelSet levels = {}) {
  // No model file: these tests follow the connect task alone, and loading never completes.
  App app = kestrava::main::build_app({std::move(levels), server, std::filesystem::path("/nonexistent-assets")});
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10)});
  return app;
}

// A result of 1 shows that the event type is registered in the built world and that none of its
// kind was waiting before. No update runs between sending and reading, so no frame can drop the
// event.
template <class E>
size_t sent_and_read(World& w, E event) {
  w.send(std::move(event));
  return w.events<E>().all().size();
}

TEST(AppBuild, EveryResourceStateAndEventIsInPlaceWithItsFirstValue) {
  DataHome home;
  TestServer server;
  krlevels::LevelSet levels = krlevels::LevelSet::from_levels({krlevels::tutorial_level()});
  // The id is copied out here because the level set is moved into the build on the next line.
  const std::string id = levels.ids.at(0);
  App app = build(config_for(server), std::move(levels));
  World& w = app.world();

  EXPECT_EQ(w.resource<platform::app::State<GameFlow>>().get(), GameFlow::LoadGame);
  EXPECT_FALSE(w.resource<platform::app::NextState<GameFlow>>().pending);
  EXPECT_EQ(w.resource<platform::gfx::Msaa>(), platform::gfx::Msaa{4});
  EXPECT_EQ(w.resource<platform::gfx::ClearColor>(), (platform::gfx::ClearColor{0.75f, 0.75f, 0.85f, 1.0f}));
  // 2 is both the starting value and what every failed connection leaves behind; the connect cases
  // below end with 0 for a session and 1 for differing versions.
  EXPECT_EQ(w.resource<res::OnlineStatus>().value, 2);
  EXPECT_EQ(w.resource<res::Loading>(), (res::Loading{false, false}));
  EXPECT_EQ(w.resource<res::Levels>().ids, std::vector<std::string>{id});
  EXPECT_EQ(w.resource<res::Levels>().by_id.at(id).name, "Tutorial 1");
  EXPECT_EQ(w.resource<res::Localization>().value, 0);
  EXPECT_TRUE(std::filesystem::exists(w.resource<res::KvStore>().path));
  EXPECT_FALSE(w.resource<res::Secret>().value);
  EXPECT_FALSE(w.resource<res::Online>().value);
  EXPECT_TRUE(w.resource<res::Ranks>().by_level.empty());
  EXPECT_EQ(w.resource<res::SessionId>().value, 0u);
  EXPECT_FALSE(w.resource<res::IsTutorial>().value);
  EXPECT_FALSE(w.resource<res::CustomScript>().value);
  EXPECT_EQ(w.resource<kestrava::input_conf::InputConf>().bindings, kestrava::input_conf::default_input_conf().bindings);
  const auto& flags = w.resource<kestrava::input::InputFlags>();
  EXPECT_TRUE(flags.armed_releases.empty() && flags.blocked_triggers.empty() && !flags.pending_main);
  EXPECT_EQ(w.resource<platform::app::FixedTime>().timestep, std::chrono::milliseconds(10));

  EXPECT_EQ(sent_and_read(w, kestrava::input::PlayerScriptInput{kestrava::input::PlayerScriptInput::AddStep{}}), 1u);
  EXPECT_EQ(sent_and_read(w, kestrava::events::PlayerWaitChange{true}), 1u);
  EXPECT_EQ(sent_and_read(w, kestrava::events::SubmitSolution{id, "!ab10", 10}), 1u);
  EXPECT_EQ(sent_and_read(w, kestrava::events::PlayScriptFromSolution{id, "s1"}), 1u);

  // The first frame: start-up has started the connect task, and the state stays where it began.
  app.update();
  EXPECT_EQ(w.resource<platform::app::State<GameFlow>>().get(), GameFlow::LoadGame);
  EXPECT_FALSE(w.resource<platform::app::NextState<GameFlow>>().pending);
}

// The zeroed sin_port lets bind pick a free port, and getsockname reads back which one. The socket
// is closed without ever listening, so a connection there is refused at once instead of waiting
// for a time-out.
std::string closed_port_url() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  EXPECT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(probe);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// api_version is what the server reports and fault_path the one path that answers with an error,
// if any. secret and online tell whether those resources hold a value at the end; status is the
// final OnlineStatus.
struct WorldCase {
  std::string name;
  std::string api_version;
  std::optional<std::string> fault_path;
  bool server_down;
  bool secret;
  bool online;
  uint8_t status;
};

// Every outcome of the connect task: the world sees nothing until the frame whose flush applies the
// whole queue, back-end-done included.
TEST(AppBuild, ConnectResultsReachTheWorldTogetherWithBackendDone) {
  // The client's version is 2.2408.0200, so only the row with 2.2409.0100 is outdated. That row
  // gets a secret without a session, whereas equal versions without a token give the world
  // neither.
  const std::vector<WorldCase> cases = {
      {"new account fails", "2.2408.0200", "/api/v1/new-user", false, false, false, 2},
      {"version fails", "2.2408.0200", "/api/v1/version", false, false, false, 2},
      {"versions differ", "2.2409.0100", std::nullopt, false, true, false, 1},
      {"versions equal, token", "2.2408.0200", std::nullopt, false, true, true, 0},
      {"versions equal, no token", "2.2408.0200", "/api/v1/auth", false, false, false, 2},
      {"server down", "2.2408.0200", std::nullopt, true, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new data folder per case keeps an account made in one case from being found by the next.
    // The folder and the server are declared before the app, so they are destroyed after it.
    DataHome home;
    TestServer server({c.api_version});
    if (c.fault_path) server.set_fault(*c.fault_path, Fault{500, std::string("{}")});
    auto config = config_for(server);
    if (c.server_down) config.base_url = closed_port_url();
    App app = build(config);
    World& w = app.world();

    // The limit turns a task that never finishes into a failed check after the loop instead of an
    // endless test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Checked before each update, so a frame that applied a secret, session or status without
      // also setting backend_done is caught on the next pass. In the outdated case the status must
      // go from 2 to 1 in the very update that ends the loop.
      EXPECT_FALSE(w.resource<res::Secret>().value);
      EXPECT_FALSE(w.resource<res::Online>().value);
      EXPECT_EQ(w.resource<res::OnlineStatus>().value, 2);
      app.update();
      done = w.resource<res::Loading>().backend_done;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(w.resource<res::Loading>().assets_ready);
    EXPECT_EQ(w.resource<res::Secret>().value.has_value(), c.secret);
    EXPECT_EQ(w.resource<res::Online>().value.has_value(), c.online);
    EXPECT_EQ(w.resource<res::OnlineStatus>().value, c.status);
    // handle_tasks despawns the task's entity right after its queue, in the same flush, so none is
    // left once backend_done is seen.
    EXPECT_TRUE((w.query<platform::app::Entity, const kestrava::components::Compute>().empty()));
    if (c.online) {
      const auto& session = *w.resource<res::Online>().value;
      EXPECT_EQ(session.player_id, w.resource<res::Secret>().value->id);
      EXPECT_EQ(session.password, w.resource<res::Secret>().value->password);
      EXPECT_EQ(session.api_version, c.api_version);
    }
  }
}

}  // namespace

// Vector equality checks order as well as membership, so a level missing, added or moved in the
// defaults fails here.
TEST(AppBuild, TheGameOffersTheBuiltInLevelsInPlayOrder) {
  const kestrava::main::BuildOptions options;
  const auto ids = krlevels::built_in_level_ids();
  EXPECT_EQ(options.levels.ids, std::vector<std::string>(ids.begin(), ids.end()));
}
