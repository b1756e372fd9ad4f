// Engine-state shorthands and a script builder shared by the script tests.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "gameplay_sim/script.hpp"

namespace gameplay_sim::testing {

constexpr Keys kOff{false, false};
constexpr Keys kA{true, false};
constexpr Keys kB{false, true};
constexpr Keys kAB{true, true};
constexpr std::uint32_t kMaxTick = std::numeric_limits<std::uint32_t>::max();

inline Script make(std::vector<ScriptItem> items) { return Script::from_items(items); }

}  // namespace gameplay_sim::testing
