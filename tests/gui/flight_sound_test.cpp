// The rocket's sounds as the player would hear them: the game as the program builds it, in its
// window, mixes into OpenAL Soft's loopback output while a script flies the tutorial. The mix must
// roar while an engine fires, be silent while nothing should sound, and ring the crystal chime when
// the crystal is taken.
//
// Every frame is 10 ms of the game's real clock (a fixed step, so one tick per frame in play) and the
// loopback mixes exactly 441 samples per frame, so each frame's sound is known to the sample however
// slowly the machine draws the frames: frame i's state sounds from the sample count noted at its end
// to the one noted at the next frame's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/input/input.hpp"
#include "game/tests/play_fixture.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/window.hpp"
#include "tests/gui/game_state.hpp"

namespace {

namespace res = kestrava::resources;
namespace tags = kestrava::tags;
using kestrava::game_flow::GameFlow;
using platform::app::App;
using platform::app::World;
using platform::audio::AudioOutput;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;
using kr_gui_test::menu_ready;

const std::filesystem::path kSource(KR_SOURCE_DIR);

// On the ground with both engines off for 2.5 s, then engine A for 0.15 s and both for 1.6 s, taking
// the crystal on the way up, then off again while the rocket falls.
const char* const kFlight = "xx250vx15vv160xx200";
constexpr uint32_t kLastTick = 620;
constexpr int kRate = 44100;
constexpr std::chrono::milliseconds kFrameTime{10};
constexpr uint64_t kFrameSamples = kRate / 100;

// Root mean square of samples [a, z).
double rms(const std::vector<float>& mix, uint64_t a, uint64_t z) {
  z = std::min<uint64_t>(z, mix.size());
  if (z <= a) return 0.0;
  double sum = 0.0;
  for (uint64_t i = a; i < z; ++i) sum += double(mix[i]) * double(mix[i]);
  return std::sqrt(sum / double(z - a));
}

// The strength of one frequency in samples [a, z) (Goertzel), as an amplitude.
double tone_level(const std::vector<float>& mix, uint64_t a, uint64_t z, double hz) {
  z = std::min<uint64_t>(z, mix.size());
  if (z <= a) return 0.0;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kRate);
  double s1 = 0.0, s2 = 0.0;
  for (uint64_t i = a; i < z; ++i) {
    const double s0 = double(mix[i]) + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2.0 * std::sqrt(std::max(0.0, power)) / double(z - a);
}

// One frame of the run as the sounds see it.
struct Frame {
  uint64_t start = 0;  // the first sample of this frame's sound
  uint32_t tick = 0;
  bool firing = false;  // visible rocket with an engine on after the frame's last tick
  bool loops_quiet = true;
  uint32_t crystals = 0;
};

// A one-shot sound's samples [start, end).
struct OneShot {
  uint64_t start = 0;
  uint64_t end = 0;
};

TEST(FlightSound, EngineRoarWhileFiringSilenceOtherwiseAndTheChimeAtTheCrystal) {
  kestrava::test_support::DataHome home;
  std::vector<float> mix;
  std::vector<Frame> frames;
  std::map<uint64_t, OneShot> one_shots;
  bool timed_out = false;
  {
    const krclient::kr_http::ServerConfig offline{"https://127.0.0.1:9", "", std::chrono::milliseconds(200),
                                                  std::chrono::milliseconds(400)};
    kestrava::main::BuildOptions build{krlevels::built_in_levels(), offline, kSource / "assets"};
    build.audio_loopback = platform::audio::Loopback{
        kRate, [&mix](std::span<const float> block) { mix.insert(mix.end(), block.begin(), block.end()); }};
    App app = kestrava::main::build_app(std::move(build));
    app.insert_resource(platform::app::TimeUpdateStrategy{kFrameTime});
    if (!app.world().resource<AudioOutput>().has_device()) GTEST_SKIP() << "OpenAL Soft has no loopback output";

    // Noted at the end of each frame's PostUpdate, after the audio layer has mixed the time up to this
    // frame and then started, changed and stopped the frame's sounds.
    bool scripted = false;
    auto note = [&](World& w) {
      auto* sim = w.get_resource<res::Simulation>();
      if (!sim || w.resource<platform::app::State<GameFlow>>().get() != GameFlow::Play) return;
      if (!scripted) {
        // The tutorial starts with an empty script, engines off, as the flight does.
        scripted = true;
        w.resource<kestrava::input::PlayerScript>().script = kestrava::test_support::script_from(kFlight);
      }
      Frame f;
      f.start = w.resource<AudioOutput>().rendered_samples();
      f.tick = sim->sim.tick;
      f.crystals = sim->sim.crystals_left;
      for (auto [visibility, engines] :
           w.query<const platform::app::Visibility, const kestrava::components::RocketEngineState,
                   platform::app::With<tags::Rocket>>()) {
        f.firing = visibility == platform::app::Visibility::Visible && (engines.on[0] || engines.on[1]);
      }
      for (auto [sink] : w.query<const AudioSink, platform::app::With<tags::RocketEngineSound>>()) {
        f.loops_quiet = f.loops_quiet && sink.is_paused();
      }
      for (auto [sink] : w.query<const AudioSink, platform::app::With<tags::RocketEngineFlappingSound>>()) {
        f.loops_quiet = f.loops_quiet && sink.is_paused();
      }
      for (auto [sink] : w.query<const AudioSink, platform::app::With<tags::RocketSlidingSound>>()) {
        f.loops_quiet = f.loops_quiet && sink.volume() < 0.003f;
      }
      frames.push_back(f);
      for (auto [player] : w.query<const AudioPlayer>()) {
        if (player.settings.mode == platform::audio::PlaybackMode::Loop || one_shots.contains(player.serial())) continue;
        const auto* data = player.sound.data();
        const double seconds = data ? data->seconds() / double(std::max(0.1f, player.settings.speed)) : 2.5;
        one_shots[player.serial()] = {f.start, f.start + static_cast<uint64_t>(std::ceil(seconds * kRate))};
      }
      if (f.tick >= kLastTick) w.send(platform::app::AppExit{});
    };
    app.add_systems(platform::app::PostUpdate, platform::app::systems(note));

    bool entered = false;
    platform::gfx::RunOptions options;
    // Time here is the fixed step, not the machine's: frames need no pacing.
    options.unpaced = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(14);
    options.after_frame = [&](App& a) {
      World& w = a.world();
      if (!entered && menu_ready(w)) {
        entered = true;
        w.insert_resource(res::GameLevel{krlevels::tutorial_level().id, ""});
        w.insert_resource(res::IsTutorial{true});
        w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        timed_out = true;
        w.send(platform::app::AppExit{});
      }
    };
    ASSERT_EQ(platform::gfx::run_windowed(app, options), 0);
    ASSERT_FALSE(timed_out) << "the flight had not ended after 14 minutes (a last guard); it reached tick "
                            << (frames.empty() ? 0 : frames.back().tick);
    ASSERT_TRUE(entered) << "the menu never became ready";
  }

  ASSERT_GE(frames.size(), 2u);
  ASSERT_GE(frames.back().tick, kLastTick);
  // 441 samples per frame of play: nothing of the run depends on how fast it was drawn.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].start - frames[i - 1].start, kFrameSamples) << "frame " << i;
  }
  ASSERT_GE(mix.size(), frames.back().start);
  // Frame i sounds over [start, start + 441); the last frame's share was never mixed.
  frames.pop_back();
  auto one_shot_during = [&](const Frame& f) {
    for (const auto& [serial, s] : one_shots) {
      if (s.start < f.start + kFrameSamples && s.end > f.start) return true;
    }
    return false;
  };

