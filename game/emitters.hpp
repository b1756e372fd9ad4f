// The particle emitters the play scene places: plain data that says where an emitter sits, whether it
// emits and how its particles move. The particle behaviour itself reads these components; the scene
// and the tick only place, switch and steer them.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/app/transform.hpp"

namespace kestrava::dust {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

// How a particle moves. The tick adds the rocket's velocity to engine smoke by turning Speed into
// SpeedWithVelocity.
struct Motion {
  struct Speed {
    float speed = 0.0f;
    bool operator==(const Speed&) const = default;
  };
  struct SpeedWithVelocity {
    float speed = 0.0f;
    Vec2 velocity;
    bool operator==(const SpeedWithVelocity&) const = default;
  };
  struct PositionCurve {
    float distance = 0.0f;
    bool operator==(const PositionCurve&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<Speed, SpeedWithVelocity, PositionCurve, None> value = None{};
  bool operator==(const Motion&) const = default;
};

// A continuous emitter: particles per second while enabled.
struct Emission {
  bool enabled = false;
  float rate = 0.0f;
  float start_time = 0.0f;
  Motion motion;
};

// A one-shot release of `count` particles from `start_time` on.
struct Burst {
  uint32_t count = 0;
  float start_time = 0.0f;
  Motion motion;
};

// What an effect builder returns: the emitter's local placement and its emitter component.
struct EmissionBundle {
  platform::app::Transform transform;
  Emission emission;
};
struct BurstBundle {
  platform::app::Transform transform;
  Burst burst;
};

}  // namespace kestrava::dust
