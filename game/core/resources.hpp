// Resources that live for the whole run, inserted by the application build with their first values.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/store/kvstore_native.hpp"
#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/script.hpp"
#include "krclient/kr_http.hpp"
#include "krclient/messages.hpp"

namespace kestrava::resources {

// The connection state left by the connect task; it holds until the program ends.
struct OnlineStatus {
  static constexpr uint8_t online = 0;
  static constexpr uint8_t outdated = 1;
  static constexpr uint8_t not_connected = 2;
  uint8_t value = not_connected;
  bool operator==(const OnlineStatus&) const = default;
};

// Loading ends when both are set; removed when loading is left.
struct Loading {
  bool assets_ready = false;
  bool backend_done = false;
  bool operator==(const Loading&) const = default;
};

struct Levels {
  std::vector<std::string> ids;                                // list order
  std::unordered_map<std::string, gameplay_sim::Level> by_id;  // looked up by id, never iterated for order

  // The level stored under the id; null for an id that is not a built-in level.
  const gameplay_sim::Level* get(std::string_view id) const;
};

// UI language: 0 English, 1 Russian.
struct Localization {
  uint8_t value = 0;
  bool operator==(const Localization&) const = default;
};

using KvStore = kvstore::kvstore_native::KvStore;

// The settings database was found damaged at start, moved aside and replaced by a new one; the main
// menu tells the player that their settings are back to the defaults.
struct StoreReset {
  bool value = false;
};

// The account credentials of this installation, once the connect task has settled them.
struct Secret {
  std::optional<krclient::messages::Secret> value;
};

// A session with the server: present only while the game is online. The password and the token are
// secrets: they go to the server and nowhere else.
struct OnlineSession {
  std::string player_id;
  std::string password;
  std::string api_version;
  std::string token;
  bool operator==(const OnlineSession&) const = default;
};

struct Online {
  std::optional<OnlineSession> value;
};

// The player's rank per level id.
struct Ranks {
  std::map<std::string, krclient::messages::LevelRank> by_level;
  // The last request for them failed; the level list says so.
  bool failed = false;
};

// Bumped on entering and on leaving play; a late result compares it with the value it started under.
struct SessionId {
  uint64_t value = 0;
  bool operator==(const SessionId&) const = default;
};

struct IsTutorial {
  bool value = false;
  bool operator==(const IsTutorial&) const = default;
};

// A downloaded script that replaces the saved one of the next level played.
struct CustomScript {
  std::optional<gameplay_sim::Script> value;
};

}  // namespace kestrava::resources

namespace kestrava::resources {

// The level chosen for play: its id and name.
struct GameLevel {
  std::string id;
  std::string name;
  bool operator==(const GameLevel&) const = default;
};

// Whether a level id may be played: a built-in level or the tutorial. Anything else never enters play.
bool is_playable_level(const Levels& levels, std::string_view id);

}  // namespace kestrava::resources

namespace kestrava::resources {

// The game clock's elapsed seconds when play was entered.
struct LevelStartUiWorkaround {
  double seconds = 0.0;
};

// The running simulation of the level being played.
struct Simulation {
  gameplay_sim::LevelSim sim;
};

// The wheel's speed memory of wait changes: `velocity` grows by 2 per wheel step in one direction and
// decays; `value` follows it and gives the size of a change. Both 0 when a level starts.
struct ScrollSmooth {
  float value = 0.0f;
  float velocity = 0.0f;
};

// The script step whose duration label is under the pointer in the script panel, if any.
struct StepFocus {
  std::optional<uint32_t> index;
};

// Writes the level's edited script a while after an edit, and at the latest when it goes: replacing or
// removing the resource writes a pending script first. A write that fails keeps the script pending and
// is tried again retry_seconds later, with one warning per failure.
class DelayedScriptStore {
 public:
  static constexpr float retry_seconds = 5.0f;

  DelayedScriptStore(std::string level_id, KvStore kv_store)
      : level_id(std::move(level_id)), kv_store(std::move(kv_store)) {}
  DelayedScriptStore(DelayedScriptStore&& other) noexcept;
  DelayedScriptStore& operator=(DelayedScriptStore&& other) noexcept;
  DelayedScriptStore(const DelayedScriptStore&) = delete;
  DelayedScriptStore& operator=(const DelayedScriptStore&) = delete;
  ~DelayedScriptStore();

  // The key the level's script is stored under.
  static std::string key_for(std::string_view level_id);

  // Schedules the step-form text to be written at `due`.
  void schedule(std::string text, float due);
  // Writes a pending script. True when nothing is pending afterwards; after a failure the script stays
  // pending and, when `now` is given, the next write is due retry_seconds later.
  bool store(std::optional<float> now = std::nullopt);

  std::string level_id;
  KvStore kv_store;
  std::optional<std::string> pending;
  bool armed = false;
  float due_at = 0.0f;

 private:
  bool live_ = true;  // false once moved from
};

// Where the background requests find the game server (the built-in server; tests the loopback one).
struct Server {
  krclient::kr_http::ServerConfig config = krclient::kr_http::built_in_server();
};

// The rank overview open on the level list: the level it belongs to and the server's answer for it.
struct Overview {
  std::optional<std::string> level_id;
  std::optional<krclient::messages::UserRankOverview> overview;
  // The request for this level's overview failed; shown in place of its rows.
  bool failed = false;
};

// The leaderboard on screen: its level and the rows, in the server's order.
struct LeaderboardTop {
  std::string level_id;
  std::vector<krclient::messages::UserRank> rows;
  // The request for the rows failed; shown in place of them.
  bool failed = false;
};

// Finish tick counts already handled in this stay in the level; emptied on every entry into play.
struct SubmittedTime {
  std::set<uint32_t> ticks;
};

}  // namespace kestrava::resources
