// The sliding dust's parameters.
#include "game/effects/templates/surface_dust_effect.hpp"

#include <utility>

namespace kestrava::surface_dust_effect {

// Describes a sparse, continuous scatter of grey specks that tumble, fall and fade.
dust::EmissionBundle SurfaceDustEffect::emitter(float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Point{};
  // At 4 tries a second, a chance of 0.8 leaves about 3.2 specks a second, at uneven gaps.
  s.spawn_chance = 0.8f;
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-0.5f, -0.5f}), dust::Easing::Lerp};
  s.initial_scale = dust::RandomVec2::uniform(0.12f, 0.24f);
  s.initial_rotation = dust::RandomF32::range(0.0f, 6.283185f);
  s.lifetime = dust::RandomF32::range(0.3f, 1.5f);
  s.direction.value = dust::DirectionMode::Fixed{{1.0f, 0.0f}};
  s.color.value = dust::ColorSource::RandomOklch{{0.5f, 0.0f, 0.0f, 1.0f}, {0.9f, 0.0f, 0.0f, 1.0f}};
  // The range is symmetric about 0, so specks turn either way.
  s.spin = dust::RandomF32::range(-31.41593f, 31.41593f);
  // The starting speed is 0, so the downward force does the moving.
  s.motion.value = dust::Motion::Speed{
      dust::RandomF32::fixed(0.0f),
      {dust::SpeedForces::Physics{dust::RandomF32::fixed(1.0f), dust::RandomVec2::fixed({0.0f, -9.0f}),
                                  dust::RandomF32::fixed(6.0f)}}};
  // The scale only drops by half, so the fade is what makes a speck disappear.
  s.color_over_lifetime.value = dust::ColorCurve::Alpha{dust::RandomF32::fixed(0.0f), dust::Easing::Lerp};
  return dust::effect_emission({0.0f, 0.0f, 0.0f}, std::move(s), 4.0f, now);
}

}  // namespace kestrava::surface_dust_effect
