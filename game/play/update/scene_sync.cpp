// The per-frame systems that carry the simulation's state into the scene: body poses, crystals and the
// exit, the crystals' hover, the flash of a starting engine, and the rocket's looping sounds.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/play/level_scene.hpp"
#include "game/play/update.hpp"
#include "platform/app/hierarchy.hpp"
#include "platform/app/time.hpp"
#include "platform/app/transform.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"

namespace kestrava::update {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::With;
using platform::app::World;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// The sliding loop's volume, eased towards its target from frame to frame for the life of the
// application, so a rewind or a new level fades rather than jumps.
struct SlidingVolume {
  float value = 0.0f;
};

const gameplay_sim::LevelSim* sim_of(const World& world) {
  const auto* simulation = world.get_resource<resources::Simulation>();
  return simulation ? &simulation->sim : nullptr;
}

float elapsed(const World& world) { return world.resource<platform::app::VirtualTime>().elapsed_secs(); }

// What the sounds need of a stamped rocket; `found` is false when the entity is not a rocket with a
// visibility flag and its engine state.
struct StampedRocket {
  bool found = false;
  bool visible = false;
  bool any_engine = false;
  int engines_on = 0;
};

StampedRocket stamped_rocket(const World& world, Entity rocket) {
  StampedRocket r;
  const auto* visibility = world.get<Visibility>(rocket);
  const auto* engines = world.get<components::RocketEngineState>(rocket);
  if (!visibility || !engines || !world.has<tags::Rocket>(rocket)) return r;
  r.found = true;
  // Only the explicit value counts: a hidden rocket has crashed or finished.
  r.visible = *visibility == Visibility::Visible;
  r.engines_on = (engines->on[0] ? 1 : 0) + (engines->on[1] ? 1 : 0);
  r.any_engine = r.engines_on > 0;
  return r;
}

// The rocket body's motion as the engine sounds hear it.
struct RocketMeasures {
  float f = 0.0f;  // speed term of the pitch
  float g = 0.0f;  // spin
  float h = 0.0f;  // speed along the rocket's own x axis
  float tilt_gain = 1.0f;
};

RocketMeasures measure_rocket(const World& world) {
  RocketMeasures m;
  float r = 0.0f;
  const gameplay_sim::LevelSim* sim = sim_of(world);
  const auto* body = sim ? sim->world.bodies.get(sim->rocket.body) : nullptr;
  if (body) {
    const auto v = body->velocity.linvel;
    const float c = body->position.rotation.re;
    const float s = body->position.rotation.im;
    m.f = 0.25f * std::clamp(std::sqrt(v.x * v.x + v.y * v.y) / 10.0f, 0.0f, 1.0f);
    m.g = std::min(std::fabs(body->velocity.angvel) * 0.125f, 1.0f);
    m.h = std::min(std::fabs(c * v.x + s * v.y) / 10.0f, 1.0f);
    const float px = body->position.translation.x;
    const float py = body->position.translation.y;
    const float len = std::sqrt(px * px + py * py);
    float dx = 0.0f;
    float dy = -1.0f;
    if (len > 1e-6f) {
      dx = px / len;
      dy = py / len;
    }
    // Louder the more the rocket's up axis points away from the level origin: 0 to 4 dB.
    r = 2.0f * (1.0f + (-s * dx + c * dy));
  }
  m.tilt_gain = std::pow(10.0f, r / 20.0f);
  return m;
}

// A sound that has begun stops through its sink; one that has not yet begun is withdrawn.
void stop_own_sound(World& world, Commands& commands, Entity e) {
  if (auto* sink = world.get<AudioSink>(e)) {
    sink->stop();
  } else if (world.has<AudioPlayer>(e)) {
    commands.entity(e).remove<AudioPlayer>();
  }
}

}  // namespace

void sync_rigid_body_position(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!sim) return;
  for (auto [body_ref, transform] : world.query<const components::RigidBody, Transform>()) {
    const auto* body = sim->world.bodies.get(body_ref.handle);
    if (!body) continue;
    transform.translation.x = body->position.translation.x;
    transform.translation.y = body->position.translation.y;
    transform.rotation = body->position.rotation.angle();
  }
}

void sync_crystal_visibility(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!sim) return;
  for (auto [sensor, visibility] : world.query<const components::Sensor, Visibility, With<tags::Crystal>>()) {
    visibility = sim->world.colliders.get(sensor.handle) ? Visibility::Visible : Visibility::Hidden;
  }
}

void sync_exit_cross_visibility(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!sim) return;
  for (auto [visibility] : world.query<Visibility, With<tags::ExitCross>>()) {
    visibility = sim->crystals_left == 0 ? Visibility::Hidden : Visibility::Visible;
  }
}

void sync_exit_particles_state(World& world) {
  const gameplay_sim::LevelSim* sim = sim_of(world);
  if (!sim) return;
  for (auto [emission] : world.query<dust::Emission, With<tags::ExitParticles>>()) {
    emission.enabled = sim->crystals_left == 0;
  }
}

