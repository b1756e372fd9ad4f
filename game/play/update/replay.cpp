// The rewind after a script edit or a replay request.
#include <algorithm>
#include <utility>
#include <vector>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/input/input.hpp"
#include "game/play/level_scene.hpp"
#include "game/play/snapshot_store.hpp"
#include "game/play/update.hpp"
#include "platform/app/time.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"

namespace kestrava::update {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Visibility;
using platform::app::World;

namespace {

// A restore abandons the run's future, and nothing of it may keep playing or drawing: the one-shot
// effects, sounds and texts its ticks made go, and so do all live particles, since the flames, smoke
// and sparks trace the path the run no longer takes; the emitters refill from the restored pose.
// The turbine-off sound stops and counts as played, so the rewind itself starts none.
void clear_abandoned_future(World& world, Commands& commands, uint32_t target) {
  for (auto [e, effect] : world.query<Entity, const components::TickEffect>()) {
    if (effect.tick >= target) commands.entity(e).despawn_recursive();
  }
  for (auto [e] : world.query<Entity, platform::app::With<dust::Particle>>()) commands.entity(e).despawn_recursive();
  for (auto [e, trigger] : world.query<Entity, components::AllEnginesOffTriggerFlag>()) {
    trigger.fired = true;
    commands.entity(e).remove<platform::audio::AudioPlayer>().remove<platform::audio::AudioSink>();
  }
}

}  // namespace

void replay_simulation(World& world, Commands& commands) {
  auto* request = world.get_resource<input::ReplayScript>();
  if (!request) return;
  const input::ReplayScript taken = *request;
  *request = input::ReplayScript::idle();
  if (taken.kind == input::ReplayScript::Kind::Idle) return;
  auto* simulation = world.get_resource<resources::Simulation>();
  auto* snapshots = world.get_resource<resources::Snapshots>();
  if (!simulation || !snapshots) return;
  gameplay_sim::LevelSim& sim = simulation->sim;

  const bool whole = taken.kind == input::ReplayScript::Kind::Whole;
  const std::size_t t = whole ? 0 : taken.tick;
  std::size_t target = t < 15 ? 0 : t - 15;
  const std::size_t len = snapshots->size();
  if (!sim.is_rocket_alive()) target = std::min(target, len < 15 ? std::size_t{0} : len - 15);

  if (target < len) {
    snapshots->restore_into(sim, target);
    snapshots->truncate(target);
    clear_abandoned_future(world, commands, static_cast<uint32_t>(target));
    // A finish of this frame's ticks that the rewind re-simulates is the abandoned run's, not the
    // script's: it is neither sent nor shown (its text and sound went with the future above).
    if (auto* finishes = world.get_resource<FrameFinishes>()) {
      std::erase_if(finishes->runs, [target](const auto& run) { return run.first >= target; });
    }
    if (sim.is_rocket_alive()) {
      for (auto [visibility] : world.query<Visibility, platform::app::With<tags::Rocket>>()) {
        visibility = Visibility::Visible;
      }
    }
  }

  if (whole) {
    const auto* body = sim.world.bodies.get(sim.rocket.body);
    if (!body) return;
    const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
    // The burst removes itself once spent, so it needs no level tag to go.
    const auto& spawn = world.resource<spawn_effect::SpawnEffect>();
    dust::spawn_emitter(commands, spawn.burst(body->position.translation.x, body->position.translation.y, now));
    commands.spawn(platform::audio::AudioPlayer(
        level_scene::registry_of(world).rocket_spawn_sound,
        {platform::audio::PlaybackMode::Despawn, 0.3f, 0.95f + 0.1f * rng::uniform(world), false}));
  }
}

void send_finishes(World& world) {
  auto* finishes = world.get_resource<FrameFinishes>();
  if (!finishes) return;
  for (auto& run : finishes->runs) world.send(std::move(run.second));
  finishes->runs.clear();
}

}  // namespace kestrava::update
