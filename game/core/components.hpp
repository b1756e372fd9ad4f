// Components of the game's entities.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gameplay_sim/rocket_state.hpp"
#include "platform/app/command_queue.hpp"
#include "platform/app/entity.hpp"
#include "platform/app/task_pool.hpp"

namespace kestrava::components {

// A background task in flight; its entity holds nothing else. The task's queue is the whole of its
// effect on the world.
struct Compute {
  platform::app::Task<std::optional<platform::app::CommandQueue>> task;
};

// The physics body an entity shows.
struct RigidBody {
  gameplay_sim::RigidBodyHandle handle;
};

// A crystal's sensor collider; it finds nothing once the crystal is taken.
struct Sensor {
  gameplay_sim::ColliderHandle handle;
};

// A crystal's bobbing and tilting.
struct HoverAnimation {
  float amplitude = 0.0f;        // world units
  float angle_amplitude = 0.0f;  // radians
  float period = 0.0f;           // seconds
  float phase = 0.0f;            // seconds
};

// The rocket's motion as the last tick left it, for the sliding effects and sounds.
struct RocketState {
  float slide_speed = 0.0f;   // speed across the touched surface
  float motion_angle = 0.0f;  // direction of the velocity, radians
  bool moving_right = false;  // positive velocity along the rocket's own x axis
};

// Engines A and B as the last tick fired them.
struct RocketEngineState {
  std::array<bool, 2> on{false, false};
};

// An effect that follows one engine: `on` is that engine's key in the last tick.
struct RocketEngineFireEffect {
  uint32_t engine = 0;  // 0 engine A, 1 engine B
  bool on = false;
};

// A flame that starts large and shrinks to its normal size.
struct RocketEngineFlashOnStart {
  float from_size = 0.375f;
  float to_size = 0.15f;
  float size_ratio = 1.4667f;
  float duration = 0.4f;
  float start_time = 0.0f;
};

// Which side's tail an effect belongs to: 0 engine A, 1 engine B.
struct TailIndex {
  uint32_t side = 0;
};

// The rocket entity the owner belongs to.
struct Stamp {
  platform::app::Entity rocket;
};

struct AllEnginesOffTriggerFlag {
  bool fired = true;
};

// A one-shot effect, sound or text made by the tick that stepped from `tick`. A rewind to that tick or
// an earlier one removes it: it belongs to a future the run no longer has.
struct TickEffect {
  uint32_t tick = 0;
};

// The finish-time text's rise and pulse.
struct FinishTimeTextAnim {
  float base_y = 0.0f;
  float base_scale = 0.0f;
  float start_time = 0.0f;
};

// A record badge on the play scene; removed five seconds of game time after start_time.
struct NewRecordTextAnim {
  float start_time = 0.0f;
};

}  // namespace kestrava::components
