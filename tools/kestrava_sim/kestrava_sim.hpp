// The headless level runner behind the kestrava_sim program: a level (a built-in id or a level JSON
// file) and a script file in either text form in; the outcome of the run and the rocket's final pose
// out.
#pragma once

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

// The program's whole behaviour: arguments without the program name, what to print and where.
// Returns 0 for a run that was simulated (whatever its outcome), 1 for input that could not be
// read, 2 for a wrong command line.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace kestrava_sim
