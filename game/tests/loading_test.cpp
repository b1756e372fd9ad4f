// Start-up and the loading phase, headless: the stored language and bindings, the registry built
// once from the model file, the switch to the main menu, a broken or missing model file, and the
// guard on the level ids that may be played.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "game/app/main.hpp"
#include "game/assets/asset_wait.hpp"
#include "game/assets/registry.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/play/level_loading.hpp"
#include "game/startup/startup.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/log/capture.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace res = kestrava::resources;
namespace records = kestrava::kvstore::kvrecords::messages;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::DataHome;
using platform::app::App;
using platform::app::World;

// The asset tree is located through a compile-time source path, so the tests do not depend on the
// directory they are started from.
const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// No server at all: the connect task fails at once and the back end is done.
krclient::kr_http::ServerConfig no_server() {
  return {"https://127.0.0.1:9", "", std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
}

App build(std::filesystem::path assets = kAssets) {
  App app = kestrava::main::build_app({krlevels::LevelSet{}, no_server(), std::move(assets)});
  // A fixed step of 10 ms per frame replaces measured time, so what the app's clock shows follows
  // the number of frames run and not the speed of the machine.
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10)});
  return app;
}

// Gives the state in force now. A requested switch sits in NextState until it is applied, which is
// why the last test reads that resource instead.
GameFlow state(World& w) { return w.resource<platform::app::State<GameFlow>>().get(); }

// Frames until the condition holds (or a generous limit for a loaded machine).
template <class F>
bool run_until(App& app, F done) {
  // The steady clock cannot jump when the system time is changed, so the 30 second limit holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // A frame runs before the condition is first tested, so at least one update happens even if
    // the condition already held on entry.
    app.update();
    if (done()) return true;
    // The short pause leaves the processor to background work, such as the connect task, instead
    // of spinning through frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Running out of time is reported to the caller, not asserted here; callers wrap the call in
  // ASSERT_TRUE so that a test stops before reading resources that never appeared.
  return false;
}

// Attaches one shared sink to several named loggers for as long as the object lives, so lines from
// all of them land in a single list. Loggers are looked up by name and outlive a test, hence the
// removal in the destructor. Create it before the app, or lines logged while the app is being
// built are missed.
class CaptureLogs {
 public:
  explicit CaptureLogs(std::vector<std::string> targets) : targets_(std::move(targets)) {
    for (const auto& t : targets_) platform::log::get(t)->sinks().push_back(sink_);
  }
  ~CaptureLogs() {
    // Removes whichever sink is last, not this one by identity. Anything that adds a sink to the
    // same logger later must take it off again before this runs, so captures on one logger have to
    // nest.
    for (const auto& t : targets_) platform::log::get(t)->sinks().pop_back();
  }
  std::vector<platform::log::CapturedLine> lines(spdlog::level::level_enum at_least) const {
    std::vector<platform::log::CapturedLine> out;
    for (auto& l : sink_->lines()) {
      // Levels compare by severity, so asking for warn also returns err and critical lines, and a
      // count of one at warn rules out extra errors as well.
      if (l.level >= at_least) out.push_back(l);
    }
    return out;
  }

 private:
  std::vector<std::string> targets_;
  std::shared_ptr<platform::log::CaptureSink> sink_ = std::make_shared<platform::log::CaptureSink>();
};

