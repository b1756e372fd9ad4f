// The effect of a rocket appearing in the level.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::spawn_effect {

struct SpawnEffect {
  dust::Handle<dust::Image> image;

  // The puff of a rocket appearing: 40 dark specks flying outward from a ring around (x, y).
  dust::BurstBundle burst(float x, float y, float now) const;
};

}  // namespace kestrava::spawn_effect
