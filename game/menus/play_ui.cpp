// The level list, the rank rows shared with the leaderboard, the start of a solution download and
// its loading screen.
#include "game/menus/play_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "game/core/game_flow.hpp"
#include "game/core/localization.hpp"
#include "game/menus/game_ui.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/menus/online_tasks.hpp"
#include "platform/app/state.hpp"
#include "platform/log/log.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::game_menu::menu_ui {

namespace {

using game_flow::GameFlow;
using localization::Text;
using platform::app::World;

constexpr Text kRank{"rank", "место"};
constexpr Text kTop{"Top", "Топ"};
constexpr Text kSeconds{"s", "с"};
constexpr Text kYou{"YOU", "ВЫ"};
constexpr Text kDownloadFailed{"Failed to load the solution", "Не удалось загрузить решение"};
constexpr Text kRanksFailed{"Failed to load the ranks", "Не удалось загрузить места"};
constexpr Text kLeaderboardFailed{"Failed to load the leaderboard", "Не удалось загрузить таблицу лидеров"};

void next_state(World& world, GameFlow state) {
  world.resource<platform::app::NextState<GameFlow>>().set(state);
}

// The pointer refers into the Online resource and is null when the player is not online. Use it at
// once or copy the id; do not keep it across frames.
const std::string* player_id(World& world) {
  const auto* online = world.get_resource<resources::Online>();
  return online && online->value ? &online->value->player_id : nullptr;
}

// The note of a download that failed, under the screen's first back button.
void download_note(World& world, uint8_t language) {
  // ScriptDownload is first created when a download starts, so its absence just means there is
  // nothing to report.
  const auto* download = world.get_resource<ScriptDownload>();
  if (!download || !download->failed) return;
  const ImVec4 red(1.0f, 0.4f, 0.4f, 1.0f);
  platform::ui::centered_label(download_failed_text(language), &red);
}

}  // namespace

void failure_note(std::string_view text) {
  const ImVec4 red(1.0f, 0.4f, 0.4f, 1.0f);
  platform::ui::centered_label(text, &red);
}

std::string_view ranks_failed_text(uint8_t language) { return localization::pick(language, kRanksFailed); }
std::string_view leaderboard_failed_text(uint8_t language) { return localization::pick(language, kLeaderboardFailed); }

// "?" covers both an answer still awaited and one that failed, since the map has no entry for the
// level in either case.
std::string rank_text(uint8_t language, const resources::Ranks& ranks, const std::string& level_id) {
  const auto found = ranks.by_level.find(level_id);
  return std::string(localization::pick(language, kRank)) + ": " +
         (found == ranks.by_level.end() ? std::string("?") : std::to_string(found->second.rank));
}

// A hundred ticks make one second: 1234 ticks give 12.34. Even the largest int64_t count prints in
// about twenty characters, well inside the buffer.
std::string row_text(uint8_t language, int64_t rank, int64_t tick_count) {
  const float seconds = static_cast<float>(tick_count) / 100.0f;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(seconds));
  return std::to_string(rank) + ") " + buffer + std::string(localization::pick(language, kSeconds));
}

std::string own_row_text(uint8_t language, int64_t rank, int64_t tick_count) {
  return row_text(language, rank, tick_count) + " <" + std::string(localization::pick(language, kYou));
}

std::string_view download_failed_text(uint8_t language) { return localization::pick(language, kDownloadFailed); }

