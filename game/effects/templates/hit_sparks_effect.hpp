// The sparks of a hard contact of the rocket.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::hit_sparks_effect {

struct HitSparksEffect {
  dust::Handle<dust::Image> image;

  // Sparks of a hard contact at `point`, heading within 100 degrees of `angle`; `k` in [0, 1] is the
  // contact strength (2 sparks at 0, 6 at 1).
  dust::BurstBundle burst(dust::Vec2 point, float angle, float k, float now) const;
};

}  // namespace kestrava::hit_sparks_effect
