// Frame clock updates.
#include "platform/app/time.hpp"

#include <algorithm>
#include <cmath>

#include "platform/app/world.hpp"
#include "platform/fatal.hpp"

namespace platform::app {

// Moves the clocks forward once per frame and checks the speed and rate that steer them. The
// measured or manual delta feeds real time; capped and scaled, it feeds virtual time, and that
// same scaled amount is added to the fixed clock's overstep.
void VirtualTime::set_relative_speed(double speed) {
  if (!std::isfinite(speed) || speed < 0.0) platform::fatal("relative speed must be finite and not negative");
  relative_speed_ = speed;
}

void FixedTime::set_timestep_hz(double hz) {
  if (!std::isfinite(hz) || hz <= 0.0) platform::fatal("fixed timestep rate must be finite and positive");
  // 60 Hz gives 16,666,667 ns. Rates above 2e9 Hz round to zero, which the next check rejects.
  timestep = Duration(std::llround(1e9 / hz));
  if (timestep.count() <= 0) platform::fatal("fixed timestep rate must be finite and positive");
}

void advance_time(World& world) {
  auto& real = world.resource<RealTime>();
  const auto* strategy = world.get_resource<TimeUpdateStrategy>();
  Duration real_delta{0};
  if (strategy && strategy->manual_step) {
    real_delta = *strategy->manual_step;
  } else {
    const auto now = std::chrono::steady_clock::now();
    // The first measured frame has no earlier reading, so its delta stays zero.
    if (real.last_update) real_delta = std::chrono::duration_cast<Duration>(now - *real.last_update);
    real.last_update = now;
  }
  real_delta = std::max(real_delta, Duration{0});
  real.delta = real_delta;
  real.elapsed += real_delta;

  auto& game = world.resource<VirtualTime>();
  // With the default cap, a 400 ms stall at speed 2 counts as 250 ms and yields 500 ms of game
  // time.
  const Duration clamped = std::min(real_delta, game.max_delta);
  game.delta = Duration(std::llround(static_cast<double>(clamped.count()) * game.relative_speed()));
  game.elapsed += game.delta;

  world.resource<FixedTime>().overstep += game.delta;
}

}  // namespace platform::app
