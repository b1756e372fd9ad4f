// The scene following the run: poses, crystals, the exit, hover, the engine flash, the rocket's sounds,
// and what a rewind takes back, on the headless application.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/core/components.hpp"
#include "game/effects/dust.hpp"
#include "game/play/update.hpp"
#include "game/tests/play_fixture.hpp"
#include "platform/app/hierarchy.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"

namespace {

namespace comp = kestrava::components;
namespace tags = kestrava::tags;
namespace update = kestrava::update;
using kestrava::input::ReplayScript;
using kestrava::test_support::PlayApp;
using kestrava::test_support::script_from;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::With;
using platform::app::World;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;

const std::string kFirstLevel = "0y2eiDKGcm39Dr2u5rz5Bt";
const std::string kTutorial = "2WhtPhjVtV1qbvmxDwoCot";
const std::string kTutorialSolution = "!a26ab29a52";

Entity the_rocket(World& w) {
  auto rows = w.query<Entity, With<tags::Rocket>>();
  EXPECT_EQ(rows.size(), 1u);
  return std::get<0>(rows.at(0));
}

void set_clock(World& w, double elapsed, double delta = 0.0) {
  auto& clock = w.resource<platform::app::VirtualTime>();
  clock.elapsed = std::chrono::duration_cast<platform::app::Duration>(std::chrono::duration<double>(elapsed));
  clock.delta = std::chrono::duration_cast<platform::app::Duration>(std::chrono::duration<double>(delta));
}

template <typename System>
void run_with_commands(World& w, System system) {
  system(w, *std::make_unique<platform::app::Commands>(w.commands()));
  w.flush();
}

// The sink of the one entity carrying tag T.
template <typename T>
AudioSink& sink_of(World& w) {
  auto rows = w.query<AudioSink, With<T>>();
  EXPECT_EQ(rows.size(), 1u);
  return std::get<0>(rows.at(0));
}

// Without a device a one-shot sound ends in the frame it starts; held paused, it stays in the world
// until something stops or removes it, so a test can see which sounds are still playing.
void hold_one_shots(PlayApp& p) {
  p.app().add_systems(platform::app::Update, platform::app::systems([](World& w) {
                        for (auto [player] : w.query<AudioPlayer>()) {
                          if (player.settings.mode != platform::audio::PlaybackMode::Loop) player.settings.paused = true;
                        }
                      }));
}

// One-shot sounds of the run with the given volume.
size_t one_shots_at(World& w, float volume) {
  size_t n = 0;
  for (auto [player] : w.query<const AudioPlayer>()) {
    if (player.settings.mode == platform::audio::PlaybackMode::Despawn && player.settings.volume == volume) ++n;
  }
  return n;
}

// Puts the rocket's body at (x, y) with angle `angle`, at rest, and its flags as given.
void pose_rocket(PlayApp& p, float x, float y, float angle, bool a, bool b, Visibility visibility) {
  auto& sim = p.sim();
  auto* body = sim.world.bodies.get_mut_internal(sim.rocket.body);
  ASSERT_NE(body, nullptr);
  body->position.translation = {x, y};
  body->position.rotation = decltype(body->position.rotation)::from_angle(angle);
  body->velocity.linvel = {0.0f, 0.0f};
  body->velocity.angvel = 0.0f;
  World& w = p.world();
  const Entity rocket = the_rocket(w);
  w.get<comp::RocketEngineState>(rocket)->on = {a, b};
  *w.get<Visibility>(rocket) = visibility;
}

TEST(SceneSync, TheRocketFollowsItsBodyAndKeepsItsPlaceOnceTheBodyIsGone) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  p.script() = script_from("vx400");  // one engine: the rocket turns over and crashes
  p.run_to(40);
  const Entity rocket = the_rocket(w);
  const auto* body = p.sim().world.bodies.get(p.sim().rocket.body);
  const auto* t = w.get<Transform>(rocket);
  EXPECT_EQ(t->translation.x, body->position.translation.x);
  EXPECT_EQ(t->translation.y, body->position.translation.y);
  EXPECT_EQ(t->translation.z, 20.0f);
  EXPECT_EQ(t->rotation, body->position.rotation.angle());
  EXPECT_NE(t->rotation, 0.0f);

