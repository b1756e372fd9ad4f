// The level list's and the leaderboard's background requests and their result commands.
#include "game/menus/online_tasks.hpp"

#include <map>
#include <utility>

#include "game/core/components.hpp"
#include "game/core/or_none.hpp"
#include "game/core/resources.hpp"
#include "gameplay_sim/script.hpp"
#include "krclient/client/v1/leaderboard/overview/pipe_rank.hpp"
#include "krclient/client/v1/leaderboard/overview/pipe_ranks.hpp"
#include "krclient/client/v1/leaderboard/pipe_top.hpp"
#include "krclient/client/v1/pipe_script.hpp"
#include "platform/app/state.hpp"
#include "platform/app/task_pool.hpp"

namespace kestrava::game_menu::menu_ui {

namespace {

using platform::app::CommandQueue;
using platform::app::World;
namespace v1 = krclient::client::v1;
namespace msg = krclient::messages;

// The body runs on a pool worker, away from the frame and the World, so it must own everything it
// uses. The callers below pass lambdas whose captures are all by value.
template <class F>
void spawn_task(World& world, platform::app::Commands& commands, F&& body) {
  auto task = world.resource<platform::app::TaskPool>().spawn(std::forward<F>(body));
  // The task handle moves into the new entity's Compute component, which owns it from here on;
  // nothing in this file keeps a second handle.
  commands.spawn(components::Compute{std::move(task)});
}

// Returned by value and read on the caller's side, so a task carries its own server settings and
// needs no World. Without a Server resource the built-in server is used.
krclient::kr_http::ServerConfig server_of(World& world) {
  const auto* server = world.get_resource<resources::Server>();
  return server ? server->config : krclient::kr_http::built_in_server();
}

}  // namespace

// The body cannot touch the World, so the outcome becomes a closure that edits the world once the
// queue is applied. Success and failure both return a queue with one command in it.
std::optional<CommandQueue> ranks_task(std::string player_id, krclient::kr_http::ServerConfig server) {
  auto ranks = or_none::or_none(v1::leaderboard::overview::pipe_ranks(player_id, server).wait());
  CommandQueue queue;
  if (!ranks) {
    queue.push([](World& world) { mark_ranks_failed(world); });
    return queue;
  }
  // The lambda is mutable because it gives its captured ranks away to set_ranks; a second run of
  // the same command would find them moved out.
  queue.push([ranks = std::move(*ranks)](World& world) mutable { set_ranks(world, std::move(ranks)); });
  return queue;
}

std::optional<CommandQueue> rank_overview_task(std::string level_id, std::string player_id,
                                               krclient::kr_http::ServerConfig server) {
  // level_id is copied into the request because the result command still needs it below, while
  // player_id has its last use here and is moved.
  auto overview =
      or_none::or_none(v1::leaderboard::overview::pipe_rank(msg::RankArgs{level_id, std::move(player_id)}, server).wait());
  CommandQueue queue;
  if (!overview) {
    queue.push([level_id = std::move(level_id)](World& world) { mark_rank_overview_failed(world, level_id); });
    return queue;
  }
  // The level id travels with the reply, so that set_rank_overview can compare it with the
  // overview open at that moment. A reply for level "a" that arrives after "b" was opened changes
  // nothing.
  queue.push([level_id = std::move(level_id), overview = std::move(*overview)](World& world) mutable {
    set_rank_overview(world, std::move(level_id), std::move(overview));
  });
  return queue;
}

std::optional<CommandQueue> top_task(std::string level_id, krclient::kr_http::ServerConfig server) {
  // level_id is passed on without a move, since both branches below still hand it to their
  // command.
  auto rows = or_none::or_none(v1::leaderboard::pipe_top(level_id, server).wait());
  CommandQueue queue;
  if (!rows) {
    queue.push([level_id = std::move(level_id)](World& world) { mark_leaderboard_top_failed(world, level_id); });
    return queue;
  }
  queue.push([level_id = std::move(level_id), rows = std::move(*rows)](World& world) mutable {
    set_leaderboard_top(world, std::move(level_id), std::move(rows));
  });
  return queue;
}

// One command serves both outcomes, with an empty script standing for failure, because the loading
// screen has to be left either way. The serial identifies the download; the level id could not, as
// the same level may be downloaded twice in a row.
std::optional<CommandQueue> solution_script_task(std::string level_id, std::string solution_id, uint64_t serial,
                                                 krclient::kr_http::ServerConfig server) {
  std::optional<std::string> text = or_none::or_none(v1::pipe_script(solution_id, server).wait());
  std::optional<gameplay_sim::Script> script;
  if (text) {
    // A text the reader refuses is no more a solution than a reply that does not decode; playing on
    // with the player's own script would pass that off as the download.
    auto parsed = gameplay_sim::Script::from_norm_string(*text);
    // The reader answers with a variant, and get_if gives null when it holds something other than
    // a script. `script` then stays empty and the download counts as failed.
    if (auto* read = std::get_if<gameplay_sim::Script>(&parsed)) {
      script = std::move(*read);
    } else {
      // The exchange itself succeeded here, so nothing has been logged about this failure yet.
      krclient::or_none::log_failure(std::string(krclient::kr_http::decode_failed_text));
    }
  }
  CommandQueue queue;
  queue.push([serial, level_id = std::move(level_id), script = std::move(script)](World& world) mutable {
    finish_script_download(world, serial, level_id, std::move(script));
  });
  return queue;
}

void set_ranks(World& world, std::vector<msg::LevelRank> ranks) {
  std::map<std::string, msg::LevelRank> by_level;
  for (msg::LevelRank& rank : ranks) {
    // The key is a copy, so the record moved into the map keeps its own level field.
    std::string level = rank.level;
    // insert would keep the earlier record of a repeated level; insert_or_assign lets the later
    // one replace it.
    by_level.insert_or_assign(std::move(level), std::move(rank));
  }
  // The map is built in full before it is swapped in, and a success also takes down an earlier
  // failure mark. With no Ranks resource the reply is dropped.
  if (auto* current = world.get_resource<resources::Ranks>()) {
    current->by_level = std::move(by_level);
    current->failed = false;
  }
}

// by_level stays as it is. fetch_ranks emptied it before the request, so the level list shows "?"
// for the ranks together with the failure note.
void mark_ranks_failed(World& world) {
  if (auto* current = world.get_resource<resources::Ranks>()) current->failed = true;
}

void mark_rank_overview_failed(World& world, const std::string& level_id) {
  auto* current = world.get_resource<resources::Overview>();
  // Needed for failures too: without the comparison, a late failure for one level would put its
  // note under the level opened since.
  if (!current || current->level_id != level_id) return;
  current->failed = true;
}

void mark_leaderboard_top_failed(World& world, const std::string& level_id) {
  auto* current = world.get_resource<resources::LeaderboardTop>();
  if (!current || current->level_id != level_id) return;
  current->failed = true;
}

void set_rank_overview(World& world, std::optional<std::string> level_id,
                       std::optional<msg::UserRankOverview> overview) {
  auto* current = world.get_resource<resources::Overview>();
  // Both sides are compared as they stand, so the id passed here must be the one the request was
  // made for; rank_overview_task passes it along with the reply.
  if (!current || current->level_id != level_id) return;
  current->overview = std::move(overview);
  current->failed = false;
}

void set_leaderboard_top(World& world, std::string level_id, std::vector<msg::UserRank> rows) {
  auto* current = world.get_resource<resources::LeaderboardTop>();
  if (!current || current->level_id != level_id) return;
  current->rows = std::move(rows);
  current->failed = false;
}

void apply_solution_script(World& world, const std::string& level_id, gameplay_sim::Script script) {
  const auto& levels = world.resource<resources::Levels>();
  const auto level = levels.by_id.find(level_id);
  // The level and the script are in the world before Play is requested, so entering Play finds
  // both.
  world.insert_resource(resources::GameLevel{level_id, level == levels.by_id.end() ? std::string() : level->second.name});
  world.insert_resource(resources::CustomScript{std::move(script)});
  world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::Play);
}

