// Input during play: the edit events of the player's script.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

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

}  // namespace kestrava::input