  while (p.sim().is_rocket_alive() && p.sim().tick < 1500) p.app().update();
  ASSERT_FALSE(p.sim().is_rocket_alive());
  const Transform at_crash = *w.get<Transform>(rocket);
  for (int i = 0; i < 5; ++i) p.app().update();
  EXPECT_EQ(w.get<Transform>(rocket)->translation.x, at_crash.translation.x);
  EXPECT_EQ(w.get<Transform>(rocket)->translation.y, at_crash.translation.y);
  EXPECT_EQ(w.get<Transform>(rocket)->rotation, at_crash.rotation);
}

// The tutorial's solution takes its crystals one by one: each disappears in the frame of its tick,
// the exit opens with the last, the open-lock sound plays on that tick alone, and a rewind to before
// the first crystal brings everything back.
TEST(SceneSync, CrystalsAndTheExitFollowTheCountThroughARewind) {
  PlayApp p;
  World& w = p.world();
  p.enter(kTutorial, true);
  hold_one_shots(p);
  p.script() = script_from(kTutorialSolution);
  const uint32_t crystals = p.sim().crystals_left;
  ASSERT_GT(crystals, 0u);

  auto hidden_crystals = [&] {
    uint32_t n = 0;
    for (auto [v] : w.query<const Visibility, With<tags::Crystal>>()) n += v == Visibility::Hidden ? 1 : 0;
    return n;
  };
  auto exit_open = [&] {
    bool cross_hidden = true;
    for (auto [v] : w.query<const Visibility, With<tags::ExitCross>>()) cross_hidden = cross_hidden && v == Visibility::Hidden;
    bool emitting = true;
    for (auto [e] : w.query<const kestrava::dust::Emission, With<tags::ExitParticles>>()) emitting = emitting && e.enabled;
    EXPECT_EQ(cross_hidden, emitting) << "cross and suction disagree at tick " << p.sim().tick;
    return cross_hidden;
  };
  EXPECT_FALSE(w.query<With<tags::ExitCross>>().empty());
  EXPECT_FALSE(w.query<With<tags::ExitParticles>>().empty());

  uint32_t first_taken_at = 0;
  uint32_t opened_at = 0;
  while (p.sim().crystals_left > 0 && p.sim().tick < 2000) {
    const uint32_t before = p.sim().crystals_left;
    p.app().update();  // one tick per frame
    EXPECT_EQ(hidden_crystals(), crystals - p.sim().crystals_left) << "tick " << p.sim().tick;
    if (before == crystals && p.sim().crystals_left < crystals) first_taken_at = p.sim().tick;
    EXPECT_EQ(exit_open(), p.sim().crystals_left == 0);
    EXPECT_EQ(one_shots_at(w, 0.7f), p.sim().crystals_left == 0 ? 1u : 0u) << "tick " << p.sim().tick;
    if (p.sim().crystals_left == 0) opened_at = p.sim().tick;
  }
  ASSERT_GT(opened_at, 0u);
  for (int i = 0; i < 20; ++i) p.app().update();
  EXPECT_EQ(one_shots_at(w, 0.7f), 1u) << "the lock opens once";
  EXPECT_TRUE(exit_open());

  w.resource<ReplayScript>() = ReplayScript::from_tick(first_taken_at > 20 ? first_taken_at - 5 : 0);
  p.app().update();
  EXPECT_EQ(hidden_crystals(), 0u);
  EXPECT_FALSE(exit_open());
  EXPECT_EQ(one_shots_at(w, 0.7f), 0u) << "the abandoned run's open-lock sound goes with it";
}

