// The effects that react to what the rocket does and what it is near: flames and smoke while an engine
// fires, gas blown along the ground below it, dust and sparks at a sliding leg. Each frame rewrites the
// emitters' settings from the state the last tick left; the entities walk in place, so a frame
// allocates nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <variant>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/play/update.hpp"
#include "platform/app/visibility.hpp"
#include "platform/dmath/dmath.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace kestrava::update {

using platform::app::Entity;
using platform::app::Transform;
using platform::app::With;
using platform::app::World;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// The ray starts at the rocket's tail and reaches 1.5 further along its down axis.
constexpr float ray_offset = 0.4432f;
constexpr float ray_length = 1.5f;
// A stream is at full strength when the rocket leans 120 degrees away from its side of the surface.
constexpr float angle_scale = 2.0f * pi / 3.0f;
constexpr float min_tilt = 0.0872665f;    // 5 degrees
constexpr float tilt_range = 0.680678f;   // 39 degrees
constexpr float slide_threshold = 3.0f;

// What one gas stream does this frame.
struct Stream {
  float angle = 0.0f;
  float spread = 0.0f;
  float speed_lo = 0.0f;  // before the engine factor
  float speed_hi = 0.0f;
  float rate = 0.0f;
};

struct GasStreams {
  float x = 0.0f;  // where the ray hit
  float y = 0.0f;
  std::array<Stream, 2> kind;  // A, B
};

const gameplay_sim::LevelSim* sim_of(World& world) {
  const auto* simulation = world.get_resource<resources::Simulation>();
  return simulation ? &simulation->sim : nullptr;
}

// Only the level's fixed geometry: the rocket's own colliders (dynamic) and the sensors are passed by.
std::optional<GasStreams> gas_streams(const gameplay_sim::LevelSim& sim) {
  const auto* body = sim.world.bodies.get(sim.rocket.body);
  if (!body) return std::nullopt;
  const float cs = body->position.rotation.re;
  const float sn = body->position.rotation.im;
  const quillet2d::Ray ray{body->position.transform_point({0.0f, -ray_offset}), {ray_length * sn, -ray_length * cs}};
  tavorn2d::pipeline::SceneQueryFilter filter;
  filter.flags = tavorn2d::pipeline::SceneQueryFilterFlags::SKIP_DYNAMIC |
                 tavorn2d::pipeline::SceneQueryFilterFlags::SKIP_SENSORS;
  const auto hit = sim.query_pipeline.cast_ray(sim.world.bodies, sim.world.colliders, ray, 1.0f, true, filter);
  if (!hit) return std::nullopt;

  const float tau = hit->second.time_of_impact;
  // From inside the ground there is no surface normal; the rocket's up axis stands in for it.
  const quillet2d::Vector2 n = tau == 0.0f ? quillet2d::Vector2{-sn, cs} : hit->second.normal;
  const quillet2d::Point2 p = ray.point_at(tau);
  const float tx = -n.y;
  const float ty = n.x;
  // Rounding can carry the dot product of two unit vectors just past 1.
  const float alpha = std::acos(std::clamp(sn * tx - cs * ty, -1.0f, 1.0f));
  const float tangent_angle = platform::dmath::atan2(ty, tx);

  GasStreams out;
  out.x = p.x;
  out.y = p.y;
  for (std::size_t k = 0; k < 2; ++k) {
    const float w = (k == 0 ? alpha : pi - alpha) / angle_scale;
    const float tilt = min_tilt + tilt_range * std::clamp(1.0f - w, 0.0f, 1.0f);
    const float m = std::clamp(w, 0.4f, 1.0f);
    const float speed = (4.0f - 2.0f * tau) * m;
    Stream& s = out.kind[k];
    s.angle = k == 0 ? tangent_angle - pi + tilt : tangent_angle - tilt;
    s.spread = tilt;
    s.speed_lo = speed;
    s.speed_hi = speed * 1.6675f;
    s.rate = 10.0f + 90.0f * w * (1.0f - tau);
  }
  return out;
}

// The speed of a moving particle; emitters of other motions keep theirs.
void set_speed(dust::Motion& motion, dust::RandomF32 speed) {
  if (auto* s = std::get_if<dust::Motion::Speed>(&motion.value)) {
    s->speed = speed;
  } else if (auto* sv = std::get_if<dust::Motion::SpeedWithVelocity>(&motion.value)) {
    sv->speed = speed;
  }
}

// The one entity matching the terms, or nothing when there is none or more than one.
template <typename... Terms>
std::optional<Entity> single(World& world) {
  std::optional<Entity> found;
  int count = 0;
  world.for_each<Entity, Terms...>([&](Entity e) {
    found = e;
    ++count;
  });
  return count == 1 ? found : std::nullopt;
}

template <typename Tag>
void disable_all(World& world) {
  world.for_each<dust::Emission, With<Tag>>([](dust::Emission& e) { e.enabled = false; });
}