TEST(Loading, BuildsTheRegistryOnceAndReachesTheMenuWhenBothFlagsAreSet) {
  DataHome home;
  CaptureLogs logs({"kestrava::startup"});
  App app = build();
  World& w = app.world();
  ASSERT_TRUE(run_until(app, [&] { return w.contains_resource<kestrava::registry::Registry>(); }));
  const auto& reg = w.resource<kestrava::registry::Registry>();
  // The id is copied out because it is compared again after more frames; the later checks fetch
  // the registry anew instead of relying on the reference above.
  const uint64_t rocket = reg.rocket_mesh.id();
  EXPECT_TRUE(reg.rocket_mesh.get() && reg.triangle_mesh.get() && reg.trap_mesh.get() && reg.cross_mesh.get());
  ASSERT_NE(reg.circle_mesh.get(), nullptr);
  // 33 points and 32 triangles of three indices fit a fan of 32 rim points around one centre
  // point.
  EXPECT_EQ(reg.circle_mesh.get()->positions.size(), 33u);
  EXPECT_EQ(reg.circle_mesh.get()->indices.size(), 32u * 3);
  EXPECT_EQ(reg.platform_material.get()->texture.path(), "platform.png");
  EXPECT_EQ(reg.crystal_material.get()->color, (platform::gfx::Color::rgb(0.822f, 0.276f, 0.816f)));
  EXPECT_EQ(reg.record_badge_style.font_size, 80.0f);
  EXPECT_EQ(reg.sliding_sound.path(), (kAssets / "audio/wood-sliding-glass.ogg").string());
  EXPECT_EQ(w.resource<platform::ui::UiTextures>().images.size(), 1u);

  // Hold the back end back: frames go on in the loading phase and nothing is built again.
  const size_t meshes = w.resource<platform::gfx::Assets<platform::gfx::Mesh>>().items.size();
  const size_t materials = w.resource<platform::gfx::Assets<platform::gfx::ColorMaterial>>().items.size();
  // The connect task may have finished already; then nothing would set the flag again, so it is
  // given back after the held frames.
  const bool was_done = w.resource<res::Loading>().backend_done;
  w.resource<res::Loading>().backend_done = false;
  // Stops early if the connect task finishes during these frames and sets the flag itself.
  for (int i = 0; i < 5 && !w.resource<res::Loading>().backend_done; ++i) app.update();
  // With the flag still down, the loading phase must not have ended. If the task raised it
  // meanwhile, the switch may be under way, so the state is left unchecked.
  if (!w.resource<res::Loading>().backend_done) {
    EXPECT_EQ(state(w), GameFlow::LoadGame);
    w.resource<res::Loading>().backend_done = was_done;
  }
  EXPECT_EQ(w.resource<kestrava::registry::Registry>().rocket_mesh.id(), rocket);
  EXPECT_EQ(w.resource<platform::gfx::Assets<platform::gfx::Mesh>>().items.size(), meshes);
  EXPECT_EQ(w.resource<platform::gfx::Assets<platform::gfx::ColorMaterial>>().items.size(), materials);
  EXPECT_EQ(w.resource<platform::ui::UiTextures>().images.size(), 1u);

  ASSERT_TRUE(run_until(app, [&] { return state(w) == GameFlow::GameMenu; }));
  // Reaching the menu removes the resources of the loading phase, so nothing may read them from
  // here on.
  EXPECT_FALSE(w.contains_resource<res::Loading>());
  EXPECT_FALSE(w.contains_resource<kestrava::asset_wait::AssetWait>());
  EXPECT_EQ(w.resource<kestrava::registry::Registry>().rocket_mesh.id(), rocket);
  const auto info = logs.lines(spdlog::level::info);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.front().text, "version: 2.2408.0200");

  // The camera shows all of the 36 x 20 play view in any window shape.
  auto cameras = w.query<const platform::gfx::Camera2d>();
  ASSERT_EQ(cameras.size(), 1u);
  const auto& scaling = std::get<0>(cameras[0]).scaling;
  // The view is 36 / 20 = 1.8 wide for its height. A 2560 x 720 window is wider (3.56), so the
  // height stays 20 and the width grows to about 71.1. A 720 x 1280 window is narrower, so the
  // width stays 36 and the height becomes 36 * 1280 / 720 = 64. At 1280 x 720 the ratio is 1.78,
  // just under 1.8, so the height is 36 * 720 / 1280 = 20.25.
  EXPECT_EQ(platform::gfx::visible_area(scaling, 2560, 720), (platform::gfx::Area{20.0f * 2560.0f / 720.0f, 20.0f}));
  EXPECT_EQ(platform::gfx::visible_area(scaling, 720, 1280), (platform::gfx::Area{36.0f, 64.0f}));
  EXPECT_EQ(platform::gfx::visible_area(scaling, 1280, 720), (platform::gfx::Area{36.0f, 20.25f}));
}

