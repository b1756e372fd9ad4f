// Sound that really reaches a device: OpenAL Soft's wave writer records what the game would hear,
// and the recording is judged by loudness and pitch per stretch, never by exact samples. The writer
// runs in real time, so each test plays about a second.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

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

class AudioPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = audio_test::use_wave_writer();
    app_ = std::make_unique<App>();
    platform::audio::install(*app_);
    if (!app_->world().resource<AudioOutput>().has_device())
      GTEST_SKIP() << "OpenAL's wave writer did not open";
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

  // Runs frames about every 5 ms until `done` holds; false on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      app_->update();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void run_for(std::chrono::milliseconds d) {
    run_until([] { return false; }, d);
  }

  // Closes the device, which completes the file, and reads it back.
  audio_test::Wave finish() {
    app_.reset();
    return audio_test::read_wav(wav_);
  }

  std::filesystem::path wav_;
  std::unique_ptr<App> app_;
};

TEST_F(AudioPlayback, HalfVolumeAndDoubleSpeedHalveAmplitudeAndDoublePitch) {
  Sound sound = tone(500, 0.4);
  Entity a = world().spawn(AudioPlayer(sound, {PlaybackMode::Remove, 1.0f, 1.0f, false}));
  ASSERT_TRUE(run_until([&] { return !world().has<AudioPlayer>(a); }));
  run_for(100ms);
  Entity b = world().spawn(AudioPlayer(sound, {PlaybackMode::Remove, 0.5f, 2.0f, false}));
  ASSERT_TRUE(run_until([&] { return !world().has<AudioPlayer>(b); }));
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
  ASSERT_TRUE(run_until([&] { return !world().is_alive(e); }));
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
