// Building level sets from built-in level texts.
#include "krlevels/level_set.hpp"

#include "platform/fatal.hpp"

namespace krlevels {

// Turns level texts into a level set in two stages: every text is read first, then the ids are
// listed and the levels moved into the map. The ids are copied before the second loop because that
// loop moves the levels away.
LevelSet LevelSet::from_levels(std::vector<gameplay_sim::Level> levels) {
  LevelSet set;
  set.ids.reserve(levels.size());
  for (const gameplay_sim::Level& level : levels) set.ids.push_back(level.id);
  for (gameplay_sim::Level& level : levels) {
    // The key needs its own copy, as the level takes its id along when moved.
    std::string id = level.id;
    set.levels.insert_or_assign(std::move(id), std::move(level));
  }
  return set;
}

gameplay_sim::Level built_in_level_from_text(std::string_view text) {
  std::optional<gameplay_sim::Level> level = gameplay_sim::level_from_json(text);
  if (!level) platform::fatal("broken built-in level text");
  return std::move(*level);
}

LevelSet level_set_from_texts(std::span<const std::string_view> texts) {
  std::vector<gameplay_sim::Level> levels;
  levels.reserve(texts.size());
  for (std::string_view text : texts) levels.push_back(built_in_level_from_text(text));
  return LevelSet::from_levels(std::move(levels));
}

}  // namespace krlevels
