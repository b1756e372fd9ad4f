// Resources that live for the whole run, inserted by the application build with their first values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/input_conf.hpp"
#include "game/snapshot_store.hpp"
#include "game/kvstore/kvstore_native.hpp"
#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/script.hpp"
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

using InputConf = input_conf::InputConf;

// Input processing's memory between frames, kept across levels. Small lists: a handful of keys at most.
struct InputFlags {
  std::vector<std::pair<input_conf::KeyInput, bool>> armed_releases;
  std::vector<input_conf::TriggerInput> blocked_triggers;
  std::optional<input_conf::KeyInput> pending_main;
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

// Finish ticks already submitted during this stay in the level.
struct SubmittedTime {
  std::set<uint32_t> ticks;
};

// Wheel smoothing.
struct ScrollSmooth {
  float value = 0.0f;
  float velocity = 0.0f;
};

// The script step under the pointer, if any.
struct StepFocus {
  std::optional<std::size_t> step;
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

}  // namespace kestrava::resources