TEST(Loading, AnUnreadableModelKeepsTheLoadingScreenWithOneErrorNamingTheFile) {
  DataHome home;
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("kr-broken-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the app looks for it.
  std::ofstream(dir / "models.glb") << "not a model";
  CaptureLogs logs({platform::gfx::assets_log_target});
  App app = build(dir);
  World& w = app.world();
  ASSERT_TRUE(run_until(app, [&] {
    const auto* wait = w.get_resource<kestrava::asset_wait::AssetWait>();
    // Waiting for the back end as well leaves the failed model as the only thing that can still
    // hold the loading screen. The null check covers frames in which the wait resource does not
    // exist.
    return wait && wait->model.state() == platform::gfx::LoadState::Failed && w.resource<res::Loading>().backend_done;
  }));
  // Extra frames give a wrong switch to the menu, or an error repeated every frame, the chance to
  // show.
  for (int i = 0; i < 5; ++i) app.update();
  EXPECT_EQ(state(w), GameFlow::LoadGame);
  EXPECT_FALSE(w.resource<res::Loading>().assets_ready);
  EXPECT_FALSE(w.contains_resource<kestrava::registry::Registry>());
  const auto errors = logs.lines(spdlog::level::warn);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, spdlog::level::err);
  EXPECT_NE(errors[0].text.find("\"models.glb\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(LoadingDeathTest, AModelWithoutOneOfTheFourMeshesStops) {
  // The threadsafe style runs the test binary afresh for the child process instead of only
  // forking, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        App app;
        platform::gfx::add_asset_plugin(app, kAssets);
        platform::gfx::GltfDocument doc;
        auto& gm = app.world().resource<platform::gfx::Assets<platform::gfx::GltfMesh>>();
        auto& meshes = app.world().resource<platform::gfx::Assets<platform::gfx::Mesh>>();
        for (const char* name : {"rocket", "triangle", "trap"}) {
          // Three-sided discs serve as filler because only the names matter here; the cross is the
          // mesh left out, so its lookup is the one that must stop the process.
          doc.named_meshes[name] = gm.add({{{meshes.add(kestrava::registry::filled_circle(1.0f, 3))}}});
        }
        kestrava::registry::build(app.world(), doc);
      },
      "no entry found for key");
}

// One stored language and the value expected after start-up. No value in lang means nothing is
// written at all, which differs from storing an empty string.
struct StoredCase {
  const char* name;
  std::optional<std::string> lang;
  uint8_t language;
};

TEST(Startup, AppliesOnlyExactLanguageNames) {
  // Only ru gives 1, while 0 is both English and the default. RU and en-US show that case is not
  // folded and a region is not cut off.
  for (const StoredCase& c : {StoredCase{"ru", "ru", 1}, StoredCase{"en", "en", 0}, StoredCase{"RU", "RU", 0},
                              StoredCase{"en-US", "en-US", 0}, StoredCase{"empty", "", 0},
                              StoredCase{"missing", std::nullopt, 0}}) {
    SCOPED_TRACE(c.name);
    DataHome home;
    App app = build("/nonexistent-assets");
    if (c.lang) {
      // The store exists as soon as the app is built, but the value must be written before the
      // first update, which is when it is applied.
      ASSERT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), *c.lang).ok());
    }
    app.update();
    EXPECT_EQ(app.world().resource<res::Localization>().value, c.language);
  }
}

