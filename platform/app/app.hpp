// The application: a world plus the frame loop that runs its schedules. One frame runs, in order:
// First (clocks, event buffer swaps), PreUpdate, StateTransition (exit and enter schedules of
// requested state changes), as many FixedUpdate ticks as whole fixed timesteps of game time have
// collected, Update, PostUpdate (transform and visibility propagation). Startup runs once, before the
// first frame. Every schedule applies its deferred commands when it ends.
//
// Including this header brings in the whole framework.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "platform/app/command_queue.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/entity.hpp"
#include "platform/app/events.hpp"
#include "platform/app/hierarchy.hpp"
#include "platform/app/schedule.hpp"
#include "platform/app/state.hpp"
#include "platform/app/task_pool.hpp"
#include "platform/app/time.hpp"
#include "platform/app/transform.hpp"
#include "platform/app/visibility.hpp"
#include "platform/app/world.hpp"

namespace platform::app {

// Sending this event ends App::run after the current frame.
struct AppExit {};

class App {
 public:
  // Inserts the clocks (RealTime, VirtualTime, FixedTime at 100 Hz, TimeUpdateStrategy), the
  // TaskPool, the AppExit event and the propagation systems.
  App();

  World& world() { return world_; }

  template <typename R>
  App& insert_resource(R resource) {
    world_.insert_resource(std::move(resource));
    return *this;
  }
  template <typename R>
  App& init_resource() {
    world_.init_resource<R>();
    return *this;
  }
  template <typename E>
  App& add_event() {
    world_.add_event<E>();
    return *this;
  }
  // Registers the state with its first value and no pending change; its enter schedule for that
  // value runs in the first frame's transition step.
  template <typename S>
    requires std::is_enum_v<S>
  App& init_state(S initial) {
    if (world_.contains_resource<State<S>>()) return *this;
    world_.insert_resource(State<S>{initial});
    world_.insert_resource(NextState<S>{});
    world_.add_systems(StateTransition, systems(apply_state_transition<S>));
    return *this;
  }

  App& add_systems(const ScheduleLabel& label, SystemGroup group) {
    world_.add_systems(label, std::move(group));
    return *this;
  }
  template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, SystemGroup>)
  App& add_systems(const ScheduleLabel& label, F&& system) {
    return add_systems(label, systems(std::forward<F>(system)));
  }

  App& set_fixed_timestep_hz(double hz) {
    world_.resource<FixedTime>().set_timestep_hz(hz);
    return *this;
  }

  // Runs the Startup schedule once; later calls do nothing. A windowed run calls it before its first
  // frame so start-up settings (such as the GUI scale) are in place when that frame begins.
  void startup();
  // Runs one frame (Startup first, the first time).
  void update();
  // Runs frames until an AppExit event is sent.
  void run();
  bool exit_requested() { return !world_.events<AppExit>().empty(); }

 private:
  void run_fixed_ticks();

  World world_;
  bool started_ = false;
};

}  // namespace platform::app
