// The flame of one rocket engine.
#pragma once

#include "game/effects/dust.hpp"

namespace kestrava::rocket_engine_effect {

struct RocketEngineEffect {
  dust::Handle<dust::Image> image;
  // A bright yellow, about sRGB (0.997, 0.999, 0.205).
  dust::OklchColor color{0.968f, 0.2f, 109.7692f, 1.0f};

  // The flame's particles are children of the emitter, so it moves and turns with the rocket.
  dust::EmissionBundle emitter(platform::app::Vec3 position, float now) const;
};

}  // namespace kestrava::rocket_engine_effect
