// The form every effect builder returns: an emitter at the effects' common scale.
#include <utility>

#include "game/effects/dust.hpp"

namespace kestrava::dust {

namespace {

// Builds the emitter bundles that spawn_emitter turns into entities. Each gets the common scale,
// which spawn_particle multiplies into a world-space particle's size: an initial scale of 2 is
// drawn at 0.0625.
platform::app::Transform effect_transform(platform::app::Vec3 translation) {
  platform::app::Transform t;
  t.translation = translation;
  t.scale = {effect_scale, effect_scale, effect_scale};
  return t;
}

}  // namespace

ParticleSettings effect_settings(Handle<Image> image) {
  ParticleSettings s;
  s.image = std::move(image);
  // A builder that sets its own on_spawn replaces this hook and must add the level tag itself.
  s.on_spawn = on_spawn_level_tag;
  return s;
}

EmissionBundle effect_emission(platform::app::Vec3 translation, ParticleSettings settings, float rate, float now) {
  EmissionBundle b;
  b.transform = effect_transform(translation);
  b.emission.settings = std::move(settings);
  b.emission.set_rate(rate);
  b.emission.last_emission = now;
  b.emission.enabled = false;
  return b;
}

BurstBundle effect_burst(platform::app::Vec3 translation, ParticleSettings settings, uint64_t total, float duration,
                         ReleaseCurve curve, float now) {
  BurstBundle b;
  b.transform = effect_transform(translation);
  // The burst's clock starts at `now`, with nothing released yet.
  b.burst = Burst{std::move(settings), total, 0, now, duration, curve};
  return b;
}

}  // namespace kestrava::dust
