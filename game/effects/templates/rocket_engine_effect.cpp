// The engine flame's parameters.
#include "game/effects/templates/rocket_engine_effect.hpp"

#include <utility>

namespace kestrava::rocket_engine_effect {

// Describes a continuous flame of very short-lived particles that leave in one direction, shrink
// to nothing and pale as they go.
dust::EmissionBundle RocketEngineEffect::emitter(platform::app::Vec3 position, float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Directed{-1.5707964f};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::Lerp};
  s.initial_scale = dust::RandomVec2::uniform(0.15f, 0.220005f);
  s.lifetime = dust::RandomF32::fixed(0.1f);
  // The end colour set next takes its hue from this same colour, so the fade changes lightness and
  // chroma without drifting through other hues.
  s.color.value = dust::ColorSource::Oklch{color};
  // Towards white.
  s.color_over_lifetime.value = dust::ColorCurve::Color{{1.0f, 0.0f, color.hue, 1.0f}, dust::Easing::Lerp};
  s.motion.value = dust::Motion::PositionCurve{dust::RandomF32::range(8.0f, 17.6f), dust::Easing::Lerp};
  s.local_space = true;
  return dust::effect_emission(position, std::move(s), 60.0f, now);
}

}  // namespace kestrava::rocket_engine_effect