template <typename Tag>
void steer_gas_streams(World& world, const std::optional<GasStreams>& streams, std::size_t kind) {
  world.for_each<Entity, dust::Emission, const components::Stamp, With<Tag>>(
      [&](Entity e, dust::Emission& emission, const components::Stamp& stamp) {
        if (!streams) {
          emission.enabled = false;
          return;
        }
        const auto* engines = world.get<components::RocketEngineState>(stamp.rocket);
        const int on = engines ? int(engines->on[0]) + int(engines->on[1]) : 0;
        if (on == 0) {
          emission.enabled = false;
          return;
        }
        const Stream& s = streams->kind[kind];
        const float k = on == 2 ? 1.0f : 0.667f;
        emission.enabled = true;
        if (auto* cone = std::get_if<dust::EmissionShape::Cone>(&emission.settings.shape.value)) {
          cone->angle = s.angle;
          cone->spread = s.spread;
        }
        set_speed(emission.settings.motion, dust::RandomF32::range(k * s.speed_lo, k * s.speed_hi));
        emission.set_rate(s.rate);
        if (const auto holder = world.parent(e)) {
          if (auto* t = world.get<Transform>(*holder)) {
            t->translation.x = streams->x;
            t->translation.y = streams->y;
          }
        }
      });
}

}  // namespace

void exhaust_effect(World& world) {
  const auto rocket = single<With<tags::Rocket>>(world);
  if (!rocket) return;
  const auto* shown = world.get<platform::app::InheritedVisibility>(*rocket);
  const bool visible = shown && shown->visible;
  world.for_each<Entity, dust::Emission, With<tags::Exhaust>>([&](Entity e, dust::Emission& emission) {
    const auto holder = world.parent(e);
    const auto* fire = holder ? world.get<components::RocketEngineFireEffect>(*holder) : nullptr;
    emission.enabled = fire && fire->on && visible;
  });
}

void sync_surface_gas_stream_effect(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  const std::optional<GasStreams> streams = sim ? gas_streams(*sim) : std::nullopt;
  steer_gas_streams<tags::SurfaceGasStreamEffectA>(world, streams, 0);
  steer_gas_streams<tags::SurfaceGasStreamEffectB>(world, streams, 1);
}

void sync_surface_dust_effect(World& world) {
  const auto rocket = single<With<components::RocketState>>(world);
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!rocket || !sim) {
    disable_all<tags::SurfaceDustEffect>(world);
    return;
  }
  const bool a = sim->rocket.contacts[0].has_value();
  const bool b = sim->rocket.contacts[1].has_value();
  if (!a && !b) {
    disable_all<tags::SurfaceDustEffect>(world);
    return;
  }
  const components::RocketState state = *world.get<components::RocketState>(*rocket);
  // With both sides down the dust comes from the side the rocket moves towards.
  uint32_t side = 0;
  float sign = 1.0f;
  if (a && state.moving_right) {
    side = b ? 1 : 0;
  } else if (a) {
    sign = -1.0f;
  } else {
    side = 1;
    sign = state.moving_right ? 1.0f : -1.0f;
  }
  // Between 2 and 45 degrees off the direction of motion, away from the surface.
  const float phi = state.motion_angle + sign * (pi / 4.0f - 0.7504916f * rng::uniform(world));
  const dust::Vec2 direction{std::cos(phi), std::sin(phi)};
  const bool sliding = state.slide_speed > slide_threshold;
  const dust::RandomF32 speed = dust::RandomF32::range(1.2f * state.slide_speed, 1.6f * state.slide_speed);
  world.for_each<dust::Emission, const components::TailIndex, With<tags::SurfaceDustEffect>>(
      [&](dust::Emission& emission, const components::TailIndex& tail) {
        emission.enabled = tail.side == side && sliding;
        emission.settings.direction.value = dust::DirectionMode::Fixed{direction};
        set_speed(emission.settings.motion, speed);
      });
}

void sync_sliding_effect_position(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!sim) return;
  world.for_each<Transform, const components::TailIndex, With<tags::SlidingEffect>>(
      [&](Transform& t, const components::TailIndex& tail) {
        if (tail.side >= sim->rocket.contacts.size()) return;
        if (const auto& contact = sim->rocket.contacts[tail.side]) {
          t.translation.x = contact->point.x;
          t.translation.y = contact->point.y;
        }
      });
}

void sync_sliding_sparks_effect(World& world) {
  const auto rocket = single<With<components::RocketState>>(world);
  if (!rocket) {
    disable_all<tags::SlidingSparksEffect>(world);
    return;
  }
  const gameplay_sim::LevelSim* sim = sim_of(world);
  const float slide = world.get<components::RocketState>(*rocket)->slide_speed;
  const float rate = 9.0f + 36.0f * std::clamp(slide / 12.0f, 0.0f, 1.0f);
  world.for_each<dust::Emission, const components::TailIndex, With<tags::SlidingSparksEffect>>(
      [&](dust::Emission& emission, const components::TailIndex& tail) {
        const bool touching =
            sim && tail.side < sim->rocket.contacts.size() && sim->rocket.contacts[tail.side].has_value();
        emission.enabled = slide > slide_threshold && touching;
        emission.set_rate(rate);
      });
}

}  // namespace kestrava::update
