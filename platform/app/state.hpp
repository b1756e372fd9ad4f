// Application states: an enum value in State<S>, a requested change in NextState<S>. The change takes
// effect in the state-transition step of a frame: the exit schedule of the old value runs, the state
// takes the new value, then the enter schedule of the new value runs.
#pragma once

#include <optional>
#include <type_traits>

#include "platform/app/schedule.hpp"
#include "platform/app/world.hpp"

namespace platform::app {

template <typename S>
  requires std::is_enum_v<S>
struct State {
  S current;
  // Whether the enter schedule of the first value has run (in the first frame's transition step).
  bool entered = false;

  S get() const { return current; }
};

template <typename S>
  requires std::is_enum_v<S>
struct NextState {
  std::optional<S> pending;

  // A later request before the transition step replaces an earlier one.
  void set(S value) { pending = value; }
};

// Run condition: the state `S` currently has `value`.
template <typename S>
  requires std::is_enum_v<S>
Condition in_state(S value) {
  return [value](World& world) {
    const auto* state = world.get_resource<State<S>>();
    return state != nullptr && state->current == value;
  };
}

// The transition step for one state type. A request for the value the state already has is dropped:
// nothing is left or entered.
template <typename S>
void apply_state_transition(World& world) {
  auto* state = world.get_resource<State<S>>();
  if (!state) return;
  if (!state->entered) {
    state->entered = true;
    world.run_schedule(on_enter(state->current));
  }
  auto* next = world.get_resource<NextState<S>>();
  if (!next || !next->pending) return;
  const S to = *next->pending;
  next->pending.reset();
  const S from = world.resource<State<S>>().current;
  if (to == from) return;
  world.run_schedule(on_exit(from));
  world.resource<State<S>>().current = to;
  world.run_schedule(on_enter(to));
}

}  // namespace platform::app
