// The in-game GUI's shared settings: the GUI scale and the font sizes the screens use.
#pragma once

#include <string>

#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::game_ui {

inline constexpr float ui_scale = 1.5f;
// The GUI's default text size and the larger sizes some screens use, in GUI points.
inline constexpr float default_text_size = 14.0f;
inline constexpr float loading_text_size = 25.0f;

// Whether the pointer is over the GUI.
struct HoverUi {
  bool value = false;
};

// Whether the GUI is hidden.
struct IsHideUi {
  bool value = false;
};

// The script panel's text view.
struct ScriptStringUi {
  std::string text;
  bool changed = false;
  bool focused = false;
};

// Whether the in-game help window is shown.
struct InGameHelpUi {
  bool value = false;
};

// Start-up system: the GUI scale becomes 1.5.
void setup_ui_scale(platform::app::World& world, platform::app::Commands& commands);

}  // namespace kestrava::game_ui
