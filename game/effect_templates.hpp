// The effect builders the play scene and the tick call: each returns an emitter placed at the scale
// every effect uses, with its emission off until a system turns it on. The templates are plain values;
// a level without the resources uses the defaults here.
#pragma once

#include <cstdint>
#include <vector>

#include "game/emitters.hpp"
#include "platform/app/world.hpp"

namespace kestrava {

inline constexpr float effect_scale = 0.03125f;

namespace detail {
inline platform::app::Transform effect_transform(float x, float y, float z) {
  platform::app::Transform t = platform::app::Transform::from_xyz(x, y, z);
  t.scale = {effect_scale, effect_scale, effect_scale};
  return t;
}
}  // namespace detail

namespace spawn_effect {
struct SpawnEffect {
  uint32_t count = 24;
  dust::BurstBundle burst(float x, float y, float now) const {
    return {detail::effect_transform(x, y, 20.0001f), {count, now, {dust::Motion::Speed{2.0f}}}};
  }
};
}  // namespace spawn_effect

namespace hit_sparks_effect {
struct HitSparksEffect {
  // 2 + floor(4k) sparks, k in [0, 1]; `angle` is the surface normal's direction.
  dust::BurstBundle burst(float x, float y, float angle, float k, float now) const {
    platform::app::Transform t = detail::effect_transform(x, y, 20.0001f);
    t.rotation = angle;
    const auto count = static_cast<uint32_t>(2.0f + static_cast<float>(static_cast<int>(4.0f * k)));
    return {t, {count, now, {dust::Motion::Speed{3.0f}}}};
  }
};
}  // namespace hit_sparks_effect

namespace rocket_explosion_effect {
struct RocketExplosionEffect {
  std::vector<dust::BurstBundle> bursts(float now) const {
    std::vector<dust::BurstBundle> out;
    const uint32_t counts[4] = {40, 24, 16, 12};
    for (uint32_t c : counts) out.push_back({detail::effect_transform(0.0f, 0.0f, 0.0f), {c, now, {dust::Motion::Speed{2.5f}}}});
    return out;
  }
};
}  // namespace rocket_explosion_effect

namespace sliding_sparks_effect {
struct SlidingSparksEffect {
  dust::EmissionBundle emitter(float now) const {
    return {detail::effect_transform(0.0f, 0.0f, 0.0f), {false, 60.0f, now, {dust::Motion::Speed{1.5f}}}};
  }
};
}  // namespace sliding_sparks_effect

namespace surface_dust_effect {
struct SurfaceDustEffect {
  dust::EmissionBundle emitter(float now) const {
    return {detail::effect_transform(0.0f, 0.0f, 0.0f), {false, 40.0f, now, {dust::Motion::Speed{0.5f}}}};
  }
};
}  // namespace surface_dust_effect

namespace surface_gas_stream_effect {
struct SurfaceGasStreamEffect {
  dust::EmissionBundle emitter(float now) const {
    return {detail::effect_transform(0.0f, 0.0f, 0.0f), {false, 80.0f, now, {dust::Motion::Speed{2.0f}}}};
  }
};
}  // namespace surface_gas_stream_effect

namespace rocket_engine_effect {
struct RocketEngineEffect {
  dust::EmissionBundle emitter(platform::app::Vec3 position, float now) const {
    return {detail::effect_transform(position.x, position.y, position.z),
            {false, 120.0f, now, {dust::Motion::Speed{1.0f}}}};
  }
};
}  // namespace rocket_engine_effect

namespace rocket_engine_smoke_effect {
struct RocketEngineSmokeEffect {
  dust::EmissionBundle emitter(platform::app::Vec3 position, float now) const {
    return {detail::effect_transform(position.x, position.y, position.z),
            {false, 30.0f, now, {dust::Motion::Speed{0.8f}}}};
  }
};
}  // namespace rocket_engine_smoke_effect

namespace exit_suction_effect {
struct ExitSuctionEffect {
  // `r` places the emitter just in front of the exit's disc, differently for every exit.
  dust::EmissionBundle emitter(float now, float r) const {
    return {detail::effect_transform(0.0f, 0.0f, 0.0001f + 0.0001f * r),
            {false, 20.0f, now, {dust::Motion::PositionCurve{0.6f}}}};
  }
};
}  // namespace exit_suction_effect

// The template resource, or its default when the world has none.
template <typename T>
const T& effect_template(const platform::app::World& world) {
  static const T fallback{};
  const T* t = world.get_resource<T>();
  return t ? *t : fallback;
}

}  // namespace kestrava
