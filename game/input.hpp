// Input during play: the edit events of the player's script.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "gameplay_sim/script.hpp"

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

// The script being played and edited.
struct PlayerScript {
  gameplay_sim::Script script;
};

// A pending rewind: from the start, from the earliest changed tick, or nothing.
struct ReplayScript {
  enum class Kind : uint8_t { Whole = 0, FromTick = 1, Idle = 2 };
  Kind kind = Kind::Idle;
  uint32_t tick = 0;

  static ReplayScript whole() { return {Kind::Whole, 0}; }
  static ReplayScript from_tick(uint32_t t) { return {Kind::FromTick, t}; }
  static ReplayScript idle() { return {Kind::Idle, 0}; }
  bool operator==(const ReplayScript&) const = default;
};

}  // namespace kestrava::input