TEST(Startup, StoredBindingsApplyOnlyWhenTheyBindEveryActionAndPassValidation) {
  using kestrava::input_conf::ActionConf;
  using kestrava::input_conf::InputAction;
  const auto defaults = kestrava::input_conf::default_input_conf().bindings;
  // Turns bindings into the form the store keeps, with actions and keys as records, so the cases
  // go through the same decoding as a player's saved settings.
  const auto to_records = [](const std::vector<ActionConf>& list) {
    records::StoredBindings out;
    for (const auto& b : list) {
      out.push_back(records::ActionConf{std::string(kestrava::input_conf::action_name(b.action)),
                                        kestrava::input_conf::key_combination_to_record(b.comb)});
    }
    return out;
  };
  // Accepted: the defaults in reverse order.
  std::vector<ActionConf> reversed(defaults.rbegin(), defaults.rend());
  // Missing an action.
  std::vector<ActionConf> partial(defaults.begin(), defaults.end() - 1);
  // Refused by the validator: one combination bound twice.
  std::vector<ActionConf> doubled = defaults;
  // Every action is still bound, so the check for missing actions passes and only the validator
  // can turn this list down.
  doubled.push_back(defaults.front());

  struct Case {
    const char* name;
    records::StoredBindings stored;
    bool applies;
    // Null means that no warning may be logged.
    const char* warning;
  };
  for (const Case& c : {Case{"reordered", to_records(reversed), true, nullptr},
                        Case{"an action unbound", to_records(partial), false, "do not bind"},
                        Case{"empty", {}, false, "do not bind"},
                        Case{"refused", to_records(doubled), false, "refused"}}) {
    SCOPED_TRACE(c.name);
    DataHome home;
    CaptureLogs logs({"kestrava::startup"});
    App app = build("/nonexistent-assets");
    ASSERT_TRUE(app.world().resource<res::KvStore>().set(std::string("input"), c.stored).ok());
    app.update();
    // The comparison depends on order, so the reversed list proves that the stored bindings were
    // taken and not the equivalent defaults.
    EXPECT_EQ(app.world().resource<kestrava::input_conf::InputConf>().bindings, c.applies ? reversed : defaults);
    const auto warnings = logs.lines(spdlog::level::warn);
    if (c.warning) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].text.find(c.warning), std::string::npos) << warnings[0].text;
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// Writes a stored text as it is, past the store's encoder.
void put_raw(const res::KvStore& store, const std::string& key, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv_pairs (id, value) VALUES (?, ?)", -1, &stmt, nullptr),
            SQLITE_OK);
  // Lengths are passed explicitly so that a text with a NUL inside is stored whole instead of
  // ending at that byte. SQLITE_TRANSIENT makes SQLite take its own copy.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  // The statement has to be finalized first, since sqlite3_close refuses to close a connection
  // that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Every stored value that cannot be used is dropped for its default with one warning saying what
