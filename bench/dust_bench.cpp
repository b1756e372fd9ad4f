// A frame full of effects on the particle system alone: both engine flames and smokes, both gas
// streams, sliding sparks and dust on both holders, three exits' suction, and an explosion and a spawn
// puff every second, all switched on, at 60 frames per second of game time. Each iteration is one whole
// frame of the headless application (the particle systems plus transform and visibility propagation);
// drawing is the renderer's and not measured. Times are the thread's CPU time; the counter is the live
// particle count at the end of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

#include "game/effects/dust.hpp"
#include "game/effects/templates/exit_suction_effect.hpp"
#include "game/effects/templates/hit_sparks_effect.hpp"
#include "game/effects/templates/rocket_engine_effect.hpp"
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "game/effects/templates/sliding_sparks_effect.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/effects/templates/surface_dust_effect.hpp"
#include "game/effects/templates/surface_gas_stream_effect.hpp"

namespace {

namespace dust = kestrava::dust;
using platform::app::App;
using platform::app::Commands;
using platform::app::Entity;
using platform::app::World;

const dust::Handle<dust::Image> kImage = dust::Handle<dust::Image>::loading("disk.png");

void on(Commands& c, dust::EmissionBundle b, Entity parent = {}) {
  b.emission.enabled = true;
  Entity e = dust::spawn_emitter(c, std::move(b)).id();
  if (parent != Entity{}) c.entity(parent).add_child(e);
}

float now_of(World& w) { return w.resource<platform::app::VirtualTime>().elapsed_secs(); }

void BM_EffectsFrame(benchmark::State& state) {
  dust::seed_random(7);
  App app;
  dust::Dust{}.build(app);
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::nanoseconds(16'666'667)});
  World& w = app.world();
  app.update();
  {
    Commands c = w.commands();
    const float now = now_of(w);
    Entity rocket = c.spawn(platform::app::Transform::from_xyz(0.0f, 0.0f, 20.0f), platform::app::GlobalTransform{},
                            platform::app::Visibility::Inherited, platform::app::InheritedVisibility{})
                        .id();
    for (float x : {-0.4f, 0.4f}) {
      on(c, kestrava::rocket_engine_effect::RocketEngineEffect{kImage}.emitter({x, -0.5f, 0.001f}, now), rocket);
      on(c, kestrava::rocket_engine_smoke_effect::RocketEngineSmokeEffect{kImage}.emitter({x, -0.5f, -0.001f}, now),
         rocket);
      on(c, kestrava::surface_gas_stream_effect::SurfaceGasStreamEffect{kImage}.emitter(now));
      on(c, kestrava::sliding_sparks_effect::SlidingSparksEffect{kImage}.emitter(now));
      on(c, kestrava::surface_dust_effect::SurfaceDustEffect{kImage}.emitter(now));
    }
    for (float x : {-8.0f, 0.0f, 8.0f}) {
      Entity exit = c.spawn(platform::app::Transform::from_xyz(x, 5.0f, 9.0f), platform::app::GlobalTransform{},
                            platform::app::Visibility::Inherited, platform::app::InheritedVisibility{})
                        .id();
      on(c, kestrava::exit_suction_effect::ExitSuctionEffect{kImage}.emitter(now), exit);
    }
  }
  const kestrava::rocket_explosion_effect::RocketExplosionEffect explosion{kImage};
  const kestrava::spawn_effect::SpawnEffect spawn{kImage};
  const kestrava::hit_sparks_effect::HitSparksEffect hit{kImage};
  float next_bang = 0.0f;
  // Warm up to the steady state (the longest life is 1.5 s).
  auto step = [&] {
    const float now = now_of(w);
    if (now >= next_bang) {
      Commands c = w.commands();
      for (auto& b : explosion.bursts(now)) dust::spawn_emitter(c, std::move(b));
      dust::spawn_emitter(c, spawn.burst(1.0f, 1.0f, now));
      dust::spawn_emitter(c, hit.burst({2.0f, 0.0f}, 1.0f, 1.0f, now));
      next_bang = now + 1.0f;
    }
    app.update();
  };
  for (int i = 0; i < 180; ++i) step();
  std::size_t most = 0;
  for (auto _ : state) {
    step();
    most = std::max(most, w.query<platform::app::With<dust::Particle>>().size());
  }
  state.counters["live_particles_max"] = static_cast<double>(most);
  state.counters["live_particles_end"] = static_cast<double>(w.query<platform::app::With<dust::Particle>>().size());
}
BENCHMARK(BM_EffectsFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
