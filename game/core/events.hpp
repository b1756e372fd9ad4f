// The game's own events, each a double-buffered queue of the framework: readable in the frame it is
// sent and in the next.
#pragma once

#include <cstdint>
#include <string>

namespace kestrava::events {

// One step up or down of a step's wait.
struct PlayerWaitChange {
  bool increase = false;
};

// A finished run: the normalized script text cut at the finish tick, and that tick.
struct SubmitSolution {
  std::string level_id;
  std::string script_text;
  uint32_t tick_count = 0;
};

// A leaderboard solution chosen for watching.
struct PlayScriptFromSolution {
  std::string level_id;
  std::string solution_id;
};

}  // namespace kestrava::events
