// The script panel and the help window during play, in a real window, in English and Russian. The
// tutorial is entered as the main menu enters it, a five-step script arrives through the script-edit
// event path, and the game clock advances by a fixed step per frame with a seeded effect source, so
// the scene behind the panel is the same picture on every run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include "game/app/main.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/input/input.hpp"
#include "game/menus/game_ui.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/app/time.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"
#include "tests/gui/shot.hpp"

namespace {

namespace res = kestrava::resources;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::DataHome;
using platform::app::App;
using platform::app::World;
using kr_gui_test::state;
using kr_gui_test::menu_ready;

const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// Every key text of a step appears: "* *", "A *", "A B", "* B". The first step keeps the engines off
// past the moment of the picture, so the scene behind the GUI shows no flames.
constexpr const char* kScript = "xx300vx26vv29xv15vx52";
constexpr uint32_t kScriptSteps = 5;
// The panel shows nothing for the first 1.5 s of a level; at 60 frames a second of game time the
// script arrives after that, and the picture is taken one second of run later.
constexpr int kScriptFrame = 100;
constexpr int kShotFrame = 160;

// Narrow enough that the centred durations lie within the focus band of the panel's left edge.
constexpr float kNarrowWidth = 80.0f;
// The third step from the top of the list: the list runs from the newest step to the oldest.
constexpr uint32_t kFocused = kScriptSteps - 3;

struct PanelCase {
  const char* name;
  uint8_t language;
  bool help;  // the help window open, at the panel's default width; else a narrow panel with a focused step
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class ScriptPanelScreens : public ::testing::TestWithParam<PanelCase> {};

TEST_P(ScriptPanelScreens, MatchesItsReference) {
  const PanelCase& c = GetParam();
  DataHome home;
  App app = kestrava::main::build_app(
      {krlevels::built_in_levels(),
       {"https://127.0.0.1:9", "", std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)},
       kAssets});
  World& world = app.world();
  if (c.language == 1) {
    ASSERT_TRUE(world.resource<res::KvStore>().set(std::string("lang"), std::string("ru")).ok());
  }
  world.insert_resource(kestrava::rng::Rng{std::mt19937(2024)});
  world.resource<platform::app::TimeUpdateStrategy>().manual_step = std::chrono::nanoseconds(16'666'667);

  int play_frames = -1;
  auto shot = kr_gui_test::capture(
      app,
      [&](World& w) {
        if (play_frames < 0) {
          if (menu_ready(w)) {
            const gameplay_sim::Level tutorial = krlevels::tutorial_level();
            w.insert_resource(res::IsTutorial{true});
            w.insert_resource(res::GameLevel{tutorial.id, tutorial.name});
            w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
            play_frames = 0;
          }
          return false;
        }
        if (state(w) != GameFlow::Play) return false;
        ++play_frames;
        if (play_frames == kScriptFrame) {
          w.send(kestrava::input::PlayerScriptInput{kestrava::input::PlayerScriptInput::SetScript{kScript}});
          if (c.help) {
            w.resource<kestrava::game_ui::InGameHelpUi>().shown = true;
          } else {
            w.resource<kestrava::game_ui::ScriptPanelState>().width = kNarrowWidth;
          }
        }
        if (!c.help && play_frames > kScriptFrame) {
          // On the duration label of the focused step: the panel's left edge plus half its width,
          // the first label's row plus two steps of label and button.
          const float scale = kestrava::game_ui::ui_scale;
          const int x = 1280 - static_cast<int>(kNarrowWidth * scale / 2.0f);
          const int y = 93 + 2 * 62;
          SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), x, y);
        }
        if (play_frames < kShotFrame) return false;
        const auto& script = w.resource<kestrava::input::PlayerScript>().script;
        if (script.steps().size() != kScriptSteps) return false;
        return c.help || w.resource<res::StepFocus>().index == kFocused;
      },
      1);
  ASSERT_TRUE(shot);
  EXPECT_EQ(world.resource<kestrava::input::PlayerScript>().script.to_step_string(), kScript);
  EXPECT_TRUE(kr_gui_test::matches_reference(c.name, *shot));
}

INSTANTIATE_TEST_SUITE_P(Screens, ScriptPanelScreens,
                         ::testing::Values(PanelCase{"script-panel-en", 0, false},
                                           PanelCase{"script-panel-ru", 1, false},
                                           PanelCase{"script-help-en", 0, true},
                                           PanelCase{"script-help-ru", 1, true}),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
