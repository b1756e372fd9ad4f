// The explosion's four bursts.
#include "game/effects/templates/rocket_explosion_effect.hpp"

namespace kestrava::rocket_explosion_effect {

namespace {

// Builds the layers of a crash as separate one-shot bursts that share one image and one start
// time. The random depths and counts are drawn first, then each layer gets its own settings, and
// the settings are moved into the bursts of the returned array.
dust::ScaleCurve grow(float by) { return {dust::RandomVec2::fixed({by, by}), dust::Easing::Lerp}; }

// The lowest random bit is added to 3, so no other count can come out.
uint64_t three_or_four() { return 3 + (dust::random_bits() & 1u); }

}  // namespace

std::array<dust::BurstBundle, 4> RocketExplosionEffect::bursts(float now) const {
  const dust::Color white = dust::Color::rgb(1.0f, 1.0f, 1.0f);
  // Drawn in call order: the random depths keep the four layers of one explosion apart.
  const float z1 = 0.0001f + 0.0001f * dust::random_unit();
  // The range runs from 0.0002 to 0.0003 and so begins where that of z1 ends.
  const float z2 = 0.0002f + 0.0001f * dust::random_unit();
  const float z3 = 0.0003f + 0.0001f * dust::random_unit();
  const float z4 = 0.0003f + 0.0001f * dust::random_unit();
  // Drawn separately, so one explosion can have 3 flashes and 4 smoke puffs. Moving a draw changes
  // the random values that the later ones get.
  const uint64_t flash_count = three_or_four();
  const uint64_t smoke_count = three_or_four();

  dust::ParticleSettings flash = dust::effect_settings(image);
  flash.shape.value = dust::EmissionShape::Disc{0.75f};
  flash.scale_over_lifetime = grow(1.0f);
  flash.initial_scale = dust::RandomVec2::uniform(0.25f, 0.7f);
  flash.lifetime = dust::RandomF32::fixed(0.15f);
  // Orange to yellow.
  flash.color.value = dust::ColorSource::RandomOklch{{0.78f, 0.198f, 66.71f, 1.0f}, {0.93f, 0.198f, 105.89f, 1.0f}};
  // The flash stays where it spawned and spreads only by its growing scale.
  flash.motion.value = dust::Motion::None{};

  dust::ParticleSettings puff = dust::effect_settings(image);
  puff.shape.value = dust::EmissionShape::Ring{0.2f, 0.6f};
  // A change of -1 ends at nothing, so the puff needs no fade to disappear.
  puff.scale_over_lifetime = grow(-1.0f);
  puff.initial_scale = dust::RandomVec2::uniform(0.4f, 0.8f);
  puff.lifetime = dust::RandomF32::fixed(0.3f);
  puff.color.value = dust::ColorSource::Fixed{white};
  puff.motion.value = dust::Motion::PositionCurve{dust::RandomF32::range(0.2f, 1.5f), dust::Easing::EaseOutQuad};

  dust::ParticleSettings debris = dust::effect_settings(image);
  debris.shape.value = dust::EmissionShape::Disc{1.0f};
  debris.scale_over_lifetime = grow(-1.0f);
  debris.initial_scale = dust::RandomVec2::uniform(0.1f, 0.3f);
  debris.lifetime = dust::RandomF32::range(0.4f, 0.7f);
  debris.color.value = dust::ColorSource::Fixed{white};
  // Debris is moved by a speed and forces, so its downward pull bends the path, while the puff and
  // the smoke follow a curve to a set distance.
  debris.motion.value = dust::Motion::Speed{
      dust::RandomF32::fixed(5.0f),
      {dust::SpeedForces::Physics{dust::RandomF32::fixed(1.5f), dust::RandomVec2::fixed({0.0f, -9.0f}),
                                  dust::RandomF32::fixed(1.0f)}}};

  dust::ParticleSettings smoke = dust::effect_settings(image);
  smoke.shape.value = dust::EmissionShape::Disc{1.0f};
  // A fixed direction makes the smoke rise wherever in the disc it spawned.
  smoke.direction.value = dust::DirectionMode::Fixed{{0.0f, 1.0f}};
  smoke.scale_over_lifetime = grow(3.0f);
  smoke.initial_scale = dust::RandomVec2::uniform(0.3f, 0.6f);
  smoke.lifetime = dust::RandomF32::range(1.0f, 1.5f);
  smoke.color.value = dust::ColorSource::Fixed{white};
  smoke.motion.value = dust::Motion::PositionCurve{dust::RandomF32::fixed(1.0f), dust::Easing::EaseOutQuad};
  // The smoke is still growing when its life ends, so the fade to alpha 0 is what keeps it from
  // vanishing abruptly at full size.
  smoke.color_over_lifetime.value = dust::ColorCurve::Alpha{dust::RandomF32::fixed(0.0f), dust::Easing::Lerp};

  using dust::ReleaseCurve;
  // The settings are moved from here on and must not be read again.
  return {dust::effect_burst({0.0f, 0.0f, z1}, std::move(flash), flash_count, 0.1f, ReleaseCurve::Linear, now),
          dust::effect_burst({0.0f, 0.0f, z2}, std::move(puff), 30, 0.03f, ReleaseCurve::CubicOut, now),
          dust::effect_burst({0.0f, 0.0f, z3}, std::move(debris), 10, 0.05f, ReleaseCurve::CubicOut, now),
          dust::effect_burst({0.0f, 0.0f, z4}, std::move(smoke), smoke_count, 0.05f, ReleaseCurve::CubicOut, now)};
}

}  // namespace kestrava::rocket_explosion_effect
