// The explosion of a crashed rocket.
#pragma once

#include <array>

#include "game/effects/dust.hpp"

namespace kestrava::rocket_explosion_effect {

struct RocketExplosionEffect {
  dust::Handle<dust::Image> image;

  // The flash, ring puff, debris and smoke of a crash, in that order, each a little in front of the
  // one before; the caller makes them children of the explosion entity.
  std::array<dust::BurstBundle, 4> bursts(float now) const;
};

}  // namespace kestrava::rocket_explosion_effect
