// The exit suction's parameters. Its colours come from the exit disc's colour on every call, so all
// exits share them.
#include "game/effects/templates/exit_suction_effect.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kestrava::exit_suction_effect {

dust::EmissionBundle ExitSuctionEffect::emitter(float now) const {
  // The colour of the exit's inner disc.
  const dust::Oklab lab = dust::srgb_to_oklab(dust::Color::rgb(0.911f, 0.907f, 0.611f));
  const float l = std::clamp(lab.l, 0.0f, 1.0f);
  const float c = std::max(std::hypot(lab.a, lab.b), 0.0f);
  const float h = (std::atan2(-lab.b, -lab.a) + std::numbers::pi_v<float>) * 57.29578f;
  const float a = 1.0f;

  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Ring{1.0f, 1.4f};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::Lerp};
  s.initial_scale = dust::RandomVec2::uniform(0.32f, 0.48f);
  s.lifetime = dust::RandomF32::fixed(0.6f);
  s.color.value = dust::ColorSource::Oklch{{l, 0.0f, h, a}};
  // Towards the centre.
  s.motion.value = dust::Motion::PositionCurve{dust::RandomF32::fixed(-0.95f), dust::Easing::EaseOutQuad};
  s.color_over_lifetime.value = dust::ColorCurve::Color{{1.2f * l, c, h, 1.0f}, dust::Easing::EaseOutQuad};
  return dust::effect_emission({0.0f, 0.0f, 0.0001f + 0.0001f * dust::random_unit()}, std::move(s), 20.0f, now);
}

}  // namespace kestrava::exit_suction_effect
