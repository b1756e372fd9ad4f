// The rocket's sounds through a real audio device: the game as the program builds it, in its window
// and in real time, plays into OpenAL Soft's wave-file writer while a script flies the tutorial. The
// written file must roar while an engine fires, be silent while nothing should sound, and ring the
// crystal chime when the crystal is taken.
//
// The wave writer mixes in real time from the moment the device opens, so a moment of the run maps to
// a sample by the steady clock: the run's frames note when the engines, the crystal and every one-shot
// sound started, and the file is judged per short window around those moments, with room for the
// mixer's latency and a slow frame on a loaded machine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "game/components.hpp"
#include "game/game_flow.hpp"
#include "game/input.hpp"
#include "game/main.hpp"
#include "game/resources.hpp"
#include "game/tags.hpp"
#include "game/tests/play_fixture.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/window.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"

namespace {

namespace res = kestrava::resources;
namespace tags = kestrava::tags;
using kestrava::game_flow::GameFlow;
using platform::app::App;
using platform::app::World;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;
using Clock = std::chrono::steady_clock;
using kr_gui_test::menu_ready;

const std::filesystem::path kSource(KR_SOURCE_DIR);

// On the ground with both engines off for 2.5 s, then engine A for 0.15 s and both for 1.6 s, taking
// the crystal on the way up, then off again while the rocket falls.
const char* const kFlight = "xx250vx15vv160xx200";
constexpr uint32_t kLastTick = 620;

// The wave writer (mono, 16-bit, 44.1 kHz, no limiter or dither) into `file`; before the first
// OpenAL call of the process.
void use_wave_writer(const std::filesystem::path& dir, const std::filesystem::path& file) {
  const std::filesystem::path conf = dir / "alsoft.conf";
  std::ofstream c(conf);
  c << "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\nfrequency = 44100\n"
       "output-limiter = false\ndither = false\nhrtf = false\n[wave]\nfile = "
    << file.string() << "\n";
  c.close();
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);  // the test wrapper's null driver would win over the file
}

struct Wave {
  int rate = 0;
  std::vector<float> samples;
};

std::optional<Wave> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return std::nullopt;
  Wave w;
  int channels = 1;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.data() + at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      channels = u16(body + 2);
      w.rate = static_cast<int>(u32(body + 4));
    } else if (id == "data") {
      // A writer that was not closed leaves the size open; read what is there.
      const std::size_t end = size == 0 || body + size > b.size() ? b.size() : body + size;
      for (std::size_t p = body; p + 2 * channels <= end; p += 2 * channels) {
        w.samples.push_back(static_cast<float>(int16_t(u16(p))) / 32768.0f);
      }
      return w;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// Root mean square of [from, to) seconds of the file.
double rms(const Wave& w, double from, double to) {
  const auto a = static_cast<std::size_t>(std::max(0.0, from) * w.rate);
  const auto z = std::min(w.samples.size(), static_cast<std::size_t>(std::max(0.0, to) * w.rate));
  if (z <= a) return 0.0;
  double sum = 0.0;
  for (std::size_t i = a; i < z; ++i) sum += double(w.samples[i]) * double(w.samples[i]);
  return std::sqrt(sum / double(z - a));
}

// The strength of one frequency in [from, to) seconds (Goertzel), as an amplitude.
double tone_level(const Wave& w, double from, double to, double hz) {
  const auto a = static_cast<std::size_t>(std::max(0.0, from) * w.rate);
  const auto z = std::min(w.samples.size(), static_cast<std::size_t>(std::max(0.0, to) * w.rate));
  if (z <= a) return 0.0;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / w.rate);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = a; i < z; ++i) {
    const double s0 = double(w.samples[i]) + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2.0 * std::sqrt(std::max(0.0, power)) / double(z - a);
}

// One frame of the run as the sounds see it.
struct Frame {
  double t = 0.0;  // seconds since the device opened
  uint32_t tick = 0;
  bool firing = false;  // visible rocket with an engine on after the frame's last tick
  bool loops_quiet = true;
  uint32_t crystals = 0;
};

struct OneShot {
  double start = 0.0;
  double end = 0.0;
};

