// The game's random source for effects and scene variety (never for the simulation).
#pragma once

#include <random>

#include "platform/app/world.hpp"

namespace kestrava::rng {

struct Rng {
  std::mt19937 engine{std::random_device{}()};
};

// A uniform number in [0, 1).
inline float uniform(platform::app::World& world) {
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  float v = d(world.init_resource<Rng>().engine);
  return v < 1.0f ? v : 0.0f;
}

}  // namespace kestrava::rng
