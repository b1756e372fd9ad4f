// The restart prompt, shown after an account secret was pasted: only "Exit" leaves it.
#pragma once

#include "platform/app/world.hpp"

namespace kestrava::ask_restart_ui {

void ui(platform::app::World& world);

}  // namespace kestrava::ask_restart_ui
