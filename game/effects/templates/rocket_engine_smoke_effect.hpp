// The smoke of one rocket engine.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::rocket_engine_smoke_effect {

struct RocketEngineSmokeEffect {
  dust::Handle<dust::Image> image;

  // Smoke blown out of one engine; world-space, so a puff keeps going where it was blown.
  dust::EmissionBundle emitter(platform::app::Vec3 position, float now) const;
};

}  // namespace kestrava::rocket_engine_smoke_effect
