// The set of levels the game offers: ids in play order and every level under its id, and the
// loader that turns compiled-in level texts into such a set.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gameplay_sim/level.hpp"

namespace krlevels {

struct LevelSet {
  std::vector<std::string> ids;                                 // play order
  std::unordered_map<std::string, gameplay_sim::Level> levels;  // looked up by id, never iterated for order

  // Ids in list order, then each level moved in under its id. A later level with a repeated id
  // replaces the earlier one in the map while the id list keeps both.
  static LevelSet from_levels(std::vector<gameplay_sim::Level> levels);
};

// Reads built-in level texts in order, each to completion before the next. A text that does not
// read is broken built-in data and stops the program.
LevelSet level_set_from_texts(std::span<const std::string_view> texts);

// Reads one built-in level text; stops the program when it does not read.
gameplay_sim::Level built_in_level_from_text(std::string_view text);

}  // namespace krlevels
