// The thirteen built-in levels: their texts, compiled in from krlevels/levels/ in play order, and the
// level set the game offers.
#pragma once

#include <span>
#include <string_view>

#include "krlevels/level_set.hpp"

namespace krlevels {

// The level ids in play order.
std::span<const std::string_view> built_in_level_ids();

// The compact level texts in play order.
std::span<const std::string_view> built_in_level_texts();

// Reads the thirteen texts in play order; a text that does not read stops the program.
LevelSet built_in_levels();

}  // namespace krlevels
