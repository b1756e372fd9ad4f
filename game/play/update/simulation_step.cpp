// One tick of the run and what it shows and sounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "game/core/components.hpp"
#include "game/core/events.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/effects/templates/hit_sparks_effect.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "game/input/input.hpp"
#include "game/play/level_scene.hpp"
#include "game/play/snapshot_store.hpp"
#include "game/play/update.hpp"
#include "platform/app/time.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/dmath/dmath.hpp"
#include "platform/gfx/components.hpp"
#include "platform/log/log.hpp"

namespace kestrava::update {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::World;

namespace {

// A one-shot sound entity that goes once its sound is done, or with a rewind to before `tick`.
void play_once(Commands& commands, const platform::audio::Sound& sound, float volume, float speed,
               uint32_t tick) {
  commands.spawn(platform::audio::AudioPlayer(
                     sound, {platform::audio::PlaybackMode::Despawn, std::max(0.0f, volume), speed, false}),
                 components::TickEffect{tick});
}

}  // namespace

// Ticks are hundredths of a second, so 1234 gives "12.34". The largest uint32_t value needs 11
// characters, well inside the buffer.
std::string format_ticks(uint32_t ticks) {
  const float seconds = static_cast<float>(ticks) / 100.0f;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(seconds));
  return buf;
}

