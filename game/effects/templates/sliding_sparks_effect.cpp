// The sliding sparks' parameters.
#include "game/effects/templates/sliding_sparks_effect.hpp"

#include <utility>

namespace kestrava::sliding_sparks_effect {

// Describes a slow, continuous trickle of sparks that spawn within a tiny disc, do not move and
// shrink to nothing.
dust::EmissionBundle SlidingSparksEffect::emitter(float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Disc{0.02f};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::EaseOutQuad};
  s.initial_scale = dust::RandomVec2::uniform(0.06f, 0.12f);
  // The wide range makes neighbouring sparks go out at different times, so the trail thins
  // unevenly instead of ending at one fixed age.
  s.lifetime = dust::RandomF32::range(0.2f, 1.0f);
  s.color.value = dust::ColorSource::Fixed{dust::Color::rgb(1.0f, 1.0f, 0.0f)};
  s.motion.value = dust::Motion::None{};
  return dust::effect_emission({0.0f, 0.0f, 0.0f}, std::move(s), 9.0f, now);
}

}  // namespace kestrava::sliding_sparks_effect
