// The settings screen, its secret window before and after the confirmation, and the key-binding screen
// with a capture in progress, in English and Russian, each against its reference picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "game/app/main.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/menus/controls_screen.hpp"
#include "game/menus/settings_ui.hpp"
#include "game/tests/test_support.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"
#include "tests/gui/shot.hpp"

namespace {

namespace res = kestrava::resources;
namespace controls_ui = kestrava::game_menu::controls_ui;
using kestrava::game_flow::GameFlow;
using kestrava::game_menu::menu_ui::ShowSecret;
using platform::app::App;
using platform::app::World;
using kr_gui_test::state;
using kr_gui_test::menu_ready;

const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// Offline, in the given language, with made-up credentials as if the connect task had settled them.
// `arrange` runs once on the screen reached from the menu; the shot is taken when `ready` holds.
std::optional<platform::gfx::Image> shoot(uint8_t language, GameFlow screen, const std::function<void(World&)>& arrange,
                                          const std::function<bool(World&)>& ready) {
  kestrava::test_support::DataHome home;
  App app = kestrava::main::build_app(
      {krlevels::LevelSet{},
       {"https://127.0.0.1:9", "", std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)},
       kAssets});
  if (language == 1) {
    EXPECT_TRUE(app.world().resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  int step = 0;
  return kr_gui_test::capture(app, [&](World& w) {
    if (step == 0 && menu_ready(w)) {
      w.insert_resource(res::Secret{krclient::messages::Secret{"c3b1f0e2-7a41-4d5e-9b1c-2f6a8e0d4c17", "qV7-example-Pw"}});
      w.resource<platform::app::NextState<GameFlow>>().set(screen);
      step = 1;
    } else if (step == 1 && state(w) == screen) {
      arrange(w);
      step = 2;
    }
    return step == 2 && ready(w);
  });
}

const char* lang_name(uint8_t language) { return language == 1 ? "ru" : "en"; }

TEST(SettingsScreens, SettingsScreen) {
  for (uint8_t language : {0, 1}) {
    auto shot = shoot(language, GameFlow::GameMenuSettings, [](World&) {}, [](World&) { return true; });
    ASSERT_TRUE(shot);
    EXPECT_TRUE(kr_gui_test::matches_reference(std::string("settings-") + lang_name(language), *shot));
  }
}

TEST(SettingsScreens, SecretWindowBeforeAndAfterTheConfirmation) {
  for (uint8_t language : {0, 1}) {
    for (uint8_t view : {ShowSecret::explanation, ShowSecret::secret}) {
      auto shot = shoot(
          language, GameFlow::GameMenuSettings,
          [view](World& w) {
            auto& show = w.resource<ShowSecret>();
            show.open = true;
            show.view = view;
          },
          [](World&) { return true; });
      ASSERT_TRUE(shot);
      const std::string name = std::string(view == ShowSecret::explanation ? "secret-explanation-" : "secret-shown-") +
                               lang_name(language);
      EXPECT_TRUE(kr_gui_test::matches_reference(name, *shot));
    }
  }
}

// The main cell of "Toggle engine A" captures "KeyG" held with the wheel turned down.
TEST(SettingsScreens, KeyBindingScreenDuringACapture) {
  for (uint8_t language : {0, 1}) {
    auto shot = shoot(
        language, GameFlow::GameMenuControls,
        [](World& w) {
          controls_ui::NewKey capture = controls_ui::NewKey::capture(w, kestrava::input_conf::InputAction::ToggleA, false);
          capture.scan->main = controls_ui::ScanInput{kestrava::input_conf::KeyboardKey{kestrava::input_conf::KeyCode::KeyG, {}}};
          capture.scan->second = controls_ui::ScanInput{kestrava::input_conf::Direction::Negative};
          w.resource<controls_ui::NewKey>() = capture;
        },
        [](World&) { return true; });
    ASSERT_TRUE(shot);
    EXPECT_TRUE(kr_gui_test::matches_reference(std::string("controls-capture-") + lang_name(language), *shot));
  }
}

}  // namespace
