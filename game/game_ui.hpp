// The in-game GUI's shared settings: the GUI scale and the font sizes the screens use.
#pragma once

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

// The pointer is over the GUI and no script step is focused: mouse buttons and the wheel are the
// GUI's, not the level's.
struct HoverUi {
  bool value = false;
};

// The interface is hidden (the HideUi action).
struct IsHideUi {
  bool value = false;
};

}  // namespace kestrava::game_ui