// Advances the simulation, then mirrors the result into components, sounds and events. The order
// of the numbered steps matters: later ones overwrite values that earlier ones still compare
// against.
void simulation_step(World& world, Commands& commands) {
  auto* simulation = world.get_resource<resources::Simulation>();
  auto* snapshots = world.get_resource<resources::Snapshots>();
  const auto* player_script = world.get_resource<input::PlayerScript>();
  if (!simulation || !snapshots || !player_script) return;
  gameplay_sim::LevelSim& sim = simulation->sim;
  const gameplay_sim::Script& script = player_script->script;
  const auto& reg = level_scene::registry_of(world);
  const float now = world.resource<platform::app::FixedTime>().elapsed_secs();
  auto& hit_armed = world.init_resource<HitArmed>().side;

  // 1-4.
  const uint32_t crystals_before = sim.crystals_left;
  // Read ahead of sim.step, like crystals_before: effects carry the tick the step started from,
  // and the lock sound plays only on the step that takes the last crystal.
  const uint32_t tick = sim.tick;
  // The snapshot has to hold the state the step starts from, so it comes first. Once the rocket is
  // no longer alive nothing is pushed, and the time counter, which shows the store's size, stops
  // growing.
  if (sim.is_rocket_alive()) snapshots->push(sim.snapshot(), script);
  const gameplay_sim::StepResult result = sim.step(script);
  // The gas stream ray is cast through this pipeline, so it is refreshed after the step has moved
  // the bodies.
  sim.update_query_pipeline();

  // 5.
  if (crystals_before != 0 && sim.crystals_left == 0) play_once(commands, reg.open_lock_sound, 0.7f, 1.0f, tick);

  // 6.
  auto rockets = world.query<Entity, Visibility, components::RocketState, components::RocketEngineState,
                             platform::app::With<tags::Rocket>>();
  // The simulation has already advanced by now; without exactly one rocket entity only the
  // reactions below are skipped, the submission of a finish included.
  if (rockets.size() != 1) return;
  auto& [rocket, visibility, state, engines] = rockets.front();

  // 7.
  for (auto [fire] : world.query<components::RocketEngineFireEffect>()) {
    fire.on = result.keys[fire.engine == 0 ? 0 : 1];
  }

  // 8. Crash.
  if (result.crash) {
    visibility = Visibility::Hidden;
    const Entity explosion =
        commands.spawn(Transform::from_xyz(result.crash->x, result.crash->y, 20.0001f), Visibility::Inherited,
                       components::TickEffect{tick}, tags::Level{})
            .id();
    for (dust::BurstBundle& b : world.resource<rocket_explosion_effect::RocketExplosionEffect>().bursts(now)) {
      commands.entity(explosion).add_child(dust::spawn_emitter(commands, std::move(b)).id());
    }
    play_once(commands, reg.explosion_sound, 0.5f, 1.0f, tick);
  }

  // 9. Finish.
  if (result.finish) {
    const uint32_t n = result.finish->tick;
    const std::string seconds = format_ticks(n);
    auto log = platform::log::get(log_target);
    log->info("finish time {}s", seconds);
    log->info("=sltn=> {}", script.to_norm_string(n));
    visibility = Visibility::Hidden;
    Transform t = Transform::from_xyz(result.finish->exit_position.x, result.finish->exit_position.y, 100.0f);
    t.scale = {0.021f, 0.021f, 0.021f};
    commands.spawn(platform::gfx::Text2d{{{seconds, reg.finish_time_style}}}, t, Visibility::Inherited,
                   components::FinishTimeTextAnim{result.finish->exit_position.y, 0.021f, now},
                   components::TickEffect{tick}, tags::Level{});
    play_once(commands, reg.level_finish_sound, 0.3f, 1.0f, tick);
    const auto* level = world.get_resource<resources::GameLevel>();
    world.init_resource<FrameFinishes>().runs.emplace_back(
        tick, events::SubmitSolution{level ? level->id : std::string(), script.to_norm_string(n), n});
  }

  // 10. Gas release, only for a rocket that is explicitly visible after this tick.
  const bool started = (result.keys[0] && !engines.on[0]) || (result.keys[1] && !engines.on[1]);
  // engines.on still holds the previous tick's keys, because step 12 writes it later; that is how
  // `started` finds a key that has just come on. A crash or finish above has hidden the rocket,
  // which silences this.
  if (started && visibility == Visibility::Visible) play_once(commands, reg.gas_release_sound, 0.3f, 1.0f, tick);

  // 11.
  for (std::size_t side = 0; side < 2; ++side) {
    // The flags live in a world resource and outlast the tick. A side that stays in contact is not
    // armed again, so a landing gives one hit sound rather than one per touch event.
    if (!sim.rocket.contacts[side]) hit_armed[side] = true;
  }

  // 12.
  engines.on = {result.keys[0], result.keys[1]};
  // Clears last tick's motion, so a rocket in the air has slide speed zero; step 14 fills it in
  // only during contact.
  state = components::RocketState{0.0f, 0.0f, true};

  // 13.
  for (const gameplay_sim::SimEvent& event : result.events) {
    if (std::holds_alternative<gameplay_sim::SimEvent::CrystalCollected>(event.value)) {
      play_once(commands, reg.crystal_pickup_sound, 0.175f, 1.0f, tick);
      continue;
    }
    const auto& touch = std::get<gameplay_sim::SimEvent::SideTouch>(event.value);
    const auto contact = sim.contact_between(touch.leg, touch.other);
    if (!contact) continue;
    const float fx = touch.event.force_total.x;
    const float fy = touch.event.force_total.y;
    const float f2 = fx * fx + fy * fy;
    const float f = std::sqrt(f2);
    // The limits are squared: 2500 means a force of 50, and the 100 below a force of 10. Spark
    // strength is f / 500, so 50 gives 0.1, 250 gives 0.5 and 500 or more gives 1.
    if (f2 >= 2500.0f) {
      const float k = std::clamp(f / 500.0f, 0.0f, 1.0f);
      // An entity of its own: the burst removes itself once spent and its particles carry the level tag.
      dust::spawn_emitter(commands, world.resource<hit_sparks_effect::HitSparksEffect>().burst(
                                        {contact->point.x, contact->point.y},
                                        platform::dmath::atan2(contact->normal.y, contact->normal.x), k, now))
          .insert(components::TickEffect{tick});
    }
    const std::size_t side = touch.side == 0 ? 0 : 1;
    if (f2 >= 100.0f && hit_armed[side]) {
      hit_armed[side] = false;
      // The volume is 0.0675 at force 10, 0.225 at 100 and 0.4 from 200 up.
      play_once(commands, reg.hit_sound, 0.05f + 0.35f * std::clamp(f / 200.0f, 0.0f, 1.0f),
                0.9f + 0.2f * rng::uniform(world), tick);
    }
  }

  // 14. Motion summary.
  const auto* body = sim.world.bodies.get(sim.rocket.body);
  if (sim.rocket.has_contact() && body) {
    // Side 0 wins when both touch. Reading side 1 otherwise relies on has_contact() meaning that
    // at least one is set.
    const gameplay_sim::SideContact& c = sim.rocket.contacts[0] ? *sim.rocket.contacts[0] : *sim.rocket.contacts[1];
    const auto v = body->velocity.linvel;
    if (v.x * v.x + v.y * v.y > 1e-6f) state.motion_angle = platform::dmath::atan2(v.y, v.x);
    const float cs = body->position.rotation.re;
    const float sn = body->position.rotation.im;
    // Projects the velocity on the rocket's own x axis: turned by 90 degrees, with cs 0 and sn 1,
    // a rocket moving straight up counts as moving right.
    state.moving_right = cs * v.x + sn * v.y > 0.0f;
    // The cross product with the unit normal leaves the speed along the surface: normal (0, 1) and
    // velocity (3, -4) give 3.
    state.slide_speed = std::fabs(c.normal.x * v.y - c.normal.y * v.x);
  }

  // 15. Smoke leaves with the rocket's velocity.
  if (body) {
    const dust::Vec2 v{body->velocity.linvel.x, body->velocity.linvel.y};
    for (auto [emission] : world.query<dust::Emission, platform::app::With<tags::EngineSmokeEffect>>()) {
      dust::Motion& motion = emission.settings.motion;
      if (const auto* s = std::get_if<dust::Motion::Speed>(&motion.value)) {
        // The new value is built in full before the assignment replaces the alternative that s
        // points into. On later ticks the branch below only updates the velocity.
        motion.value = dust::Motion::SpeedWithVelocity{s->speed, v, s->forces};
      } else if (auto* sv = std::get_if<dust::Motion::SpeedWithVelocity>(&motion.value)) {
        sv->velocity = v;
      }
    }
  }
}

}  // namespace kestrava::update
