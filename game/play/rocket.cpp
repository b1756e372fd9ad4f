// The rocket entity: linked to the simulation's rocket body, with its hull, flames, smoke, gas streams,
// sliding effects, looping sounds and the arrival burst and sound.
#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/effects/templates/rocket_engine_effect.hpp"
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"
#include "game/effects/templates/sliding_sparks_effect.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/effects/templates/surface_dust_effect.hpp"
#include "game/effects/templates/surface_gas_stream_effect.hpp"
#include "game/play/level_loading.hpp"
#include "game/play/level_scene.hpp"
#include "platform/app/time.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/components.hpp"

namespace kestrava::level_loading {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Vec3;
using platform::app::Visibility;
using platform::app::World;
using platform::audio::AudioPlayer;
using platform::audio::PlaybackMode;
using platform::audio::PlaybackSettings;

namespace {

// The two engine mounts mirror each other across x = 0 and sit below the origin. They are in the
// rocket's own frame, because the flame and smoke holders that use them are children of the
// rocket.
constexpr Vec3 engine_a_offset{-0.264833f, -0.489701f, 0.0f};
constexpr Vec3 engine_b_offset{0.264833f, -0.489701f, 0.0f};

PlaybackSettings silent_loop(bool paused) { return {PlaybackMode::Loop, 0.0f, 1.0f, paused}; }

}  // namespace

// Reads the simulation and resources at once but queues the entities through commands. Parts that
// must move with the rocket become its children; parts placed on their own in the level carry
// tags::Level themselves and, where they need the rocket, a Stamp.
void load_rocket(World& world, Commands& commands) {
  const auto* simulation = world.get_resource<resources::Simulation>();
  if (!simulation) return;
  const gameplay_sim::LevelSim& sim = simulation->sim;
  const auto* body = sim.world.bodies.get(sim.rocket.body);
  // Both early returns come before reserve_entity, so a missing simulation or body leaves neither
  // a reserved id nor a half-built rocket.
  if (!body) return;
  const auto& reg = level_scene::registry_of(world);
  // One time is shared by all the emitters, the flash and the burst, so they start together.
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  const auto& sparks = world.resource<sliding_sparks_effect::SlidingSparksEffect>();
  const auto& dust_fx = world.resource<surface_dust_effect::SurfaceDustEffect>();
  const auto& flame = world.resource<rocket_engine_effect::RocketEngineEffect>();
  const auto& gas = world.resource<surface_gas_stream_effect::SurfaceGasStreamEffect>();
  const auto& smoke = world.resource<rocket_engine_smoke_effect::RocketEngineSmokeEffect>();
  const auto& spawn = world.resource<spawn_effect::SpawnEffect>();

  // 1. The rocket's id first: its children's stamps name it before it has its components.
  const Entity rocket = world.reserve_entity();

  // 2, 3. A hull material of its own for every entry; the hull is its only holder.
  const auto material = platform::gfx::Handle<platform::gfx::ColorMaterial>::from_value(
      {platform::gfx::Color::rgba(0.013f, 0.021f, 0.13f, 1.0f), {}});
  const Entity hull =
      commands.spawn(platform::gfx::MeshInstance{reg.rocket_mesh, material}, Transform{}, Visibility::Inherited).id();

  // 4. Sliding sparks and dust, one holder per side, none of them the rocket's children.
  for (uint32_t side = 0; side < 2; ++side) {
    // The emitter is spawned before its holder because add_child needs its id. Both carry the same
    // side index, so either can be matched to its side without walking the hierarchy.
    const Entity e = dust::spawn_emitter(commands, sparks.emitter(now))
                         .insert(components::TailIndex{side})
                         .insert(tags::SlidingSparksEffect{})
                         .id();
    // This holder has no parent, so its z is absolute: 30 is in front of the rocket's 20.
    commands
        .spawn(Transform::from_xyz(0.0f, 0.0f, 30.0f), Visibility::Inherited, components::TailIndex{side},
               tags::SlidingEffect{}, tags::Level{})
        .add_child(e);
  }
  // The dust gets holders of its own, so four entities carry tags::SlidingEffect, two for each
  // side.
  for (uint32_t side = 0; side < 2; ++side) {
    const Entity e = dust::spawn_emitter(commands, dust_fx.emitter(now))
                         .insert(components::TailIndex{side})
                         .insert(tags::SurfaceDustEffect{})
                         .id();
    commands
        .spawn(Transform::from_xyz(0.0f, 0.0f, 30.0f), Visibility::Inherited, components::TailIndex{side},
               tags::SlidingEffect{}, tags::Level{})
        .add_child(e);
  }

  // 5. Flames, just in front of the hull.
  Entity flame_holders[2];
  for (uint32_t engine = 0; engine < 2; ++engine) {
    components::RocketEngineFlashOnStart flash;
    // While the engine is idle, flash_engine_on_start keeps moving this time forward, so the flash
    // is measured from ignition and not from loading.
    flash.start_time = now;
    const Entity e =
        dust::spawn_emitter(commands, flame.emitter(engine == 0 ? engine_a_offset : engine_b_offset, now))
            .insert(flash)
            .insert(tags::Exhaust{})
            .id();
    // The emitter must stay a direct child of this holder: flash_engine_on_start reads the
    // engine's on flag from the emitter's parent. The z is relative to the hull; a random draw of
    // 0.5 gives 0.00015.
    flame_holders[engine] = commands
                                .spawn(components::RocketEngineFireEffect{engine, false},
                                       Transform::from_xyz(0.0f, 0.0f, 0.0001f + 0.0001f * rng::uniform(world)),
                                       Visibility::Inherited)
                                .add_child(e)
                                .id();
  }

  // 6. Gas streams, placed by the surface effects; stamped with the rocket.
  for (uint32_t engine = 0; engine < 2; ++engine) {
    auto stream = dust::spawn_emitter(commands, gas.emitter(now));
    // The stream is not below the rocket in the hierarchy, so the stamp is its link to it.
    stream.insert(components::Stamp{rocket});
    if (engine == 0) {
      stream.insert(tags::SurfaceGasStreamEffectA{});
    } else {
      stream.insert(tags::SurfaceGasStreamEffectB{});
    }
    // With no rocket parent the z is absolute. A draw of 0.5 gives 20.000149, about the depth of
    // the flames, which sit at 20 plus their small offset.
    commands
        .spawn(components::RocketEngineFireEffect{engine, false},
               Transform::from_xyz(0.0f, 0.0f, 20.000099f + 0.0001f * rng::uniform(world)), Visibility::Inherited,
               tags::Level{})
        .add_child(stream.id());
  }

  // 7. Smoke, just behind the hull.
  Entity smoke_holders[2];
  for (uint32_t engine = 0; engine < 2; ++engine) {
    // Smoke shares tags::Exhaust with the flames, and its own tag tells the two apart. It gets no
    // flash component.
    const Entity e =
        dust::spawn_emitter(commands, smoke.emitter(engine == 0 ? engine_a_offset : engine_b_offset, now))
            .insert(tags::EngineSmokeEffect{})
            .insert(tags::Exhaust{})
            .id();
    // A draw of 0.5 gives z = -0.00015, the flames' offset mirrored behind the hull.
    smoke_holders[engine] = commands
                                .spawn(components::RocketEngineFireEffect{engine, false},
                                       Transform::from_xyz(0.0f, 0.0f, -0.0001f * (1.0f + rng::uniform(world))),
                                       Visibility::Inherited)
                                .add_child(e)
                                .id();
  }

  // 8-11. The loops and the turbine-off trigger.
  const Entity engine_sound = commands
                                  .spawn(AudioPlayer(reg.rocket_engine_sound, silent_loop(true)),
                                         components::Stamp{rocket}, tags::RocketEngineSound{})
                                  .id();
  const Entity flapping_sound = commands
                                    .spawn(AudioPlayer(reg.flapping_flame_sound, silent_loop(true)),
                                           components::Stamp{rocket}, tags::RocketEngineFlappingSound{})
                                    .id();
  // Starts as fired because the engines are off at first: with false, sync_rocket_engine_sound
  // would play the turbine-off sound before any engine had run. The first ignition clears the
  // flag.
  const Entity trigger =
      commands.spawn(components::AllEnginesOffTriggerFlag{true}, components::Stamp{rocket}).id();
  // Starts unpaused, unlike the engine loops: sync_rocket_sliding_sound changes only speed and
  // volume and never calls play, so a paused loop would stay silent.
  const Entity sliding_sound = commands
                                   .spawn(AudioPlayer(reg.sliding_sound, silent_loop(false)),
                                          components::Stamp{rocket}, tags::RocketSlidingSound{})
                                   .id();

  // 12, 13. The rocket itself, explicitly visible so its sounds play from the first tick.
  Transform t = Transform::from_xyz(body->position.translation.x, body->position.translation.y, 20.0f);
  // sync_rigid_body_position later overwrites x, y and the rotation but not z, so the depth of 20
  // set here lasts.
  t.rotation = body->position.rotation.angle();
  const gameplay_sim::RigidBodyHandle handle = sim.rocket.body;
  // The captures are copies because the command runs later, when this function's locals may be
  // gone. spawn_reserved must come before the inserts, which need a live entity.
  commands.add([rocket, handle, t](World& w) {
    w.spawn_reserved(rocket);
    w.insert(rocket, components::RigidBody{handle});
    w.insert(rocket, components::RocketState{});
    // stamped_rocket reports a rocket as found only if it has this component, tags::Rocket and a
    // Visibility; without any of them the engine sounds stay paused.
    w.insert(rocket, components::RocketEngineState{});
    w.insert(rocket, tags::Rocket{});
    w.insert(rocket, tags::Level{});
    w.insert(rocket, t);
    w.insert(rocket, Visibility::Visible);
  });
  // Queued after the command that spawns the rocket, so the parent exists by then. The sliding and
  // gas stream holders are left out, as they must not inherit the rocket's motion.
  commands.entity(rocket).push_children({hull, flame_holders[0], flame_holders[1], smoke_holders[0],
                                         smoke_holders[1], engine_sound, flapping_sound, trigger, sliding_sound});

  // 14, 15. The arrival burst and sound; the sound entity stays until the scene goes.
  dust::spawn_emitter(commands, spawn.burst(body->position.translation.x, body->position.translation.y, now))
      .insert(tags::Level{});
  // The speed varies around normal: a draw of 0 gives 0.95 and 0.5 gives 1.0. replay_simulation
  // plays the same sound with Despawn instead, and so needs no level tag.
  commands.spawn(AudioPlayer(reg.rocket_spawn_sound,
                             {PlaybackMode::Remove, 0.3f, 0.95f + 0.1f * rng::uniform(world), false}),
                 tags::Level{});
}

}  // namespace kestrava::level_loading
