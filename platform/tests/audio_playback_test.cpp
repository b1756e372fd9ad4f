// Sound that really goes through OpenAL Soft's mixer: a loopback output renders what a device would
// play, and the mix is judged by loudness and pitch per stretch. Every frame is 10 ms of the real
// clock (a fixed step), so the mix holds exactly 441 samples per frame however busy the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <span>

#include "platform/audio/audio.hpp"
#include "platform/tests/audio_support.hpp"

namespace {

using namespace std::chrono_literals;
using platform::app::App;
using platform::app::Entity;
using platform::audio::AudioOutput;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;
using platform::audio::PlaybackMode;
using platform::audio::PlaybackSettings;
using platform::audio::Sound;
using platform::audio::SoundLoader;

constexpr int kRate = 44100;
constexpr std::chrono::milliseconds kFrame{10};

class AudioPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    mix_.sample_rate = kRate;
    app_ = std::make_unique<App>();
    app_->insert_resource(platform::app::TimeUpdateStrategy{kFrame});
    platform::audio::install(*app_, platform::audio::Loopback{kRate, [this](std::span<const float> block) {
                                                                mix_.samples.insert(mix_.samples.end(), block.begin(),
                                                                                    block.end());
                                                              }});
    if (!app_->world().resource<AudioOutput>().has_device()) GTEST_SKIP() << "OpenAL Soft has no loopback output";
  }

  Sound tone(double hz, double seconds) {
    auto path =
        audio_test::temp_dir() / ("tone-" + std::to_string(int(hz)) + "-" + std::to_string(seconds) + ".ogg");
    audio_test::write_sine_ogg(path, hz, seconds);
    Sound s = SoundLoader::load_now(path);
    EXPECT_TRUE(s.is_ready());
    return s;
  }

  platform::app::World& world() { return app_->world(); }

  // Runs frames until `done` holds; false if it still does not after `limit` of mixed time, a guard
  // against a sound that never ends (every sound here is under a second).
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    for (auto t = 0ms; t < limit; t += kFrame) {
      app_->update();
      if (done()) return true;
    }
    return false;
  }
  void run_for(std::chrono::milliseconds d) {
    for (auto t = 0ms; t < d; t += kFrame) app_->update();
  }

  // Everything mixed so far.
  audio_test::Wave finish() {
    app_.reset();
    return mix_;
  }

  audio_test::Wave mix_;
  std::unique_ptr<App> app_;
};

