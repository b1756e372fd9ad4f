// Input during play: the player's script and its edit events, the replay request, and the systems that
// turn keys, mouse buttons and the wheel into edits (process_input), apply the edits
// (change_script_from_input), size wheel wait changes (wait_change), write the edited script a few
// seconds later (store_player_script) and leave play on Escape (back_to_menu).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "game/input/input_conf.hpp"
#include "gameplay_sim/script.hpp"
#include "platform/app/app.hpp"

namespace kestrava::input {

// One edit of the script being played.
struct PlayerScriptInput {
  struct ChangeWait {
    int32_t change = 0;
  };
  struct ChangeStepWait {
    uint32_t step = 0;
    int32_t change = 0;
  };
  struct Toggle {
    uint8_t engine = 0;  // 0: engine A, 1: engine B
  };
  struct Truncate {
    uint32_t keep = 0;
  };
  struct AddStep {};
  struct PopStep {};
  struct SetScript {
    std::string text;  // step form or normalized form
  };
  std::variant<ChangeWait, ChangeStepWait, Toggle, Truncate, AddStep, PopStep, SetScript> kind;
};

// The script being played and edited; never empty.
struct PlayerScript {
  gameplay_sim::Script script;
};

// What the replay should do next; reset to Idle by the replay once it has acted.
struct ReplayScript {
  enum class Kind : uint8_t { Idle, Whole, FromTick };
  Kind kind = Kind::Idle;
  uint32_t tick = 0;  // for FromTick

  static ReplayScript whole() { return {Kind::Whole, 0}; }
  static ReplayScript from_tick(uint32_t t) { return {Kind::FromTick, t}; }
  static ReplayScript idle() { return {Kind::Idle, 0}; }
  bool operator==(const ReplayScript&) const = default;
};

// The repeated wait change while a holding wait action fires.
struct HoldChangeWaitState {
  enum class Phase : uint8_t { InitialDelay, Repeating };
  float timer = 0.0f;  // real seconds in the current phase
  Phase phase = Phase::InitialDelay;
};

// process_input's own memory of the repeat: absent while no holding wait action fires.
struct HoldChangeWait {
  std::optional<HoldChangeWaitState> state;
};

// Input processing's memory between frames, kept across levels. Small lists: a handful of keys at most.
struct InputFlags {
  std::vector<std::pair<input_conf::KeyInput, bool>> armed_releases;
  std::vector<input_conf::TriggerInput> blocked_triggers;
  std::optional<input_conf::KeyInput> pending_main;
};

// Seconds of real time before the first repeat, between repeats, and the most a long frame may
// catch up on.
inline constexpr float hold_initial_delay = 0.4f;
inline constexpr float hold_repeat_period = 0.1f;
inline constexpr float hold_catch_up_limit = 0.3f;
// Relative speed of the game clock in slow motion.
inline constexpr double slow_motion_speed = 0.2;
// Game seconds between the first edit of a series and the write of the script.
inline constexpr float store_delay = 5.0f;

// A script text without the white space around it. Text copied from a file, an editor or a terminal
// usually ends in a line break, which neither script form allows; only the reading ignores it.
std::string_view trim_script_text(std::string_view text);

void process_input(platform::app::World& world);
void change_script_from_input(platform::app::World& world);
void wait_change(platform::app::World& world);
void store_player_script(platform::app::World& world);
void back_to_menu(platform::app::World& world);

// The five systems above; the systems that make edits run before the one that applies them.
platform::app::SystemGroup input_systems();

// Exit of play: the game clock runs at full speed again, so slow motion never reaches the menus or
// the next level.
void reset_game_speed(platform::app::World& world);

}  // namespace kestrava::input
