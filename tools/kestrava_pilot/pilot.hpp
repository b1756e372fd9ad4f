// The pilot: flies a level along a list of waypoints with a closed-loop controller that tries engine
// choices on the real simulation, and turns the flight into an open-loop script. A design aid for
// the built-in levels' reference scripts, not part of the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/script.hpp"

namespace kestrava_pilot {

struct Waypoint {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.5;  // reached when the rocket's origin comes this close
  double speed = 1.5;   // cruise speed towards it, m/s
  double clear = 0.9;   // distance from walls below which the path is penalised
  // Land: reach (x, y), then sink straight down until both feet rest, then wait `hold` ticks with
  // both engines off. A rest wipes out small differences in the flight before it.
  // With `drift`, the sink keeps this sideways speed (m/s, + to the right) instead of holding x: a
  // rocket that lands drifting into a kerb stops against it, at the same place whatever the flight
  // before was like.
  bool land = false;
  uint32_t hold = 80;
  std::optional<double> drift;
};

struct PilotOptions {
  uint32_t block = 10;         // ticks per decision; also the shortest step of the script
  uint32_t depth = 3;          // blocks looked ahead
  uint32_t max_ticks = 20000;  // give up after this many ticks
  uint32_t waypoint_ticks = 3000;  // give up when one waypoint takes longer than this
  uint32_t start_wait = 0;     // ticks with both engines off before the controller takes over
  // Also fly runs a tick late, a tick early and ten ticks late, and prefer choices that keep them
  // flying: slower, but the script comes out forgiving.
  bool shadows = true;
};

struct FlightResult {
  gameplay_sim::Script script;  // the blocks flown, equal neighbours merged
  std::optional<uint32_t> finish_tick;
  uint32_t crystals_collected = 0;
  uint32_t crystals_total = 0;
  std::size_t waypoints_reached = 0;
  std::string message;  // how the flight ended, for people
};

// Reads a waypoint file: one waypoint per line, "x y" followed by any of "r=R", "v=V", "clear=C",
// "land" and "hold=T"; blank lines and lines starting with "#" are skipped. Errors name the line.
std::variant<std::vector<Waypoint>, std::string> parse_waypoints(std::string_view text);

// Flies the level along the waypoints; the exit is whatever the last waypoint leads into.
FlightResult fly(const gameplay_sim::Level& level, const std::vector<Waypoint>& waypoints, const PilotOptions& options);

// The finish tick of a fresh run of the script, or nothing when it crashes or runs past max_ticks.
std::optional<uint32_t> finish_tick_of(const gameplay_sim::Level& level, const gameplay_sim::Script& script,
                                       uint32_t max_ticks);

// The solution text of a finished flight: the normalized form cut at the finish tick. Nothing when
// the cut leaves a last run too short to read back.
std::optional<std::string> solution_text(const gameplay_sim::Script& script, uint32_t finish_tick);

}  // namespace kestrava_pilot