TEST_F(AudioPlayback, EachFrameMixesItsShareAndItsChangesStartAtItsFirstSample) {
  // Frames of uneven length, as a real clock gives them: 7 ms is 308.7 samples and 1/60 s 735.0000147,
  // so the fractions must be carried, never dropped or rounded up.
  using platform::app::Duration;
  const Duration steps[] = {Duration{7'000'000}, Duration{16'666'667}, Duration{3'000'001}, Duration{16'666'667}};
  const auto& output = world().resource<AudioOutput>();
  auto& strategy = world().resource<platform::app::TimeUpdateStrategy>();
  uint64_t elapsed_ns = 0;
  auto due = [&] { return elapsed_ns * kRate / 1'000'000'000u; };
  auto frame = [&](int n) {
    const Duration step = steps[n % 4];
    strategy.manual_step = step;
    app_->update();
    elapsed_ns += uint64_t(step.count());
  };
  int n = 0;
  for (; n < 40; ++n) {
    frame(n);
    ASSERT_EQ(output.rendered_samples(), due()) << "after frame " << n;
  }
  EXPECT_EQ(mix_.samples.size(), due());

  Sound sound = tone(1000, 0.5);
  Entity e = world().spawn(AudioPlayer(sound, {PlaybackMode::Remove, 1.0f, 1.0f, false}));
  frame(n++);
  ASSERT_TRUE(world().has<AudioSink>(e));
  const uint64_t start = output.rendered_samples();  // the tone sounds from here
  for (int k = 0; k < 8; ++k) frame(n++);
  world().get<AudioSink>(e)->pause();
  frame(n++);
  const uint64_t paused = output.rendered_samples();
  for (int k = 0; k < 8; ++k) frame(n++);

  audio_test::Wave w = finish();
  ASSERT_EQ(w.samples.size(), due());
  auto peak = [&](uint64_t from, uint64_t to) {
    float p = 0.0f;
    for (uint64_t i = from; i < to; ++i) p = std::max(p, std::abs(w.samples[i]));
    return p;
  };
  EXPECT_EQ(peak(0, start), 0.0f) << "silence before the frame that started the tone";
  EXPECT_GT(peak(start, start + 50), 0.2f) << "the tone sounds within 50 samples of its frame";
  EXPECT_GT(audio_test::rms(w, {start, paused}), 0.3);
  // A pause may fade out over a few samples, then holds silence.
  EXPECT_LT(peak(paused + 256, w.samples.size()), 1e-4f);
}

TEST_F(AudioPlayback, HalfVolumeAndDoubleSpeedHalveAmplitudeAndDoublePitch) {
  Sound sound = tone(500, 0.4);
  Entity a = world().spawn(AudioPlayer(sound, {PlaybackMode::Remove, 1.0f, 1.0f, false}));
  ASSERT_TRUE(run_until([&] { return !world().has<AudioPlayer>(a); })) << "the first tone never ended";
  run_for(100ms);
  Entity b = world().spawn(AudioPlayer(sound, {PlaybackMode::Remove, 0.5f, 2.0f, false}));
  ASSERT_TRUE(run_until([&] { return !world().has<AudioPlayer>(b); })) << "the second tone never ended";
  EXPECT_TRUE(world().is_alive(b));  // Remove keeps the entity
  run_for(50ms);

  audio_test::Wave w = finish();
  ASSERT_EQ(w.sample_rate, kRate);
  auto seg = audio_test::loud_segments(w);
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_NEAR(seg[0].seconds(kRate), 0.4, 0.03);
  EXPECT_NEAR(seg[1].seconds(kRate), 0.2, 0.03);
  double f0 = audio_test::frequency(w, seg[0]), f1 = audio_test::frequency(w, seg[1]);
  EXPECT_NEAR(f0, 500, 15);
  EXPECT_NEAR(f1 / f0, 2.0, 0.05);
  double r0 = audio_test::rms(w, seg[0]), r1 = audio_test::rms(w, seg[1]);
  EXPECT_NEAR(r0, 0.5 / std::sqrt(2.0), 0.05);
  EXPECT_NEAR(r1 / r0, 0.5, 0.05);
}

TEST_F(AudioPlayback, LoopPlaysPastItsLengthUntilStopped) {
  Sound sound = tone(400, 0.15);
  Entity e = world().spawn(AudioPlayer(sound, {PlaybackMode::Loop, 0.8f, 1.0f, false}));
  ASSERT_TRUE(run_until([&] { return world().has<AudioSink>(e); }));
  run_for(600ms);
  ASSERT_TRUE(world().has<AudioSink>(e));
  world().get<AudioSink>(e)->stop();
  app_->update();
  // A stopped loop is over: the entity stays, its playback goes.
  EXPECT_TRUE(world().is_alive(e));
  EXPECT_FALSE(world().has<AudioPlayer>(e));
  EXPECT_FALSE(world().has<AudioSink>(e));
  EXPECT_EQ(world().resource<AudioOutput>().active_count(), 0u);
  run_for(300ms);

  audio_test::Wave w = finish();
  auto seg = audio_test::loud_segments(w);
  ASSERT_EQ(seg.size(), 1u);
  EXPECT_GT(seg[0].seconds(kRate), 0.5);  // more than three times the sound's length
  EXPECT_NEAR(audio_test::frequency(w, seg[0]), 400, 15);
  // After the stop the recording stays silent to its end.
  EXPECT_GT(double(w.samples.size() - seg[0].end) / kRate, 0.2);
}

TEST_F(AudioPlayback, PausedIsSilentAndResumeContinuesWhereItStopped) {
  Sound sound = tone(600, 0.4);
  Entity e = world().spawn(AudioPlayer(sound, {PlaybackMode::Despawn, 1.0f, 1.0f, true}));
  ASSERT_TRUE(run_until([&] { return world().has<AudioSink>(e); }));
  EXPECT_TRUE(world().get<AudioSink>(e)->is_paused());
  run_for(300ms);

  world().get<AudioSink>(e)->play();
  run_for(200ms);
  world().get<AudioSink>(e)->pause();
  run_for(300ms);
  ASSERT_TRUE(world().is_alive(e));
  world().get<AudioSink>(e)->play();
  ASSERT_TRUE(run_until([&] { return !world().is_alive(e); })) << "the resumed tone never ended";
  run_for(50ms);

  audio_test::Wave w = finish();
  auto seg = audio_test::loud_segments(w);
  ASSERT_EQ(seg.size(), 2u);
  // Silent while paused at spawn and in the pause; the two parts add up to the sound once.
  EXPECT_GT(double(seg[0].begin) / kRate, 0.25);
  EXPECT_GT(double(seg[1].begin - seg[0].end) / kRate, 0.2);
  EXPECT_NEAR(seg[0].seconds(kRate) + seg[1].seconds(kRate), 0.4, 0.05);
  EXPECT_NEAR(audio_test::frequency(w, seg[1]), 600, 20);
}

TEST_F(AudioPlayback, VolumeAndSpeedFollowTheSinkWhilePlaying) {
  Sound sound = tone(500, 0.3);
  Entity e = world().spawn(AudioPlayer(sound, {PlaybackMode::Loop, 0.0f, 1.0f, false}));
  ASSERT_TRUE(run_until([&] { return world().has<AudioSink>(e); }));
  run_for(300ms);  // volume 0: silent
  world().get<AudioSink>(e)->set_volume(0.6f);
  run_for(300ms);
  world().get<AudioSink>(e)->set_volume(-2.0f);  // counts as 0
  run_for(300ms);
  world().get<AudioSink>(e)->set_volume(0.3f);
  world().get<AudioSink>(e)->set_speed(1.5f);
  run_for(300ms);
  world().get<AudioSink>(e)->stop();
  run_for(100ms);

  audio_test::Wave w = finish();
  auto seg = audio_test::loud_segments(w);
  ASSERT_EQ(seg.size(), 2u);
  EXPECT_GT(double(seg[0].begin) / kRate, 0.2);
  EXPECT_NEAR(audio_test::rms(w, seg[1]) / audio_test::rms(w, seg[0]), 0.5, 0.05);
  EXPECT_NEAR(audio_test::frequency(w, seg[1]) / audio_test::frequency(w, seg[0]), 1.5, 0.05);
}

}  // namespace
