// The background requests behind the level list and the leaderboard (the player's ranks, one level's
// rank overview, a level's top list, a stored solution's script) and the world commands their
// replies become. Every task owns copies of its inputs, makes one exchange and hands back a command
// queue, so no frame waits for the network; a reply that no longer fits what is on screen is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_flow.hpp"
#include "gameplay_sim/script.hpp"
#include "krclient/kr_http.hpp"
#include "krclient/messages.hpp"
#include "platform/app/command_queue.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::game_menu::menu_ui {

// The script download in flight: only the one named by `pending` may still change the screen, and
// only while the loading screen waits for it. `failed` asks the screen returned to for its note.
struct ScriptDownload {
  uint64_t last_serial = 0;
  std::optional<uint64_t> pending;
  game_flow::GameFlow return_to = game_flow::GameFlow::GameMenuPlay;
  bool failed = false;
};

// Task bodies; each blocks its worker until the exchange ends. A failed exchange (the reducer has
// logged why) yields the command that marks the failure for the screen that asked.
std::optional<platform::app::CommandQueue> ranks_task(std::string player_id,
                                                      krclient::kr_http::ServerConfig server);
std::optional<platform::app::CommandQueue> rank_overview_task(std::string level_id, std::string player_id,
                                                              krclient::kr_http::ServerConfig server);
std::optional<platform::app::CommandQueue> top_task(std::string level_id, krclient::kr_http::ServerConfig server);
// A failed download still yields a command, which takes the player back to where the download
// started; see ScriptDownload.
std::optional<platform::app::CommandQueue> solution_script_task(std::string level_id, std::string solution_id,
                                                                uint64_t serial,
                                                                krclient::kr_http::ServerConfig server);

// Result commands.
// Replaces Ranks whole (by level id, a later record of the same level winning); always applies.
void set_ranks(platform::app::World& world, std::vector<krclient::messages::LevelRank> ranks);
// Applies only while Overview still names `level_id`.
void set_rank_overview(platform::app::World& world, std::optional<std::string> level_id,
                       std::optional<krclient::messages::UserRankOverview> overview);
// Applies only while LeaderboardTop still names `level_id`.
void set_leaderboard_top(platform::app::World& world, std::string level_id,
                         std::vector<krclient::messages::UserRank> rows);
// The failures, under the same conditions as the replies they stand for.
void mark_ranks_failed(platform::app::World& world);
void mark_rank_overview_failed(platform::app::World& world, const std::string& level_id);
void mark_leaderboard_top_failed(platform::app::World& world, const std::string& level_id);
// Chooses the level (its name from Levels, empty for an unknown id), installs the script as the
// next play's script and asks for play.
void apply_solution_script(platform::app::World& world, const std::string& level_id, gameplay_sim::Script script);
// The download's end, for the download named by `serial` only: a script goes to
// apply_solution_script; no script (the request failed, or its text is not a script the reader
// takes) returns to the screen the download started from, with its note.
void finish_script_download(platform::app::World& world, uint64_t serial, const std::string& level_id,
                            std::optional<gameplay_sim::Script> script);

// Starters: put the task on the task pool, kept in a new Compute entity. The server is the world's
// Server resource.
void start_ranks_request(platform::app::World& world, platform::app::Commands& commands, std::string player_id);
void start_rank_overview_request(platform::app::World& world, platform::app::Commands& commands,
                                 std::string level_id, std::string player_id);
void start_top_request(platform::app::World& world, platform::app::Commands& commands, std::string level_id);
// Also moves the game to the loading screen and remembers the screen to return to.
void start_script_download(platform::app::World& world, platform::app::Commands& commands, std::string level_id,
                           std::string solution_id);

}  // namespace kestrava::game_menu::menu_ui