void finish_script_download(World& world, uint64_t serial, const std::string& level_id,
                            std::optional<gameplay_sim::Script> script) {
  auto* download = world.get_resource<ScriptDownload>();
  // Left the loading screen, or another download took its place: this one is no longer wanted.
  if (!download || download->pending != serial) return;
  // Cleared before either outcome, so the same serial cannot be accepted a second time.
  download->pending.reset();
  if (script) {
    apply_solution_script(world, level_id, std::move(*script));
    return;
  }
  // The flag outlives the loading screen: download_note reads it once the screen in return_to is
  // drawn again.
  download->failed = true;
  world.resource<platform::app::NextState<game_flow::GameFlow>>().set(download->return_to);
}

void start_ranks_request(World& world, platform::app::Commands& commands, std::string player_id) {
  // server_of runs here, while the closure is being built, not on the worker. The closure is not
  // mutable, so its captures are copied into ranks_task's by-value parameters.
  spawn_task(world, commands, [player_id = std::move(player_id), server = server_of(world)]() {
    return ranks_task(player_id, server);
  });
}

void start_rank_overview_request(World& world, platform::app::Commands& commands, std::string level_id,
                                 std::string player_id) {
  spawn_task(world, commands,
             [level_id = std::move(level_id), player_id = std::move(player_id), server = server_of(world)]() {
               return rank_overview_task(level_id, player_id, server);
             });
}

void start_top_request(World& world, platform::app::Commands& commands, std::string level_id) {
  spawn_task(world, commands, [level_id = std::move(level_id), server = server_of(world)]() {
    return top_task(level_id, server);
  });
}

void start_script_download(World& world, platform::app::Commands& commands, std::string level_id,
                           std::string solution_id) {
  // The resource is kept between downloads, since last_serial must go on counting for old replies
  // to be told from new ones.
  auto& download = world.init_resource<ScriptDownload>();
  const auto* state = world.get_resource<platform::app::State<game_flow::GameFlow>>();
  download.return_to = state ? state->get() : game_flow::GameFlow::GameMenuPlay;
  // Only the leaderboard is remembered as itself; any other state falls back to the level list. A
  // start from the loading screen therefore cannot make that screen its own way back.
  if (download.return_to != game_flow::GameFlow::GameMenuTop) download.return_to = game_flow::GameFlow::GameMenuPlay;
  // Incremented before use, so the first download gets serial 1 and the initial 0 never names one.
  // Starting a new download also takes the place of one still pending.
  download.pending = ++download.last_serial;
  download.failed = false;
  world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenuLoadingScript);
  // The serial is captured by value after `pending` was set; the worker must not read
  // ScriptDownload, which later clicks may change.
  spawn_task(world, commands,
             [level_id = std::move(level_id), solution_id = std::move(solution_id), serial = *download.pending,
              server = server_of(world)]() { return solution_script_task(level_id, solution_id, serial, server); });
}

}  // namespace kestrava::game_menu::menu_ui