TEST(FlightSound, EngineRoarWhileFiringSilenceOtherwiseAndTheChimeAtTheCrystal) {
  kestrava::test_support::DataHome home;
  struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kr-flight-sound-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } dir;
  const std::filesystem::path wav = dir.path / "out.wav";
  use_wave_writer(dir.path, wav);

  std::vector<Frame> frames;
  std::map<uint64_t, OneShot> one_shots;
  Clock::time_point t0;
  {
    const krclient::kr_http::ServerConfig offline{"https://127.0.0.1:9", "", std::chrono::milliseconds(200),
                                                  std::chrono::milliseconds(400)};
    App app = kestrava::main::build_app({krlevels::built_in_levels(), offline, kSource / "assets"});
    t0 = Clock::now();  // the device opened while the app was built
    // OpenAL reads its configuration once per process: after another test's first call it plays
    // into that test's device, and there is no file to judge.
    if (!app.world().resource<platform::audio::AudioOutput>().has_device() || !std::filesystem::exists(wav)) {
      GTEST_SKIP() << "OpenAL's wave writer did not open; the test needs a process of its own";
    }

    // Noted at the end of each frame's PostUpdate, right after the audio layer has started, changed
    // and stopped the frame's sounds, so a slow draw does not shift the times.
    bool scripted = false;
    auto note = [&](World& w) {
      auto* sim = w.get_resource<res::Simulation>();
      if (!sim || w.resource<platform::app::State<GameFlow>>().get() != GameFlow::Play) return;
      const double t = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!scripted) {
        // The tutorial starts with an empty script, engines off, as the flight does.
        scripted = true;
        w.resource<kestrava::input::PlayerScript>().script = kestrava::test_support::script_from(kFlight);
      }
      Frame f;
      f.t = t;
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
        one_shots[player.serial()] = {t, t + seconds};
      }
      if (f.tick >= kLastTick) w.send(platform::app::AppExit{});
    };
    app.add_systems(platform::app::PostUpdate, platform::app::systems(note));

    bool entered = false;
    platform::gfx::RunOptions options;
    options.max_frames = 3000;  // about 50 s at 60 frames per second; the flight needs some 8 s
    options.after_frame = [&](App& a) {
      World& w = a.world();
      if (!entered && menu_ready(w)) {
        entered = true;
        w.insert_resource(res::GameLevel{krlevels::tutorial_level().id, ""});
        w.insert_resource(res::IsTutorial{true});
        w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
      }
    };
    ASSERT_EQ(platform::gfx::run_windowed(app, options), 0);
    ASSERT_TRUE(entered) << "the menu never became ready";
  }  // the device closes with the app and the file is complete

  const auto wave = read_wav(wav);
  ASSERT_TRUE(wave) << "nothing was written to " << wav;
  ASSERT_GE(frames.size(), 2u);
  ASSERT_GE(frames.back().tick, kLastTick);

  // The mixer works ahead by a block and a frame may be late: judge windows well inside a state.
  constexpr double margin = 0.15;
  constexpr double window = 0.05;
  auto quiet_since = [&](double from, double to) {
    for (const auto& [serial, s] : one_shots) {
      if (s.start < to + margin && s.end + margin > from) return false;
    }
    return true;
  };
  // Every window [t, t + window) that lies margin inside a run of frames all holding `holds`.
  auto windows_where = [&](auto holds) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
      if (!holds(frames[i])) continue;
      std::size_t j = i;
      while (j + 1 < frames.size() && holds(frames[j + 1])) ++j;
      for (double t = frames[i].t + margin; t + window + margin <= frames[j].t; t += window) out.push_back(t);
      i = j;
    }
    return out;
  };

  // The engine roars in every window while it fires.
  const auto firing = windows_where([](const Frame& f) { return f.firing; });
  ASSERT_GE(firing.size() * window, 1.0) << "the flight fires its engines for 1.75 s";
  size_t loud = 0;
  double roar = 1.0;
  for (double t : firing) {
    const double level = rms(*wave, t, t + window);
    roar = std::min(roar, level);
    loud += level > 0.02 ? 1 : 0;
  }
  EXPECT_EQ(loud, firing.size()) << "quietest window while firing: RMS " << roar;

  // Silence while nothing fires and no one-shot sound plays: on the ground before the flight and
  // after the turbine has spun down.
  const auto idle = windows_where([](const Frame& f) { return !f.firing && f.loops_quiet; });
  std::vector<double> silent;
  for (double t : idle) {
    if (quiet_since(t, t + window)) silent.push_back(t);
  }
  ASSERT_GE(silent.size() * window, 0.5) << "the flight has silent stretches on the ground and in the fall";
  double loudest = 0.0;
  for (double t : silent) loudest = std::max(loudest, rms(*wave, t, t + window));
  EXPECT_LT(loudest, 0.002) << "something sounds while nothing should";
  EXPECT_GT(roar, 10.0 * std::max(loudest, 1e-4)) << "the roar stands out from the silence";

  // The chime (E6 and B6 glass partials) rings within a moment of the crystal's tick and stands out
  // against the roar around it.
  const auto taken = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.crystals == 0; });
  ASSERT_NE(taken, frames.end()) << "the flight takes the crystal";
  const double tc = taken->t;
  const double e6 = 440.0 * std::pow(2.0, 7.0 / 12.0) * 2.0;  // 1318.5 Hz
  const double b6 = 440.0 * std::pow(2.0, 14.0 / 12.0) * 2.0;  // 1975.5 Hz
  auto peak = [&](double hz, double from, double to) {
    double best = 0.0;
    for (double t = from; t + 0.08 <= to; t += 0.01) best = std::max(best, tone_level(*wave, t, t + 0.08, hz));
    return best;
  };
  for (double hz : {e6, b6}) {
    const double at_crystal = peak(hz, tc - 0.1, tc + 0.4);
    const double before = peak(hz, tc - 0.9, tc - 0.2);
    EXPECT_GT(at_crystal, 0.01) << hz << " Hz at the crystal";
    EXPECT_GT(at_crystal, 3.0 * before) << hz << " Hz: at the crystal " << at_crystal << ", just before " << before;
  }
}

}  // namespace
