// Clocks. Real time follows the steady clock (or a fixed step per frame when a test asks for it).
// Virtual time is the game clock: each frame it advances by the real frame delta, clamped, times its
// relative speed. Fixed time drives the fixed-step schedule: it collects virtual time and runs one
// tick per whole timestep collected. Durations are whole nanoseconds so ticks never drift.
#pragma once

#include <chrono>
#include <optional>

namespace platform::app {

class World;

using Duration = std::chrono::nanoseconds;

struct Clock {
  Duration delta{0};
  Duration elapsed{0};

  float delta_secs() const { return std::chrono::duration<float>(delta).count(); }
  float elapsed_secs() const { return std::chrono::duration<float>(elapsed).count(); }
  double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed).count(); }
};

struct RealTime : Clock {
  std::optional<std::chrono::steady_clock::time_point> last_update;
};

struct VirtualTime : Clock {
  // A frame longer than this counts as this long, so a stall does not unleash a burst of ticks.
  Duration max_delta = std::chrono::milliseconds(250);

  double relative_speed() const { return relative_speed_; }
  // Speed 1 is real time, 0 stops the clock. Negative or non-finite speeds stop the program.
  void set_relative_speed(double speed);

 private:
  double relative_speed_ = 1.0;
};

struct FixedTime : Clock {
  Duration timestep = std::chrono::milliseconds(10);
  // Virtual time collected but not yet spent on a tick.
  Duration overstep{0};

  void set_timestep_hz(double hz);
};

// How real time advances: from the steady clock, or by a fixed amount per frame (tests, replays).
struct TimeUpdateStrategy {
  std::optional<Duration> manual_step;
};

// First system of every frame: advances real and virtual time and feeds the fixed clock.
void advance_time(World& world);

}  // namespace platform::app
