// The engine smoke's parameters.
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"

#include <utility>

namespace kestrava::rocket_engine_smoke_effect {

// Describes a continuous stream of white puffs that leave in a narrow cone, swell, shrink and grey
// slightly.
dust::EmissionBundle RocketEngineSmokeEffect::emitter(platform::app::Vec3 position, float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Cone{-1.570796f, 0.1745329f};
  s.direction.value = dust::DirectionMode::Rotated{};
  // CosDip applies the change of -1 in full at both ends of the life and not at all halfway, so a
  // puff starts and ends at nothing.
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::CosDip};
  s.initial_scale = dust::RandomVec2::uniform(0.3f, 0.6f);
  s.lifetime = dust::RandomF32::range(0.5f, 0.75f);
  s.color.value = dust::ColorSource::Oklch{{1.0f, 0.0f, 0.0f, 1.0f}};
  s.color_over_lifetime.value = dust::ColorCurve::Color{{0.85f, 0.0f, 0.0f, 1.0f}, dust::Easing::Lerp};
  // This has to stay a Speed motion, since the tick adds the rocket's velocity by turning Speed
  // into SpeedWithVelocity.
  s.motion.value = dust::Motion::Speed{
      dust::RandomF32::range(9.5f, 11.5f),
      {dust::SpeedForces::Physics{dust::RandomF32::fixed(1.0f), dust::RandomVec2::fixed({0.0f, 3.0f}),
                                  dust::RandomF32::fixed(2.5f)}}};
  return dust::effect_emission(position, std::move(s), 20.0f, now);
}

}  // namespace kestrava::rocket_engine_smoke_effect
