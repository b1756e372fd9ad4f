// The loading screen.
#pragma once

#include "platform/app/world.hpp"

namespace kestrava::load_ui {

inline constexpr const char* loading_text = "Loading...";

// "Loading..." at the top of the window, centred; under it, the model file's load error if it failed.
void load_ui(platform::app::World& world);

}  // namespace kestrava::load_ui