  // The engine roars in every frame while it fires: RMS above 0.02 of full scale in each 10 ms.
  std::size_t firing = 0, loud = 0;
  double roar = 1.0;
  for (const Frame& f : frames) {
    if (!f.firing) continue;
    ++firing;
    const double level = rms(mix, f.start, f.start + kFrameSamples);
    roar = std::min(roar, level);
    loud += level > 0.02 ? 1 : 0;
  }
  ASSERT_GE(firing, 170u) << "the flight fires its engines for 1.75 s";
  EXPECT_EQ(loud, firing) << "quietest frame while firing: RMS " << roar;
  RecordProperty("quietest_firing_frame_rms", std::to_string(roar));

  // Silence (RMS below 0.002) in every frame where nothing fires, the loops are paused or faded out
  // and no one-shot plays: on the ground before the flight and after the turbine has spun down.
  std::size_t silent = 0;
  double loudest = 0.0;
  for (const Frame& f : frames) {
    if (f.firing || !f.loops_quiet || one_shot_during(f)) continue;
    ++silent;
    loudest = std::max(loudest, rms(mix, f.start, f.start + kFrameSamples));
  }
  ASSERT_GE(silent, 50u) << "the flight has silent stretches on the ground and in the fall";
  EXPECT_LT(loudest, 0.002) << "something sounds while nothing should";
  RecordProperty("loudest_silent_frame_rms", std::to_string(loudest));
  EXPECT_GT(roar, 10.0 * std::max(loudest, 1e-4)) << "the roar stands out from the silence";

  // The chime (E6 and B6 glass partials) rings from the crystal's tick on: its strength in the 0.3 s
  // after that frame's first sample is above 0.01 and three times that in the 0.7 s before.
  const auto taken = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.crystals == 0; });
  ASSERT_NE(taken, frames.end()) << "the flight takes the crystal";
  const uint64_t at = taken->start;
  const double e6 = 440.0 * std::pow(2.0, 7.0 / 12.0) * 2.0;  // 1318.5 Hz
  const double b6 = 440.0 * std::pow(2.0, 14.0 / 12.0) * 2.0;  // 1975.5 Hz
  constexpr uint64_t kWindow = kRate * 8 / 100;  // 80 ms
  auto peak = [&](double hz, uint64_t from, uint64_t to) {
    double best = 0.0;
    for (uint64_t t = from; t + kWindow <= to; t += kFrameSamples) {
      best = std::max(best, tone_level(mix, t, t + kWindow, hz));
    }
    return best;
  };
  ASSERT_GT(at, uint64_t(kRate));
  for (double hz : {e6, b6}) {
    const double at_crystal = peak(hz, at, at + kRate * 3 / 10 + kWindow);
    const double before = peak(hz, at - kRate * 7 / 10, at);
    RecordProperty("chime_" + std::to_string(int(hz)) + "_hz", std::to_string(at_crystal) + " after, " +
                                                                std::to_string(before) + " before");
    EXPECT_GT(at_crystal, 0.01) << hz << " Hz at the crystal";
    EXPECT_GT(at_crystal, 3.0 * before) << hz << " Hz: at the crystal " << at_crystal << ", before " << before;
  }
}

}  // namespace
