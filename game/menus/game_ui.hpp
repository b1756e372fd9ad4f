// The in-game GUI's shared settings: the GUI scale and the font sizes the screens use.
#pragma once

#include <string>

#include "game/core/ui_state.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::game_ui {

inline constexpr float ui_scale = 1.5f;
// The GUI's default text size and the larger sizes some screens use, in GUI points.
inline constexpr float default_text_size = 14.0f;
inline constexpr float loading_text_size = 25.0f;

// Start-up system: the GUI scale becomes 1.5.
void setup_ui_scale(platform::app::World& world, platform::app::Commands& commands);

}  // namespace kestrava::game_ui

namespace kestrava::game_ui {

// Game seconds since the last replay-from-step request of the step list.
struct RepeatDelay {
  float seconds = 0.0f;
};

// Panel widths in GUI points.
inline constexpr float panel_default_width = 200.0f;
inline constexpr float panel_min_width = 50.0f;
// The pointer further right than this from the panel's left edge scrolls the list instead of
// focusing a step.
inline constexpr float panel_focus_band = 45.0f;

// The panel's own state between frames, for the whole run of the program.
struct ScriptPanelState {
  RepeatDelay repeat_delay;
  bool scroll = false;
  float width = panel_default_width;
  // Whether `text` of the script window reads as a script, checked once per change of the text.
  std::string checked_text;
  bool checked_readable = true;
  bool checked_once = false;
};

// The script panel on the right and its two windows, once per frame of play.
void player_script_ui(platform::app::World& world);

// Keeps the tutorial's hint box centred in the view left of the script panel, so a long hint (the
// Russian ones are) never runs under the panel; follows the panel's width as it is dragged.
void keep_hint_beside_panel(platform::app::World& world);

}  // namespace kestrava::game_ui
