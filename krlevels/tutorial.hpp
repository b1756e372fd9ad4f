// The tutorial level, compiled in as its level JSON text and read afresh whenever it is needed.
#pragma once

#include <string_view>

#include "gameplay_sim/level.hpp"

namespace krlevels {

// The tutorial's level JSON text (indented, keys in schema order).
std::string_view tutorial_text();

// Reads the tutorial text on every call.
gameplay_sim::Level tutorial_level();

}  // namespace krlevels
