// The surface gas stream's parameters.
#include "game/effects/templates/surface_gas_stream_effect.hpp"

#include <utility>

namespace kestrava::surface_gas_stream_effect {

dust::EmissionBundle SurfaceGasStreamEffect::emitter(float now) const {
  dust::ParticleSettings s = dust::effect_settings(image);
  s.shape.value = dust::EmissionShape::Cone{0.7679449f, 0.3839724f};
  // Each puff grows from nothing to full size at mid-life and shrinks back to nothing.
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::CosDip};
  s.initial_scale = dust::RandomVec2::uniform(0.12f, 0.2f);
  s.lifetime = dust::RandomF32::range(0.5f, 0.8f);
  s.color.value = dust::ColorSource::Oklch{{0.95f, 0.0f, 0.0f, 1.0f}};
  s.motion.value = dust::Motion::Speed{
      dust::RandomF32::range(2.0f, 3.335f),
      {dust::SpeedForces::Physics{dust::RandomF32::fixed(1.0f), dust::RandomVec2::fixed({0.0f, -2.0f}),
                                  dust::RandomF32::fixed(1.9f)}}};
  return dust::effect_emission({0.0f, 0.0f, 0.0f}, std::move(s), 100.0f, now);
}

}  // namespace kestrava::surface_gas_stream_effect
