// Checks on the shared resources.
#include "game/core/resources.hpp"

#include "krlevels/tutorial.hpp"

namespace kestrava::resources {

// Tries the built-in levels first, then the tutorial's id, which is fetched on the first miss and
// kept.
bool is_playable_level(const Levels& levels, std::string_view id) {
  if (levels.by_id.contains(std::string(id))) return true;
  static const std::string tutorial_id = krlevels::tutorial_level().id;
  return id == tutorial_id;
}

}  // namespace kestrava::resources
