// The frame loop.
#include "platform/app/app.hpp"

namespace platform::app {

// Fills the world with its clocks and core systems, then drives one frame after another until an
// exit event is buffered.
App::App() {
  world_.emplace_resource<TaskPool>();
  world_.insert_resource(RealTime{});
  world_.insert_resource(VirtualTime{});
  world_.insert_resource(FixedTime{});
  world_.insert_resource(TimeUpdateStrategy{});
  // Clocks advance before anything else of the frame reads them.
  world_.add_systems(First, systems(advance_time));
  world_.add_event<AppExit>();
  world_.add_systems(PostUpdate, systems(propagate_transforms, propagate_visibility));
}

// Time short of a whole step stays for the next frame: with a 10 ms step, 25 ms gives two ticks
// and leaves 5 ms.
void App::run_fixed_ticks() {
  for (;;) {
    auto& fixed = world_.resource<FixedTime>();
    if (fixed.overstep < fixed.timestep) return;
    fixed.overstep -= fixed.timestep;
    fixed.delta = fixed.timestep;
    fixed.elapsed += fixed.timestep;
    world_.run_schedule(FixedUpdate);
  }
}

void App::startup() {
  if (started_) return;
  // Set before the schedule runs, so a nested call returns at once.
  started_ = true;
  world_.run_schedule(Startup);
}

void App::update() {
  startup();
  world_.run_schedule(First);
  world_.run_schedule(PreUpdate);
  world_.run_schedule(StateTransition);
  run_fixed_ticks();
  world_.run_schedule(Update);
  world_.run_schedule(PostUpdate);
}

void App::run() {
  while (!exit_requested()) update();
}

}  // namespace platform::app