// Placed by absolute cursor positions: first the button at the right edge, then the text centred
// in what remains, then one dummy item that claims the whole strip. Without a solution the text is
// centred over the full column.
std::optional<std::string> rank_row(const std::string& text, const std::optional<std::string>& solution) {
  const ImGuiStyle& style = ImGui::GetStyle();
  platform::ui::at_column_start();
  const ImVec2 start = ImGui::GetCursorPos();
  const float width = platform::ui::column_width();
  const float height = ImGui::GetFrameHeight();
  float label_width = width;
  std::optional<std::string> clicked;
  if (solution) {
    // The width ImGui gives a button, its text plus the padding on both sides, worked out
    // beforehand because the button has to end exactly at the column's right edge.
    const float button_width = ImGui::CalcTextSize(">").x + 2.0f * style.FramePadding.x;
    ImGui::SetCursorPos(ImVec2(start.x + width - button_width, start.y));
    // Every row's button is labelled ">", so the solution id is what keeps their GUI ids apart.
    platform::ui::IdScope id(*solution);
    if (ImGui::Button(">")) clicked = *solution;
    // The text's share of the strip: with a column of 300, a button of 20 and a spacing of 8, 272
    // remain. The clamp keeps a very narrow column from giving a negative width.
    label_width = std::max(0.0f, width - button_width - style.ItemSpacing.x);
  }
  const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
  // Sits on the strip's lower edge, like the button's text.
  ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (label_width - text_size.x) / 2.0f),
                             start.y + height - style.FramePadding.y - text_size.y));
  ImGui::TextUnformatted(text.c_str());
  // The cursor returns to the strip's start so that the dummy covers the strip once. The next row
  // then begins one frame height lower, whatever was placed inside this one.
  ImGui::SetCursorPos(start);
  ImGui::Dummy(ImVec2(width, height));
  return clicked;
}

void init_game_menu_play(World&, platform::app::Commands& commands) {
  commands.insert_resource(resources::Overview{});
}

void fetch_ranks(World& world, platform::app::Commands& commands) {
  const std::string* player = player_id(world);
  if (!player) return;
  std::string id = *player;
  auto& ranks = world.resource<resources::Ranks>();
  // Ranks from an earlier visit go at once, so the list shows "?" until the answer arrives.
  // Offline the function has already returned, and the old entries stay.
  ranks.by_level.clear();
  ranks.failed = false;
  start_ranks_request(world, commands, std::move(id));
}

void choose_level(World& world, platform::app::Commands& commands, const std::string& level_id) {
  const auto& levels = world.resource<resources::Levels>();
  const auto level = levels.by_id.find(level_id);
  // An unknown id changes neither the chosen level nor the state.
  if (level == levels.by_id.end()) return;
  // Only the level is set here; unlike apply_solution_script, this path installs no CustomScript.
  commands.insert_resource(resources::GameLevel{level->second.id, level->second.name});
  next_state(world, GameFlow::Play);
}

void open_overview(World& world, platform::app::Commands& commands, const std::string& level_id) {
  const std::string* player = player_id(world);
  // Returns before Overview is touched, so an overview that is already open stays open.
  if (!player) return;
  auto& overview = world.resource<resources::Overview>();
  // Set before the request starts, because set_rank_overview accepts only a reply for the level
  // named here. It also closes the previous level's overview, as there is one Overview for the
  // whole list.
  overview.level_id = level_id;
  // The rows of the level shown before must not appear under this one while its answer is awaited.
  overview.overview.reset();
  overview.failed = false;
  start_rank_overview_request(world, commands, level_id, *player);
}

void open_top(World& world, platform::app::Commands& commands, const std::string& level_id) {
  // The rows start empty, so nothing from another level shows while entering the leaderboard
  // requests the rows for this one.
  commands.insert_resource(resources::LeaderboardTop{level_id, {}});
  next_state(world, GameFlow::GameMenuTop);
}

