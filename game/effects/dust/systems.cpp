// The per-frame particle systems (age, motion, forces, spin and the curves over the life), the
// removal of finished particles, and the plugin that registers everything.
#include <algorithm>
#include <cmath>

#include "game/effects/dust.hpp"
#include "platform/gfx/components.hpp"

namespace kestrava::dust {

namespace {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::World;
using platform::gfx::Sprite;

// Advances living particles once per frame. update_lifespan turns the clock into an age from 0 to
// 1, which the curve systems read to set values outright, while the motion, spin and force systems
// add steps scaled by the frame time. Which systems touch a particle depends on the optional
// components it was spawned with. They are linked through the particle's direction and current
// speed: forces and curves write them, and the position step reads them.
constexpr float deg_to_rad = 0.017453292f;
constexpr float rad_to_deg = 57.29578f;

float now_of(World& w) { return w.resource<platform::app::VirtualTime>().elapsed_secs(); }
float dt_of(World& w) { return w.resource<platform::app::VirtualTime>().delta_secs(); }

}  // namespace

void update_lifespan(World& world) {
  const float now = now_of(world);
  // Spawned at 10 with a lifetime of 2, a particle has age 0.5 at time 11. The clamp makes a
  // finished particle exactly 1.
  for (auto [p] : world.query<Particle>()) p.age = std::clamp((now - p.spawned_at) / p.lifetime, 0.0f, 1.0f);
}

void update_particle_scales(World& world) {
  const float dt = dt_of(world);
  for (auto [t, p] : world.query<Transform, const Particle>()) {
    t.scale.x += p.scale_growth.x * dt;
    t.scale.y += p.scale_growth.y * dt;
  }
}

void update_particle_positions(World& world) {
  const float dt = dt_of(world);
  for (auto [t, p, s] : world.query<Transform, const Particle, const ParticleSpeed>()) {
    // Position-curve particles are spawned without a ParticleSpeed, so this step does not move
    // them.
    t.translation.x += p.direction.x * s.current * dt;
    t.translation.y += p.direction.y * s.current * dt;
  }
}

void update_particle_rotations(World& world) {
  const float dt = dt_of(world);
  for (auto [t, r] : world.query<Transform, const ParticleShapeRotation>()) t.rotation += r.speed * dt;
}

void update_particle_forces(World& world) {
  const float dt = dt_of(world);
  for (auto [p, s, f] : world.query<Particle, ParticleSpeed, const ParticleForces>()) {
    Vec2 v{p.direction.x * s.current, p.direction.y * s.current};
    // One explicit step of (force - drag x velocity) / mass: at speed 10 with drag 2, mass 1, no
    // force and a 0.1 s frame, the speed falls to 8.
    v.x += dt * (f.force.x - f.drag * v.x) / f.mass;
    v.y += dt * (f.force.y - f.drag * v.y) / f.mass;
    const float len = std::hypot(v.x, v.y);
    // The length is never negative; a particle spawned with a negative speed has its direction
    // flipped instead.
    s.current = len;
    const float inv = 1.0f / len;
    // At a standstill the inverse is infinite, and the last direction is kept so that a later
    // force or curve still has one to work with.
    if (std::isfinite(inv) && inv > 0.0f) p.direction = {v.x * inv, v.y * inv};
  }
}

void remove_particles(World& world, Commands& commands) {
  for (auto [e, p] : world.query<Entity, const Particle>()) {
    // The exact comparison relies on the clamp in update_lifespan.
    if (p.age == 1.0f) commands.entity(e).despawn_recursive();
  }
}

void interpolate_position_over_lifetime(World& world) {
  for (auto [t, p, c] : world.query<Transform, const Particle, const PositionOverLifetime>()) {
    const float d = c.easing(0.0f, c.distance, p.age);
    // Recomputed from the origin, so frame-rate differences do not build up and any other change
    // to the translation is overwritten.
    t.translation = {p.origin.x + p.direction.x * d, p.origin.y + p.direction.y * d, p.origin.z};
  }
}

void interpolate_speed_over_lifetime(World& world) {
  for (auto [p, s, c] : world.query<const Particle, ParticleSpeed, const SpeedOverLifetime>()) {
    // Eases from the initial speed, not the current one; starting from the current value would
    // compound the curve every frame.
    s.current = c.easing(s.initial, c.end, p.age);
  }
}

void interpolate_direction_over_lifetime(World& world) {
  for (auto [p, c] : world.query<Particle, const DirectionOverLifetime>()) {
    const float theta = c.easing(c.start, c.end, p.age);
    p.direction = {std::cos(theta), std::sin(theta)};
  }
}

void interpolate_scale_over_lifetime(World& world) {
  for (auto [t, p, c] : world.query<Transform, const Particle, const ScaleOverLifetime>()) {
    // The end is an offset: a size of 2 with an end of -2 shrinks to 0 under a plain lerp, passing
    // 1 at half age.
    t.scale = {p.initial_scale.x + c.easing(0.0f, c.end.x, p.age), p.initial_scale.y + c.easing(0.0f, c.end.y, p.age),
               0.0f};
  }
}

void interpolate_color_over_lifetime(World& world) {
  for (auto [sprite, p, c] : world.query<Sprite, const Particle, const ColorOverLifetime>()) {
    const OklchColor& a = p.base_color;
    const OklchColor& b = c.target;
    // Both ends wrapped on their own: no shorter-arc correction here.
    const float hue =
        c.easing(wrap_degrees(a.hue) * deg_to_rad, wrap_degrees(b.hue) * deg_to_rad, p.age) * rad_to_deg;
    // From 170 to 190 degrees the ends wrap to 170 and -170, so the hue travels 340 degrees back
    // through 0.
    sprite.color = oklch_to_srgb({c.easing(a.lightness, b.lightness, p.age), c.easing(a.chroma, b.chroma, p.age), hue,
                                  c.easing(a.alpha, b.alpha, p.age)});
  }
}

void interpolate_alpha_over_lifetime(World& world) {
  for (auto [sprite, p, c] : world.query<Sprite, const Particle, const AlphaOverLifetime>()) {
    // Only alpha is written, so the red, green and blue drawn at spawn remain.
    sprite.color.a = c.easing(p.base_color.alpha, c.end, p.age);
  }
}

void Dust::build(platform::app::App& app) const {
  using platform::app::systems;
  // Emitters run in the stage before the particle systems, and bursts are removed in the stage
  // after them.
  app.add_systems(platform::app::PreUpdate, systems(spawn_particles, burst_particles));
  app.add_systems(platform::app::Update,
                  systems(update_lifespan, update_particle_scales, update_particle_positions, update_particle_rotations,
                          update_particle_forces, remove_particles, interpolate_position_over_lifetime,
                          interpolate_speed_over_lifetime, interpolate_direction_over_lifetime,
                          interpolate_scale_over_lifetime, interpolate_color_over_lifetime,
                          interpolate_alpha_over_lifetime));
  app.add_systems(platform::app::PostUpdate, systems(remove_bursts));
}

}  // namespace kestrava::dust