TEST(SceneSync, HoverBobsAndTilts) {
  PlayApp p;
  World& w = p.world();
  const Entity e = w.spawn(Transform::from_xyz(5.0f, 5.0f, 5.0f), comp::HoverAnimation{0.1f, 0.0872665f, 1.5f, 0.0f});
  const Entity shifted = w.spawn(Transform{}, comp::HoverAnimation{0.1f, 0.0872665f, 1.5f, 0.375f});
  struct Case {
    double elapsed;
    float y;
    float angle;
  };
  const Case cases[] = {{0.375, 0.1f, 0.0f}, {0.0, 0.0f, 0.0872665f}, {0.75, 0.0f, -0.0872665f}, {1.125, -0.1f, 0.0f}};
  for (const Case& c : cases) {
    set_clock(w, c.elapsed);
    update::animate_hover(w);
    const auto* t = w.get<Transform>(e);
    EXPECT_EQ(t->translation.x, 0.0f);
    EXPECT_NEAR(t->translation.y, c.y, 1e-5f) << c.elapsed;
    EXPECT_EQ(t->translation.z, 0.0f);
    EXPECT_NEAR(t->rotation, c.angle, 1e-5f) << c.elapsed;
    EXPECT_EQ(t->scale.x, 1.0f);
  }
  set_clock(w, 0.0);
  update::animate_hover(w);
  EXPECT_NEAR(w.get<Transform>(shifted)->translation.y, 0.1f, 1e-5f) << "the phase shifts the time";
}

TEST(SceneSync, AStartingFlameBeginsLargeAndEasesToItsSize) {
  PlayApp p;
  World& w = p.world();
  const Entity holder = w.spawn(comp::RocketEngineFireEffect{0, false});
  kestrava::dust::Emission emission;
  comp::RocketEngineFlashOnStart flash;  // 0.375 to 0.15 in 0.4 s, ratio 1.4667
  const Entity flame = w.spawn(emission, flash);
  w.add_child(holder, flame);
  const auto scale = [&] { return w.get<kestrava::dust::Emission>(flame)->settings.initial_scale; };

  set_clock(w, 5.0);
  update::flash_engine_on_start(w);
  EXPECT_EQ(w.get<comp::RocketEngineFlashOnStart>(flame)->start_time, 5.0f);
  EXPECT_EQ(scale().kind, kestrava::dust::RandomVec2::Kind::Range);
  EXPECT_FLOAT_EQ(scale().a.x, 0.375f);
  EXPECT_FLOAT_EQ(scale().b.y, 1.4667f * 0.375f);

  w.get<comp::RocketEngineFireEffect>(holder)->on = true;
  struct Case {
    double elapsed;
    float size;
  };
  // 1 - (1 - s)^2 of the way from 0.375 to 0.15.
  const Case cases[] = {{5.0, 0.375f}, {5.2, 0.20625f}, {5.4, 0.15f}, {9.0, 0.15f}};
  for (const Case& c : cases) {
    set_clock(w, c.elapsed);
    update::flash_engine_on_start(w);
    EXPECT_NEAR(scale().a.x, c.size, 1e-5f) << c.elapsed;
    EXPECT_NEAR(scale().b.x, 1.4667f * c.size, 1e-5f) << c.elapsed;
  }
  EXPECT_EQ(w.get<comp::RocketEngineFlashOnStart>(flame)->start_time, 5.0f) << "a burning engine keeps its start";
}

