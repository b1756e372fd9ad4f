// The exhaust spreading along a surface under an engine.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::surface_gas_stream_effect {

struct SurfaceGasStreamEffect {
  dust::Handle<dust::Image> image;

  // Puffs of exhaust spreading along a surface the engine blows at.
  dust::EmissionBundle emitter(float now) const;
};

}  // namespace kestrava::surface_gas_stream_effect
