// A bare world on a hand-set game clock for the particle tests: the particle systems run one frame at
// a time in their schedule order, with their deferred commands applied as the schedules would.
#pragma once

#include <chrono>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/effects/dust.hpp"

namespace kestrava::test_support {

inline std::chrono::nanoseconds secs(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

struct Rig {
  using Entity = platform::app::Entity;
  using Transform = platform::app::Transform;

  platform::app::World w;

  Rig() {
    w.insert_resource(platform::app::VirtualTime{});
    dust::seed_random(29);
  }
  void at(double now, double dt = 0.0) {
    auto& t = w.resource<platform::app::VirtualTime>();
    t.elapsed = secs(now);
    t.delta = secs(dt);
  }
  template <typename F>
  void run(F system) {
    if constexpr (std::is_invocable_v<F, platform::app::World&, platform::app::Commands&>) {
      platform::app::Commands c = w.commands();
      system(w, c);
    } else {
      system(w);
    }
    w.flush();
  }
  // One frame of the particle systems (pre-update, update, post-update) at the given time.
  void frame(double now, double dt) {
    at(now, dt);
    run(dust::spawn_particles);
    run(dust::burst_particles);
    for (auto* s : {dust::update_lifespan, dust::update_particle_scales, dust::update_particle_positions,
                    dust::update_particle_rotations, dust::update_particle_forces,
                    dust::interpolate_position_over_lifetime, dust::interpolate_speed_over_lifetime,
                    dust::interpolate_direction_over_lifetime, dust::interpolate_scale_over_lifetime,
                    dust::interpolate_color_over_lifetime, dust::interpolate_alpha_over_lifetime}) {
      run(s);
    }
    run(dust::remove_particles);
    run(dust::remove_bursts);
    platform::app::propagate_transforms(w);
  }
  std::vector<std::tuple<Entity, dust::Particle&>> particles() { return w.query<Entity, dust::Particle>(); }
  std::size_t count() { return particles().size(); }
  Entity emitter(dust::Emission e, Transform t = {}) {
    return w.spawn(t, platform::app::GlobalTransform::from(t), std::move(e));
  }
  Entity burst(dust::Burst b, Transform t = {}) {
    return w.spawn(t, platform::app::GlobalTransform::from(t), std::move(b));
  }
  // An effect builder's emitter, placed at once.
  Entity spawn(dust::EmissionBundle b) {
    Entity e = w.spawn(b.transform, b.global, b.visibility, std::move(b.emission));
    platform::app::propagate_transforms(w);
    return e;
  }
  Entity spawn(dust::BurstBundle b) {
    Entity e = w.spawn(b.transform, b.global, b.visibility, std::move(b.burst));
    platform::app::propagate_transforms(w);
    return e;
  }
};

}  // namespace kestrava::test_support
