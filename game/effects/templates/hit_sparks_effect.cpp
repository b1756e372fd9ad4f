// The hit sparks' parameters.
#include "game/effects/templates/hit_sparks_effect.hpp"

#include <utility>

namespace kestrava::hit_sparks_effect {

// Fills one settings object for a single release of sparks whose number and reach both grow with
// the strength of the contact.
dust::BurstBundle HitSparksEffect::burst(dust::Vec2 point, float angle, float k, float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Cone{angle, 1.7453293f};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::Lerp};
  s.initial_scale = dust::RandomVec2::uniform(0.1f, 0.2f);
  s.lifetime = dust::RandomF32::fixed(0.2f);
  s.color.value = dust::ColorSource::Fixed{dust::Color::rgb(1.0f, 1.0f, 0.0f)};
  // The distance range doubles with strength: 0.05 to 0.5 at k = 0 and 0.1 to 1 at k = 1.
  s.motion.value = dust::Motion::PositionCurve{dust::RandomF32::range(0.05f * (1.0f + k), 0.5f * (1.0f + k)),
                                               dust::Easing::EaseOutQuad};
  const float count = 4.0f * k + 2.0f;
  // Casting a negative float to an unsigned type is undefined, hence the test. The cast drops the
  // fraction: k = 0.4 gives 3.6, so 3 sparks.
  const uint64_t total = count > 0.0f ? static_cast<uint64_t>(count) : 0;
  return dust::effect_burst({point.x, point.y, 20.0001f}, std::move(s), total, 0.03f, dust::ReleaseCurve::Instant,
                            now);
}

}  // namespace kestrava::hit_sparks_effect