// The engine and flapping loops against the rocket's pose and keys; the level is entered so the loops
// have their sinks, then the body is put where each case needs it.
TEST(SceneSync, EngineSoundFollowsKeysPoseAndVisibility) {
  struct Case {
    const char* name;
    float x, y, angle;
    bool a, b;
    Visibility visibility;
    bool plays;
    float speed, volume;
  };
  const float one = 0.2f * std::pow(10.0f, 0.245f);  // ~0.352
  const float both = 0.2f * std::pow(10.0f, 0.35f);  // ~0.448
  const float tilt = std::pow(10.0f, 0.2f);          // 4 dB: up axis pointing away from the origin
  const Case cases[] = {
      {"A at the origin", 0.0f, 0.0f, 0.0f, true, false, Visibility::Visible, true, 0.975f, one},
      {"B at the origin", 0.0f, 0.0f, 0.0f, false, true, Visibility::Visible, true, 0.975f, one},
      {"both", 0.0f, 0.0f, 0.0f, true, true, Visibility::Visible, true, 1.0f, both},
      {"above the origin", 0.0f, 10.0f, 0.0f, true, true, Visibility::Visible, true, 1.0f, both * tilt},
      {"below the origin", 0.0f, -10.0f, 0.0f, true, true, Visibility::Visible, true, 1.0f, both},
      {"beside, tilted", 10.0f, 0.0f, -1.5707964f, true, false, Visibility::Visible, true, 0.975f, one * tilt},
      {"none", 0.0f, 0.0f, 0.0f, false, false, Visibility::Visible, false, 0.0f, 0.0f},
      {"hidden", 0.0f, 0.0f, 0.0f, true, true, Visibility::Hidden, false, 0.0f, 0.0f},
      {"inherited", 0.0f, 0.0f, 0.0f, true, true, Visibility::Inherited, false, 0.0f, 0.0f},
  };
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  p.app().update();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSink& engine = sink_of<tags::RocketEngineSound>(w);
    engine.pause();
    pose_rocket(p, c.x, c.y, c.angle, c.a, c.b, c.visibility);
    run_with_commands(w, update::sync_rocket_engine_sound);
    EXPECT_EQ(engine.is_paused(), !c.plays);
    if (c.plays) {
      EXPECT_NEAR(engine.speed(), c.speed, 1e-5f);
      EXPECT_NEAR(engine.volume(), c.volume, 1e-4f);
    }
    EXPECT_TRUE(sink_of<tags::RocketEngineFlappingSound>(w).is_paused()) << "at rest the flame does not flap";
  }

  // Spinning: the flame flaps at 1 + 0.1 w with w = |omega| / 8 (0.5 here); the engine rises by 0.1 w.
  pose_rocket(p, 0.0f, 0.0f, 0.0f, true, false, Visibility::Visible);
  p.sim().world.bodies.get_mut_internal(p.sim().rocket.body)->velocity.angvel = -4.0f;
  run_with_commands(w, update::sync_rocket_engine_sound);
  AudioSink& flapping = sink_of<tags::RocketEngineFlappingSound>(w);
  EXPECT_FALSE(flapping.is_paused());
  EXPECT_NEAR(flapping.speed(), 1.05f, 1e-5f);
  EXPECT_NEAR(flapping.volume(), 0.1f * std::pow(10.0f, 0.1f), 1e-5f);
  EXPECT_NEAR(sink_of<tags::RocketEngineSound>(w).speed(), 1.025f, 1e-5f);
}

// The turbine-off sound, on its trigger entity: none on entry (both engines off), one when all
// engines go off after running, cut when an engine starts, a new one at the next stop. The keys are
// set by hand and the audio layer does not run, so the sound stays until the system removes it.
TEST(SceneSync, TurbineOffSoundsOnceEachTimeTheEnginesStop) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  const Entity trigger = std::get<0>(w.query<Entity, With<comp::AllEnginesOffTriggerFlag>>().at(0));
  ASSERT_FALSE(w.has<AudioPlayer>(trigger));
  struct Step {
    const char* name;
    bool a, b;
    Visibility visibility;
    bool sounding;
    bool new_sound;
  };
  const Step steps[] = {
      {"entry, both off", false, false, Visibility::Visible, false, false},
      {"A on", true, false, Visibility::Visible, false, false},
      {"all off", false, false, Visibility::Visible, true, true},
      {"still off", false, false, Visibility::Visible, true, false},
      {"B on cuts it", false, true, Visibility::Visible, false, false},
      {"both on", true, true, Visibility::Visible, false, false},
      {"all off again", false, false, Visibility::Visible, true, true},
      {"crash", false, false, Visibility::Hidden, false, false},
      {"restored, still off", false, false, Visibility::Visible, false, false},
  };
  uint64_t serial = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    pose_rocket(p, 0.0f, 0.0f, 0.0f, s.a, s.b, s.visibility);
    run_with_commands(w, update::sync_rocket_engine_sound);
    const AudioPlayer* player = w.get<AudioPlayer>(trigger);
    ASSERT_EQ(player != nullptr, s.sounding);
    if (!player) continue;
    EXPECT_EQ(player->serial() != serial, s.new_sound);
    serial = player->serial();
    EXPECT_NEAR(player->settings.volume, 0.1f, 1e-6f);
    EXPECT_NEAR(player->settings.speed, 1.0f, 1e-6f);
    EXPECT_EQ(player->settings.mode, platform::audio::PlaybackMode::Remove);
  }
}