void game_menu_play(World& world, platform::app::Commands& commands) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  if (!ui) return;
  const uint8_t language = world.resource<resources::Localization>().value;
  const auto& levels = world.resource<resources::Levels>();
  const auto& ranks = world.resource<resources::Ranks>();
  // Copied: the buttons below may change the overview in this frame.
  const resources::Overview overview = world.init_resource<resources::Overview>();

  // From here to end_menu_page the function must not return early, or the page would be left open.
  begin_menu_page(*ui, "level-list");
  menu_header(world, *ui);
  if (platform::ui::stretched_button("<..")) next_state(world, GameFlow::GameMenu);
  download_note(world, language);
  if (ranks.failed) failure_note(ranks_failed_text(language));
  platform::ui::empty_label();
  for (size_t i = 0; i < levels.ids.size(); ++i) {
    const std::string& id = levels.ids[i];
    const auto level = levels.by_id.find(id);
    // An id without a level record is passed over, together with its spacing line.
    if (level == levels.by_id.end()) continue;
    // Rank buttons of several levels can all read "rank: ?"; the level id as scope keeps them
    // separate for the GUI.
    platform::ui::IdScope scope(id);
    if (platform::ui::stretched_button(level->second.name)) choose_level(world, commands, id);
    const std::string rank = rank_text(language, ranks, id);
    // The open level shows "Top" and its rows in place of the rank button. As `overview` is the
    // copy from the frame's start, a click on a rank button unfolds the level in the next frame.
    if (overview.level_id == id) {
      if (platform::ui::stretched_button(localization::pick(language, kTop))) open_top(world, commands, id);
      if (overview.failed) failure_note(ranks_failed_text(language));
      if (overview.overview) {
        const auto& o = *overview.overview;
        // All rows are drawn whether or not one was clicked, and at most one event is sent per
        // frame; a later click in drawing order would replace an earlier one.
        std::optional<std::string> chosen;
        for (const auto& row : o.above) {
          if (auto s = rank_row(row_text(language, row.rank, row.tick_count), row.solution)) chosen = s;
        }
        if (auto s = rank_row(own_row_text(language, o.user_rank.rank, o.user_rank.tick_count), o.user_rank.solution)) {
          chosen = s;
        }
        for (const auto& row : o.below) {
          if (auto s = rank_row(row_text(language, row.rank, row.tick_count), row.solution)) chosen = s;
        }
        // The download is not started from inside the drawing; process_play_script_from_solution
        // picks the event up.
        if (chosen) world.send(events::PlayScriptFromSolution{id, *chosen});
      }
    } else if (platform::ui::stretched_button(rank)) {
      open_overview(world, commands, id);
    }
    if (i + 1 < levels.ids.size()) platform::ui::empty_label();
  }
  platform::ui::empty_label();
  // Its own id: with the top one's, the GUI takes a click on it for the other button.
  if (platform::ui::stretched_button("<..##bottom")) next_state(world, GameFlow::GameMenu);
  end_menu_page();
}

void process_play_script_from_solution(World& world, platform::app::Commands& commands,
                                       platform::app::EventReader<events::PlayScriptFromSolution>& reader) {
  // Reading takes in all waiting events at once, which is why the choices after the first do not
  // start downloads later.
  const auto chosen = world.read(reader);
  if (chosen.empty()) return;
  const events::PlayScriptFromSolution& first = chosen.front();
  platform::log::get(log_target)->info("loading solution script");
  start_script_download(world, commands, first.level_id, first.solution_id);
}

void game_menu_loading_script(World& world, platform::app::Commands&) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  if (!ui) return;
  begin_menu_page(*ui, "loading-script");
  menu_header(world, *ui);
  if (platform::ui::stretched_button("<..")) leave_loading_script(world);
  platform::ui::empty_label();
  platform::ui::centered_label("Loading...", nullptr, platform::ui::font(*ui, game_ui::loading_text_size));
  end_menu_page();
}

void leave_loading_script(World& world) {
  auto& download = world.init_resource<ScriptDownload>();
  // With `pending` empty, finish_script_download turns the reply away. last_serial is left alone,
  // so the next download still gets a new number, and `failed` stays unset, so leaving shows no
  // note.
  download.pending.reset();
  next_state(world, download.return_to);
}

void clear_download_note(World& world) {
  // Only the note's flag is cleared. `pending` must stay, because leaving the list is also how a
  // download gets to its loading screen.
  if (auto* download = world.get_resource<ScriptDownload>()) download->failed = false;
}

}  // namespace kestrava::game_menu::menu_ui
