// The leaderboard of one level.
#include <imgui.h>

#include "game/core/game_flow.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/menus/online_tasks.hpp"
#include "game/menus/play_ui.hpp"
#include "platform/app/state.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::game_menu::menu_ui {

// Asks for the rows of the level id already held in LeaderboardTop, so that id has to be set
// before the screen is entered. game_menu_top reads the same resource on each call and shows
// whatever rows or failure flag it finds there.
void init_game_menu_top(platform::app::World& world, platform::app::Commands& commands) {
  start_top_request(world, commands, world.init_resource<resources::LeaderboardTop>().level_id);
}

void game_menu_top(platform::app::World& world, platform::app::Commands&) {
  // Leaving here skips begin_menu_page and end_menu_page together, so the pair stays balanced.
  platform::ui::UiContext* ui = platform::ui::context(world);
  if (!ui) return;
  const uint8_t language = world.resource<resources::Localization>().value;
  const auto& levels = world.resource<resources::Levels>();
  const auto& top = world.init_resource<resources::LeaderboardTop>();
  const auto& secret = world.resource<resources::Secret>();

  begin_menu_page(*ui, "leaderboard");
  menu_header(world, *ui);
  // The change of screen is only requested: the rest of the page is still drawn in this call and
  // reaches end_menu_page.
  if (platform::ui::stretched_button("<..")) {
    world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenuPlay);
  }
  if (const auto* download = world.get_resource<ScriptDownload>(); download && download->failed) {
    failure_note(download_failed_text(language));
  }
  platform::ui::empty_label();
  // An id that is not among the levels gives an empty title; the end iterator must not be
  // dereferenced.
  const auto level = levels.by_id.find(top.level_id);
  const ImVec4 strong(1.0f, 1.0f, 1.0f, 1.0f);
  platform::ui::centered_label(level == levels.by_id.end() ? std::string_view() : std::string_view(level->second.name),
                               &strong);
  if (top.failed) failure_note(leaderboard_failed_text(language));
  // The pick is kept until the loop is over, so at most one event is sent per call; if two rows
  // reported a pick, the later one would win.
  std::optional<std::string> chosen;
  for (const auto& row : top.rows) {
    // Without a stored secret no row counts as the player's own.
    const bool own = secret.value && secret.value->id == row.user;
    const std::string text =
        own ? own_row_text(language, row.rank, row.tick_count) : row_text(language, row.rank, row.tick_count);
    if (auto s = rank_row(text, row.solution)) chosen = s;
  }
  if (chosen) world.send(events::PlayScriptFromSolution{top.level_id, *chosen});
  end_menu_page();
}

}  // namespace kestrava::game_menu::menu_ui