void animate_hover(World& world) {
  const float now = elapsed(world);
  for (auto [hover, transform] : world.query<const components::HoverAnimation, Transform>()) {
    const float t = now + hover.phase;
    transform.translation = {0.0f, hover.amplitude * std::sin(two_pi * t / hover.period), 0.0f};
    transform.rotation = hover.angle_amplitude * std::sin(two_pi * (t + hover.period / 4.0f) / hover.period);
    transform.scale = {1.0f, 1.0f, 1.0f};
  }
}

void flash_engine_on_start(World& world) {
  const float now = elapsed(world);
  for (auto [parent, emission, flash] :
       world.query<const platform::app::Parent, dust::Emission, components::RocketEngineFlashOnStart>()) {
    const auto* fire = world.get<components::RocketEngineFireEffect>(parent.entity);
    float size = flash.from_size;
    if (fire && fire->on) {
      const float s = std::clamp((now - flash.start_time) / flash.duration, 0.0f, 1.0f);
      const float rest = 1.0f - s;
      size = flash.from_size + (flash.to_size - flash.from_size) * (1.0f - rest * rest);
    } else {
      // An idle engine keeps its flash at the start, so the next ignition begins large.
      flash.start_time = now;
    }
    emission.settings.initial_scale = dust::RandomVec2::range({size, size}, {flash.size_ratio * size, flash.size_ratio * size});
  }
}

void sync_rocket_engine_sound(World& world, Commands& commands) {
  const RocketMeasures m = measure_rocket(world);
  const float gain = m.tilt_gain;

  for (auto [sink, stamp] : world.query<AudioSink, const components::Stamp, With<tags::RocketEngineSound>>()) {
    const StampedRocket r = stamped_rocket(world, stamp.rocket);
    if (!r.found || !r.visible || !r.any_engine) {
      sink.pause();
      continue;
    }
    const float e = 0.5f * static_cast<float>(r.engines_on);
    sink.set_speed(0.95f + 0.05f * e + m.f + 0.1f * m.g);
    sink.set_volume(0.2f * std::pow(10.0f, 7.0f * std::clamp(e, 0.7f, 1.0f) / 20.0f) * gain);
    sink.play();
  }

  const float w = std::clamp(m.h + m.g, 0.0f, 1.0f);
  for (auto [sink, stamp] :
       world.query<AudioSink, const components::Stamp, With<tags::RocketEngineFlappingSound>>()) {
    const StampedRocket r = stamped_rocket(world, stamp.rocket);
    if (w > 0.1f && r.found && r.visible && r.any_engine) {
      sink.set_speed(1.0f + 0.1f * w);
      sink.set_volume(0.1f * std::pow(10.0f, 4.0f * w / 20.0f) * gain);
      sink.play();
    } else {
      sink.pause();
    }
  }

  // The turbine-off sound lives on its trigger entity, so there is never more than one and an engine
  // that starts again cuts it.
  const float speed = 1.0f + m.f + 0.1f * m.g;
  for (auto [e, stamp, trigger] :
       world.query<Entity, const components::Stamp, components::AllEnginesOffTriggerFlag>()) {
    const StampedRocket r = stamped_rocket(world, stamp.rocket);
    if (!r.found || !r.visible) {
      stop_own_sound(world, commands, e);
    } else if (r.any_engine) {
      if (trigger.fired) {
        trigger.fired = false;
        stop_own_sound(world, commands, e);
      }
    } else if (trigger.fired) {
      if (auto* sink = world.get<AudioSink>(e)) {
        sink->set_speed(speed);
        sink->set_volume(0.1f * gain);
      }
    } else {
      commands.entity(e).insert(AudioPlayer(
          level_scene::registry_of(world).turbine_off_sound,
          {platform::audio::PlaybackMode::Remove, std::max(0.0f, 0.1f * gain), speed, false}));
      trigger.fired = true;
    }
  }
}

void sync_rocket_sliding_sound(World& world) {
  float& volume = world.init_resource<SlidingVolume>().value;
  const float dt = world.resource<platform::app::VirtualTime>().delta_secs();
  for (auto [sink, stamp] : world.query<AudioSink, const components::Stamp, With<tags::RocketSlidingSound>>()) {
    float target = 0.0f;
    const auto* visibility = world.get<Visibility>(stamp.rocket);
    const auto* state = world.get<components::RocketState>(stamp.rocket);
    if (visibility && state && *visibility == Visibility::Visible && state->slide_speed > 0.5f) {
      const float s = std::clamp((state->slide_speed - 0.5f) / 6.5f, 0.0f, 1.0f);
      sink.set_speed(0.7f + 0.4f * s);
      target = 0.45f * s;
    }
    volume = target + (volume - target) * std::exp(-20.0f * dt);
    sink.set_volume(volume);
  }
}

}  // namespace kestrava::update