// was wrong and what is used instead; a value far larger than any valid one is refused unread.
TEST(Startup, UnreadableStoredValuesFallBackWithOneWarningEach) {
  const std::string script_key = res::DelayedScriptStore::key_for("lvl");
  // A well-formed JSON string of 10,485,760 characters, so its size is the only reason to call it
  // unreadable. Had it been decoded, the language case would report an unknown language instead.
  const std::string big_string = "\"" + std::string(10 << 20, 'x') + "\"";
  std::string big_list = "[";
  for (int i = 0; i < 100'000; ++i) {
    // Each entry is valid by itself and takes about 105 bytes with its comma, so the list comes to
    // roughly 10.5 MB and is turned down for its size, not its content.
    big_list += std::string(i ? "," : "") +
                R"({"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Space"}}}})";
  }
  big_list += "]";
  const std::string unknown_key =
      R"([{"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"KeyNope"}}}}])";
  const std::string unknown_action =
      R"([{"action":"Fly","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Space"}}}}])";
  struct Case {
    const char* name;
    std::string key;
    std::string stored;
    const char* warning;
  };
  // The warnings tell two stages apart: text that does not decode to the expected type, such as
  // the number 1 for a language, is unreadable, while text that decodes but means nothing usable,
  // such as "fr" or "hello", gets a message of its own.
  const std::vector<Case> cases = {
      {"language fr", "lang", R"("fr")", "stored language is neither"},
      {"language empty", "lang", R"("")", "stored language is neither"},
      {"language a number", "lang", "1", "stored language is unreadable"},
      {"language 10 MB", "lang", big_string, "stored language is unreadable"},
      {"bindings not JSON", "input", "[{", "stored key bindings are unreadable"},
      {"bindings an object", "input", "{}", "stored key bindings are unreadable"},
      {"bindings with an unknown key", "input", unknown_key, "unknown action, key or button"},
      {"bindings with an unknown action", "input", unknown_action, "unknown action, key or button"},
      {"bindings of 100 000 entries", "input", big_list, "stored key bindings are unreadable"},
      {"script 10 MB", script_key, big_string, "saved script of level \"lvl\" is unreadable"},
      {"script with NUL", script_key, std::string("\"x\0x\"", 5), "saved script of level \"lvl\" is unreadable"},
      {"script invalid UTF-8", script_key, "\"\xff\xfe\"", "saved script of level \"lvl\" is unreadable"},
      {"script not JSON", script_key, "vx25", "saved script of level \"lvl\" is unreadable"},
      {"script a number", script_key, "25", "saved script of level \"lvl\" is unreadable"},
      {"script not a script", script_key, R"("hello")", "is not a script the reader takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    CaptureLogs logs({"kestrava::startup", kestrava::level_loading::log_target});
    App app = build("/nonexistent-assets");
    World& w = app.world();
    // Written before the first update, since language and bindings are read during it.
    put_raw(w.resource<res::KvStore>(), c.key, c.stored);
    app.update();
    // The saved script is read per level, not at start-up, so a current level is needed; its id
    // must match the one used for script_key.
    w.insert_resource(res::GameLevel{"lvl", ""});
    auto commands = w.commands();
    kestrava::level_loading::init_script_store(w, commands);
    // Changes queued in the command buffer reach the world only on flush, so the checks below must
    // come after it.
    w.flush();
    // All three settings are checked in each case, so one bad value must not disturb the other
    // two.
    EXPECT_EQ(w.resource<res::Localization>().value, 0);
    EXPECT_EQ(w.resource<kestrava::input_conf::InputConf>().bindings, kestrava::input_conf::default_input_conf().bindings);
    EXPECT_EQ(w.resource<kestrava::input::PlayerScript>().script, gameplay_sim::Script{});
    const auto warnings = logs.lines(spdlog::level::warn);
    // The count covers both loggers, which also shows that the two settings with nothing stored
    // fall back silently.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].text.find(c.warning), std::string::npos) << warnings[0].text;
  }
}

TEST(MainMenu, OnlyBuiltInLevelsAndTheTutorialMayBePlayed) {
  DataHome home;
  App app = kestrava::main::build_app({krlevels::LevelSet{}, no_server(), "/nonexistent-assets"});
  World& w = app.world();
  using kestrava::game_menu::menu_ui::request_play;
  // A refused id must leave no switch pending, so the return value and the queued state are
  // checked together.
  EXPECT_FALSE(request_play(w, "not-a-level"));
  EXPECT_FALSE(w.resource<platform::app::NextState<GameFlow>>().pending);
  EXPECT_TRUE(request_play(w, krlevels::tutorial_level().id));
  // No frame is run, so the accepted request is seen as a pending switch; request_play queues the
  // change and does not enter the level itself.
  EXPECT_EQ(w.resource<platform::app::NextState<GameFlow>>().pending, GameFlow::Play);
}

}  // namespace
