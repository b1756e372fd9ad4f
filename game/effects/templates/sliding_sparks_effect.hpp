// The sparks of the rocket sliding along a surface.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::sliding_sparks_effect {

struct SlidingSparksEffect {
  dust::Handle<dust::Image> image;

  // Sparks left where the rocket scrapes along a surface; they stay where they were struck.
  dust::EmissionBundle emitter(float now) const;
};

}  // namespace kestrava::sliding_sparks_effect
