// The CPU time (all threads, the software rasteriser's included) of one Play frame at 1280x720 on
// Mesa's software renderer under Xvfb (run it through tests/with_xvfb):
//  - PlayFrame: the first level in flight under its reference script, with the effects the run
//    itself switches on (flames, smoke, gas streams near the floor);
//  - PlayFrameAllEffects: the same flight with every effect active at once: both flames and smoke
//    trails, both gas streams, dust and sparks on both sides, the exit's suction, and the four bursts
//    of an explosion spawned beside the rocket every second. A bench-only system, registered after
//    the game's own, keeps the emitters on in every frame; the particle count is the counter.
// The game clock advances by 1/60 s per frame, so every run measures the same stretch of the flight
// (ticks 300 to about 700 of a run that finishes at 819).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "bench/gui/temp_home.hpp"
#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "platform/gfx/window.hpp"
#include "platform/ui/ui.hpp"

namespace {

using kestrava::game_flow::GameFlow;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::With;
using platform::app::World;

namespace tags = kestrava::tags;

const std::string kLevel = "0y2eiDKGcm39Dr2u5rz5Bt";
constexpr uint32_t kStartTick = 300;
constexpr int kFrames = 240;

using kr_bench::TempHome;

std::optional<gameplay_sim::Script> reference_script() {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/" + kLevel + ".txt");
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  auto read = gameplay_sim::Script::from_norm_string(s);
  if (const auto* script = std::get_if<gameplay_sim::Script>(&read)) return *script;
  return std::nullopt;
}

// When the bench last set off an explosion, in game-clock seconds.
struct LastExplosion {
  std::optional<float> at;
};

template <typename Tag>
void force_on(World& w) {
  for (auto [emission] : w.query<kestrava::dust::Emission, With<Tag>>()) emission.enabled = true;
}

// Keeps every effect of the scene going, around the rocket so that all of it is drawn.
void all_effects(World& w, platform::app::Commands& commands) {
  if (w.resource<platform::app::State<GameFlow>>().get() != GameFlow::Play) return;
  auto rockets = w.query<const Transform, With<tags::Rocket>>();
  if (rockets.size() != 1) return;
  const platform::app::Vec3 at = std::get<0>(rockets.front()).translation;
  for (auto [t] : w.query<Transform, With<tags::SlidingEffect>>()) t.translation = {at.x, at.y - 0.5f, t.translation.z};
  for (auto [e, emission] : w.query<Entity, kestrava::dust::Emission, With<tags::SurfaceGasStreamEffectA>>()) {
    (void)emission;
    if (auto* t = w.get<Transform>(*w.parent(e))) t->translation = {at.x, at.y - 0.6f, t->translation.z};
  }
  force_on<tags::Exhaust>(w);
  force_on<tags::SurfaceGasStreamEffectA>(w);
  force_on<tags::SurfaceGasStreamEffectB>(w);
  force_on<tags::SurfaceDustEffect>(w);
  force_on<tags::SlidingSparksEffect>(w);
  force_on<tags::ExitParticles>(w);

  const float now = w.resource<platform::app::VirtualTime>().elapsed_secs();
  auto& last = w.init_resource<LastExplosion>().at;
  if (!last || now - *last >= 1.0f) {
    last = now;
    const Entity explosion =
        commands.spawn(Transform::from_xyz(at.x + 1.5f, at.y, 20.0001f), platform::app::Visibility::Inherited,
                       tags::Level{})
            .id();
    for (auto& b : w.resource<kestrava::rocket_explosion_effect::RocketExplosionEffect>().bursts(now)) {
      commands.entity(explosion).add_child(kestrava::dust::spawn_emitter(commands, std::move(b)).id());
    }
  }
}

void run_play(benchmark::State& state, bool every_effect) {
  TempHome home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  const auto script = reference_script();
  if (!script) {
    state.SkipWithError("no reference script");
    return;
  }
  kestrava::main::BuildOptions build;
  build.server.base_url = "https://127.0.0.1:9";
  build.server.ca_file.clear();
  platform::app::App app = kestrava::main::build_app(std::move(build));
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::microseconds(16667)});
  if (every_effect) app.add_systems(platform::app::Update, platform::app::systems(all_effects));

  platform::gfx::RunOptions options;
  options.unpaced = true;
  options.max_frames = 100000;
  bool entered = false;
  bool done = false;
  double particles = 0.0;
  int measured = 0;
  options.after_frame = [&](platform::app::App& a) {
    World& w = a.world();
    if (done) return;
    const GameFlow flow = w.resource<platform::app::State<GameFlow>>().get();
    if (!entered) {
      const auto& images = w.resource<platform::ui::UiTextures>().images;
      if (flow != GameFlow::GameMenu || images.empty() || images.front().get() == nullptr) return;
      entered = true;
      w.insert_resource(kestrava::resources::GameLevel{kLevel, ""});
      w.insert_resource(kestrava::resources::CustomScript{*script});
      w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
      return;
    }
    const auto* sim = w.get_resource<kestrava::resources::Simulation>();
    if (flow != GameFlow::Play || !sim || sim->sim.tick < kStartTick) return;
    if (measured > 0) particles += static_cast<double>(w.query<With<kestrava::dust::Particle>>().size());
    ++measured;
    if (!state.KeepRunning()) {
      done = true;
      w.send(platform::app::AppExit{});
    }
  };
  platform::gfx::run_windowed(app, options);
  if (!done) {
    state.SkipWithError("the flight was not reached");
    return;
  }
  state.counters["particles"] = benchmark::Counter(measured > 1 ? particles / (measured - 1) : 0.0);
}

void BM_PlayFrame(benchmark::State& state) { run_play(state, false); }
void BM_PlayFrameAllEffects(benchmark::State& state) { run_play(state, true); }

BENCHMARK(BM_PlayFrame)->MeasureProcessCPUTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayFrameAllEffects)->MeasureProcessCPUTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace
