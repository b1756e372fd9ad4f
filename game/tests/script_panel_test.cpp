// The script panel driven by pointer events in a windowless GUI: empty at first but still the GUI's,
// narrowed from its left edge so the pointer on a duration focuses that step, a click on a step's
// button cutting the script, and the script window's copy and paste.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input.hpp"
#include "game/menus/game_ui.hpp"
#include "game/tests/headless_gui.hpp"
#include "gameplay_sim/parser.hpp"
#include "platform/gfx/components.hpp"

namespace {

using namespace kestrava;
using namespace std::chrono_literals;
using input::PlayerScriptInput;

struct ScriptPanel : ::testing::Test {
  platform::app::App app;
  test_support::HeadlessGui gui{app.world(), 1.5f};
  platform::app::EventReader<PlayerScriptInput> reader;

  ScriptPanel() {
    app.insert_resource(input_conf::default_input_conf());
    app.insert_resource(resources::Localization{});
    app.add_event<PlayerScriptInput>();
    auto script = gameplay_sim::Script::from_step_string("xx10vx20xv30");
    app.insert_resource(input::PlayerScript{std::get<gameplay_sim::Script>(script)});
    app.insert_resource(input::ReplayScript{});
    app.insert_resource(resources::LevelStartUiWorkaround{0.0});
    app.add_systems(platform::app::Update, game_ui::player_script_ui);
    w().resource<platform::app::TimeUpdateStrategy>().manual_step = 100ms;
  }
  platform::app::World& w() { return app.world(); }
  void frame() { gui.frame(app, 0.1f); }
  std::vector<std::string> edits() {
    std::vector<std::string> out;
    for (const PlayerScriptInput& e : w().read(reader)) {
      if (auto* t = std::get_if<PlayerScriptInput::Truncate>(&e.kind)) out.push_back("truncate " + std::to_string(t->keep));
      if (auto* s = std::get_if<PlayerScriptInput::SetScript>(&e.kind)) out.push_back("set " + s->text);
    }
    return out;
  }
};

TEST_F(ScriptPanel, NarrowPanelFocusesStepsAndButtonsCutTheScript) {
  // Empty for the first 1.5 s, yet the pointer over it is over the GUI.
  gui.mouse_at(1200.0f, 300.0f);
  frame();
  frame();
  EXPECT_TRUE(w().resource<game_ui::HoverUi>().value);
  for (int i = 0; i < 15; ++i) frame();

  // At the default width the durations lie well right of the focus band: no step is focused.
  const float left = 1280.0f - game_ui::panel_default_width * 1.5f;
  for (float y = 0.0f; y < 200.0f; y += 3.0f) {
    gui.mouse_at(1280.0f - game_ui::panel_default_width * 0.75f, y);
    frame();
    EXPECT_FALSE(w().resource<resources::StepFocus>().index.has_value()) << y;
  }

  // Drag the left edge to the right: the panel narrows to its minimum.
  gui.mouse_at(left + 2.0f, 400.0f);
  frame();
  gui.mouse_button(0, true);
  frame();
  for (float x = left + 2.0f; x <= 1270.0f; x += 40.0f) {
    gui.mouse_at(x, 400.0f);
    frame();
  }
  gui.mouse_button(0, false);
  frame();
  EXPECT_EQ(w().resource<game_ui::ScriptPanelState>().width, game_ui::panel_min_width);

  // Down the middle of the narrow panel: the first duration met is the newest step's, and while a
  // step is focused the pointer is not the GUI's.
  std::optional<uint32_t> first_focus;
  float focus_y = 0.0f;
  for (float y = 0.0f; y < 300.0f && !first_focus; y += 2.0f) {
    gui.mouse_at(1280.0f - 37.5f, y);
    frame();
    first_focus = w().resource<resources::StepFocus>().index;
    focus_y = y;
  }
  ASSERT_EQ(first_focus, std::optional<uint32_t>(2));
  EXPECT_FALSE(w().resource<game_ui::HoverUi>().value);

  // Below the label, the newest step's button: resting on it replays from its start; a click keeps
  // every step.
  w().resource<input::ReplayScript>() = {};
  gui.mouse_at(1280.0f - 37.5f, focus_y + 25.0f);
  frame();
  EXPECT_FALSE(w().resource<resources::StepFocus>().index.has_value());
  EXPECT_EQ(w().resource<input::ReplayScript>(), input::ReplayScript::from_tick(30));
  edits();
  gui.mouse_button(0, true);
  frame();
  // Held down on the button, the press is still the GUI's: it must not reach the level as a toggle.
  EXPECT_TRUE(w().resource<game_ui::HoverUi>().value);
  gui.mouse_button(0, false);
  frame();
  EXPECT_THAT(edits(), ::testing::ElementsAre("truncate 3"));
}

// The level's view is fitted beside the panel: the camera leaves out the panel's width as it is
// drawn, follows a drag of its edge, and takes the whole window back when the GUI is hidden.
TEST_F(ScriptPanel, TheCameraLeavesOutThePanelAsItIsDrawn) {
  const auto spawned = w().spawn(platform::gfx::Camera2d{});
  const auto inset = [&] { return w().get<platform::gfx::Camera2d>(spawned)->inset_right; };
  frame();
  EXPECT_FLOAT_EQ(inset(), game_ui::panel_default_width * 1.5f);

  const float left = 1280.0f - game_ui::panel_default_width * 1.5f;
  gui.mouse_at(left + 2.0f, 400.0f);
  frame();
  gui.mouse_button(0, true);
  frame();
  gui.mouse_at(left - 148.0f, 400.0f);
  frame();
  gui.mouse_button(0, false);
  frame();
  const float widened = w().resource<game_ui::ScriptPanelState>().width * 1.5f;
  EXPECT_GT(widened, game_ui::panel_default_width * 1.5f);
  EXPECT_FLOAT_EQ(inset(), widened);

  w().resource<game_ui::IsHideUi>().value = true;
  frame();
  EXPECT_FLOAT_EQ(inset(), 0.0f);
  w().resource<game_ui::IsHideUi>().value = false;
  frame();
  EXPECT_FLOAT_EQ(inset(), widened);
}

TEST_F(ScriptPanel, ScriptWindowReadsCapsAndPastesBack) {
  for (int i = 0; i < 16; ++i) frame();
  auto& window = w().resource<game_ui::ScriptStringUi>();
  auto& state = w().resource<game_ui::ScriptPanelState>();
  window.shown = true;
  window.editing = true;
  window.text = "hello";
  frame();
  EXPECT_FALSE(state.checked_readable);
  window.text = "!a20b15";
  frame();
  EXPECT_TRUE(state.checked_readable);
  window.text = "xx10";
  frame();
  EXPECT_TRUE(state.checked_readable);
  window.text = std::string(gameplay_sim::kMaxScriptTextBytes + 1, ' ');
  frame();
  EXPECT_FALSE(state.checked_readable);
  window.text.clear();
  frame();
  EXPECT_TRUE(state.checked_readable);  // the empty text is the one-step script
}

// Pressing a button of the panel keeps the pointer the GUI's, so the press does not also reach the
// level's bindings (the left button toggles engine A).
TEST_F(ScriptPanel, APressOnAButtonStaysTheGuis) {
  for (int i = 0; i < 16; ++i) frame();
  // The "Script" button at the top of the panel.
  gui.mouse_at(1280.0f - game_ui::panel_default_width * 0.75f, 20.0f);
  frame();
  ASSERT_TRUE(w().resource<game_ui::HoverUi>().value);
  gui.mouse_button(0, true);
  frame();
  EXPECT_TRUE(w().resource<game_ui::HoverUi>().value);
  gui.mouse_button(0, false);
  frame();
  EXPECT_TRUE(w().resource<game_ui::HoverUi>().value);
  EXPECT_TRUE(w().resource<game_ui::ScriptStringUi>().shown);
}

}  // namespace
