// The headless level runner behind the kestrava_sim program: a level (a built-in id or a level JSON
// file) and a script file in either text form in; the outcome of the run and the rocket's final pose
// out.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "gameplay_sim/level.hpp"

namespace kestrava_sim {

// Runs stop here when the rocket neither finishes nor crashes first.
inline constexpr uint32_t kDefaultTickLimit = 30000;

// A level named on a command line: a built-in id, or the path of a level JSON file that reads and can
// be simulated; otherwise the reason it cannot be used.
std::variant<gameplay_sim::Level, std::string> load_level(std::string_view arg);

// Exit codes: how the run ended, or why there was none.
inline constexpr int kExitFinished = 0;     // at an exit, with every crystal (a finish needs them all)
inline constexpr int kExitBadInput = 1;     // a level, script or trace file that cannot be used
inline constexpr int kExitUsage = 2;        // a wrong command line
inline constexpr int kExitCrashed = 3;      // the rocket crashed
inline constexpr int kExitStillFlying = 4;  // neither by the tick limit

// Progress of a long run on the error stream. Only a person watching a terminal needs it; in a
// pipe or a log it would be noise.
struct ProgressOptions {
  bool err_is_terminal = false;
  // Runs that end sooner show nothing.
  std::chrono::milliseconds after{3000};
  std::chrono::milliseconds every{500};
};

// The program's whole behaviour: arguments without the program name, what to print and where.
// Returns one of the exit codes above.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        const ProgressOptions& progress = {});

}  // namespace kestrava_sim
