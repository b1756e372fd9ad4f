// The level list (state GameMenuPlay) with the player's rank per level and the rank overview of one
// level, the leaderboard (state GameMenuTop), the start of a solution download from either, and the
// loading screen that waits for the download (state GameMenuLoadingScript). Screens draw the world
// as it is every frame; every exchange with the server runs in the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/core/events.hpp"
#include "game/core/resources.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/events.hpp"
#include "platform/app/world.hpp"

namespace kestrava::game_menu::menu_ui {

// "rank: 12", or "rank: ?" while Ranks has no entry for the level.
std::string rank_text(uint8_t language, const resources::Ranks& ranks, const std::string& level_id);
// "3) 12.34s"; the own row adds " <YOU".
std::string row_text(uint8_t language, int64_t rank, int64_t tick_count);
std::string own_row_text(uint8_t language, int64_t rank, int64_t tick_count);
// The note shown after a download that failed or timed out.
std::string_view download_failed_text(uint8_t language);
// The notes of failed rank and leaderboard requests.
std::string_view ranks_failed_text(uint8_t language);
std::string_view leaderboard_failed_text(uint8_t language);
// A failure note: one centred line in the notes' red.
void failure_note(std::string_view text);

// A row of a rank list: the text centred, and ">" at the right edge when a solution is listed.
// Returns the solution id when ">" was clicked in this frame.
std::optional<std::string> rank_row(const std::string& text, const std::optional<std::string>& solution);

// Entering the level list: closes any overview.
void init_game_menu_play(platform::app::World& world, platform::app::Commands& commands);
// Entering the level list: asks for the player's ranks afresh, when online.
void fetch_ranks(platform::app::World& world, platform::app::Commands& commands);
// The level list, every frame.
void game_menu_play(platform::app::World& world, platform::app::Commands& commands);

// What the list's buttons do.
// A level button: that level is played next.
void choose_level(platform::app::World& world, platform::app::Commands& commands, const std::string& level_id);
// A rank button: opens the level's overview and asks for it; nothing offline.
void open_overview(platform::app::World& world, platform::app::Commands& commands, const std::string& level_id);
// The "Top" button of the open overview.
void open_top(platform::app::World& world, platform::app::Commands& commands, const std::string& level_id);

// Entering the leaderboard: asks for the rows of LeaderboardTop's level.
void init_game_menu_top(platform::app::World& world, platform::app::Commands& commands);
// The leaderboard, every frame.
void game_menu_top(platform::app::World& world, platform::app::Commands& commands);

// Every frame in the list and the leaderboard: the first chosen solution starts its download;
// further choices of the same frames are dropped.
void process_play_script_from_solution(platform::app::World& world, platform::app::Commands& commands,
                                       platform::app::EventReader<events::PlayScriptFromSolution>& reader);

// The loading screen of a download: "Loading..." and "<..", which abandons the download.
void game_menu_loading_script(platform::app::World& world, platform::app::Commands& commands);
// Leaving the loading screen by "<..": the download's answer, whenever it comes, is dropped.
void leave_loading_script(platform::app::World& world);
// Leaving the list or the leaderboard: the failed-download note goes.
void clear_download_note(platform::app::World& world);

}  // namespace kestrava::game_menu::menu_ui
