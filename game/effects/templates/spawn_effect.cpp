// The spawn puff's parameters.
#include "game/effects/templates/spawn_effect.hpp"

#include <utility>

namespace kestrava::spawn_effect {

// Describes a single release of black specks that spread from a ring and shrink to nothing.
dust::BurstBundle SpawnEffect::burst(float x, float y, float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Ring{0.2f, 0.6f};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::Lerp};
  s.initial_scale = dust::RandomVec2::uniform(0.2f, 0.4f);
  s.lifetime = dust::RandomF32::fixed(0.3f);
  s.color.value = dust::ColorSource::Fixed{dust::Color::rgb(0.0f, 0.0f, 0.0f)};
  // The distance adds to the ring's own radius: a speck from 0.2 that moves 0.2 ends at 0.4, one
  // from 0.6 that moves 0.6 at 1.2.
  s.motion.value = dust::Motion::PositionCurve{dust::RandomF32::range(0.2f, 0.6f), dust::Easing::EaseOutQuad};
  return dust::effect_burst({x, y, 20.0001f}, std::move(s), 40, 0.03f, dust::ReleaseCurve::CubicOut, now);
}

}  // namespace kestrava::spawn_effect
