// Schedule labels and system groups. A system is a function over the world, optionally with the
// world's deferred commands; systems of a group run in the order they were given, on the calling
// thread, and a group runs only when all of its run conditions hold at its start.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace platform::app {

class World;
class Commands;

// The schedules of one frame, in the order they run; Startup runs once before the first frame.
enum class CoreSchedule : uint8_t { Startup, First, PreUpdate, StateTransition, FixedUpdate, Update, PostUpdate };

inline constexpr CoreSchedule Startup = CoreSchedule::Startup;
inline constexpr CoreSchedule First = CoreSchedule::First;
inline constexpr CoreSchedule PreUpdate = CoreSchedule::PreUpdate;
inline constexpr CoreSchedule StateTransition = CoreSchedule::StateTransition;
inline constexpr CoreSchedule FixedUpdate = CoreSchedule::FixedUpdate;
inline constexpr CoreSchedule Update = CoreSchedule::Update;
inline constexpr CoreSchedule PostUpdate = CoreSchedule::PostUpdate;

// Names a schedule: one of the core schedules, or the enter or exit schedule of one value of a state.
struct ScheduleLabel {
  enum class Kind : uint8_t { Core, OnEnter, OnExit };

  ScheduleLabel(CoreSchedule schedule)  // NOLINT(google-explicit-constructor): labels read as names
      : kind(Kind::Core), core(schedule) {}
  ScheduleLabel(Kind k, std::type_index type, int64_t v) : kind(k), state_type(type), value(v) {}

  Kind kind;
  CoreSchedule core = CoreSchedule::Startup;
  std::type_index state_type = typeid(void);
  int64_t value = 0;

  bool operator==(const ScheduleLabel& o) const {
    return kind == o.kind && core == o.core && state_type == o.state_type && value == o.value;
  }
  bool operator<(const ScheduleLabel& o) const {
    if (kind != o.kind) return kind < o.kind;
    if (core != o.core) return core < o.core;
    if (state_type != o.state_type) return state_type < o.state_type;
    return value < o.value;
  }
};

template <typename S>
  requires std::is_enum_v<S>
ScheduleLabel on_enter(S value) {
  return {ScheduleLabel::Kind::OnEnter, typeid(S), static_cast<int64_t>(value)};
}

template <typename S>
  requires std::is_enum_v<S>
ScheduleLabel on_exit(S value) {
  return {ScheduleLabel::Kind::OnExit, typeid(S), static_cast<int64_t>(value)};
}

using System = std::function<void(World&)>;
using Condition = std::function<bool(World&)>;

// Wraps `void(World&)` or `void(World&, Commands&)`.
template <typename F>
System make_system(F&& f);

// Systems registered together, run in the given order, under shared run conditions.
struct SystemGroup {
  std::vector<System> systems;
  std::vector<Condition> conditions;

  SystemGroup& run_if(Condition condition) & {
    conditions.push_back(std::move(condition));
    return *this;
  }
  SystemGroup&& run_if(Condition condition) && {
    conditions.push_back(std::move(condition));
    return std::move(*this);
  }
};

template <typename... F>
SystemGroup systems(F&&... fs) {
  SystemGroup group;
  (group.systems.push_back(make_system(std::forward<F>(fs))), ...);
  return group;
}

// Applies the deferred commands queued so far; put it between systems of a group to make what the
// earlier ones queued visible to the later ones.
void flush_commands(World& world);

}  // namespace platform::app