TEST(SceneSync, SlidingSoundFadesTowardsItsTarget) {
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  p.app().update();
  const Entity rocket = the_rocket(w);
  AudioSink& sliding = sink_of<tags::RocketSlidingSound>(w);
  auto frames = [&](float slide_speed, int n, double dt) {
    for (int i = 0; i < n; ++i) {
      w.get<comp::RocketState>(rocket)->slide_speed = slide_speed;
      set_clock(w, 0.0, dt);
      update::sync_rocket_sliding_sound(w);
    }
  };
  frames(7.0f, 1, 0.01);
  EXPECT_NEAR(sliding.speed(), 1.1f, 1e-5f);
  EXPECT_NEAR(sliding.volume(), 0.45f * (1.0f - std::exp(-0.2f)), 1e-4f);
  frames(20.0f, 100, 0.01);
  EXPECT_NEAR(sliding.volume(), 0.45f, 1e-4f);
  frames(3.75f, 100, 0.01);  // half way: speed 0.9, volume towards 0.225
  EXPECT_NEAR(sliding.speed(), 0.9f, 1e-5f);
  EXPECT_NEAR(sliding.volume(), 0.225f, 1e-4f);
  frames(0.5f, 1, 0.05);  // no slide: one step of e^-1 towards 0, the speed as it was
  EXPECT_NEAR(sliding.volume(), 0.225f * std::exp(-1.0f), 1e-4f);
  frames(0.5f, 100, 0.01);
  EXPECT_NEAR(sliding.volume(), 0.0f, 1e-4f);
  EXPECT_NEAR(sliding.speed(), 0.9f, 1e-5f);
  EXPECT_FALSE(sliding.is_paused());

  frames(7.0f, 100, 0.01);
  *w.get<Visibility>(rocket) = Visibility::Hidden;  // a crash: the loop fades out
  frames(7.0f, 100, 0.01);
  EXPECT_NEAR(sliding.volume(), 0.0f, 1e-4f);
}

// A crash leaves an explosion, its bursts and particles, flames and smoke, and one-shot sounds; a
// rewind to before the crash takes all of it back, while what the restored run makes goes on.
TEST(SceneSync, ARewindLeavesNothingOfTheAbandonedRun) {
  namespace dust = kestrava::dust;
  PlayApp p;
  World& w = p.world();
  p.enter(kFirstLevel);
  hold_one_shots(p);
  p.script() = script_from("vx400");
  while (p.sim().is_rocket_alive() && p.sim().tick < 1500) p.app().update();
  ASSERT_FALSE(p.sim().is_rocket_alive());
  const uint32_t crash_tick = p.sim().tick;
  p.app().update();
  p.app().update();
  ASSERT_FALSE(w.query<const dust::Particle>().empty());
  ASSERT_FALSE(w.query<const dust::Burst>().empty());
  ASSERT_EQ(one_shots_at(w, 0.5f), 1u) << "the explosion sound";

  // Back to well before the crash: the rocket is visible again and the loops resume.
  w.resource<ReplayScript>() = ReplayScript::from_tick(crash_tick - 100);
  const float rewound_at = w.resource<platform::app::VirtualTime>().elapsed_secs();
  p.app().update();
  ASSERT_TRUE(p.sim().is_rocket_alive());
  EXPECT_EQ(*w.get<Visibility>(the_rocket(w)), Visibility::Visible);
  size_t stale = 0;
  for (auto [particle] : w.query<const dust::Particle>()) stale += particle.spawned_at <= rewound_at ? 1 : 0;
  EXPECT_EQ(stale, 0u) << "particles of the abandoned run are still alive";
  EXPECT_TRUE(w.query<const dust::Burst>().empty());
  EXPECT_EQ(one_shots_at(w, 0.5f), 0u);
  for (auto [effect] : w.query<const comp::TickEffect>()) EXPECT_LT(effect.tick, p.sim().tick);
  // Nothing but the scene itself carries the level tag: no explosion left behind.
  for (auto [e] : w.query<Entity, With<tags::Level>, platform::app::Without<platform::app::Parent>>()) {
    const auto children = w.children(e);
    EXPECT_FALSE(children.size() == 4 && w.has<dust::Burst>(children[0]));
  }
  // The restored run makes its own effects: it crashes again, with one explosion and one sound.
  while (p.sim().is_rocket_alive() && p.sim().tick < 1500) p.app().update();
  EXPECT_EQ(p.sim().tick, crash_tick);
  EXPECT_EQ(one_shots_at(w, 0.5f), 1u);
  EXPECT_FALSE(w.query<const dust::Burst>().empty());
}

}  // namespace
