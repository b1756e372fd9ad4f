// The audio components without a device (the game runs silent), and sound loading.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/audio/audio.hpp"
#include "platform/log/capture.hpp"
#include "platform/tests/audio_support.hpp"

namespace {

using namespace std::chrono_literals;
using platform::app::App;
using platform::app::Entity;
using platform::audio::AudioOutput;
using platform::audio::AudioPlayer;
using platform::audio::AudioSink;
using platform::audio::PlaybackMode;
using platform::audio::Sound;
using platform::audio::SoundLoader;

// Writes a 440 Hz sine into the test's temp directory. The returned path is also what the loading
// test searches for in the log.
std::filesystem::path write_tone(const std::string& name, double seconds, int channels = 1,
                                 int rate = 44100) {
  auto path = audio_test::temp_dir() / name;
  audio_test::write_sine_ogg(path, 440, seconds, channels, rate);
  return path;
}

// Counts captured lines at warn level that contain the needle; the same text at another level does
// not count.
int warnings_naming(platform::log::Capture& log, const std::string& needle) {
  int n = 0;
  for (auto& line : log.lines()) {
    if (line.level == spdlog::level::warn && line.text.find(needle) != std::string::npos) ++n;
  }
  return n;
}

TEST(AudioSilent, NoDeviceRunsSilentSaysSoOnceAndSinksStillObey) {
  // Has to exist before install(), or the warning about the device would be missed.
  platform::log::Capture log({"platform::audio"});
  App app;
  platform::audio::install(app, "no such device");
  platform::audio::install(app, "no such device");  // once per app
  auto& w = app.world();
  ASSERT_FALSE(w.resource<AudioOutput>().has_device());

  Sound sound = SoundLoader::load_now(write_tone("silent.ogg", 0.2));
  // The settings are mode, volume, speed and paused, in that order.
  Entity once = w.spawn(AudioPlayer(sound, {PlaybackMode::Remove, 0.5f, 1.0f, false}));
  Entity gone = w.spawn(AudioPlayer(sound, {PlaybackMode::Despawn, 0.5f, 1.0f, false}));
  // Has no sound of its own; it is there to show that Despawn takes the children along with the
  // player's entity.
  Entity child = w.spawn_empty();
  w.add_child(gone, child);
  Entity held = w.spawn(AudioPlayer(sound, {PlaybackMode::Remove, 1.0f, 1.0f, true}));
  Entity loop = w.spawn(AudioPlayer(sound, {PlaybackMode::Loop, -1.0f, 1.0f, true}));
  // The test spawns only players; the sinks checked below are attached by the audio code. Without
  // a device a one-shot does not wait out its 0.2 s, so a few updates are enough.
  for (int i = 0; i < 3; ++i) app.update();

  // One-shots end at once, except the one waiting paused; the loop goes on in silence.
  EXPECT_TRUE(w.is_alive(once));
  EXPECT_FALSE(w.has<AudioPlayer>(once));
  EXPECT_FALSE(w.has<AudioSink>(once));
  EXPECT_FALSE(w.is_alive(gone));
  EXPECT_FALSE(w.is_alive(child));
  ASSERT_TRUE(w.has<AudioSink>(held));
  ASSERT_TRUE(w.has<AudioSink>(loop));
  EXPECT_EQ(w.get<AudioSink>(loop)->volume(), -1.0f);  // the sink reports what was asked
  EXPECT_TRUE(w.get<AudioSink>(loop)->is_paused());

  // Once resumed, the held one-shot ends within the next update like the others, while the loop
  // stays as the single active playback.
  w.get<AudioSink>(held)->play();
  w.get<AudioSink>(loop)->play();
  app.update();
  EXPECT_FALSE(w.has<AudioPlayer>(held));
  ASSERT_TRUE(w.has<AudioSink>(loop));
  EXPECT_FALSE(w.get<AudioSink>(loop)->is_paused());
  EXPECT_EQ(w.resource<AudioOutput>().active_count(), 1u);

  // A loop does not end by itself, so stop() is what finishes it; the next update removes both
  // components and frees the playback.
  w.get<AudioSink>(loop)->stop();
  app.update();
  EXPECT_FALSE(w.has<AudioPlayer>(loop));
  EXPECT_FALSE(w.has<AudioSink>(loop));
  EXPECT_EQ(w.resource<AudioOutput>().active_count(), 0u);

  EXPECT_EQ(warnings_naming(log, "no audio device"), 1);
  // No other line may appear either, so neither the second install() nor the silent playback logs
  // anything.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(AudioSilent, NewPlayerReplacesTheRunningOneAndDespawnLetsGo) {
  App app;
  platform::audio::install(app, "no such device");
  auto& w = app.world();
  Sound sound = SoundLoader::load_now(write_tone("replace.ogg", 0.2));

  Entity e = w.spawn(AudioPlayer(sound, {PlaybackMode::Loop, 0.1f, 1.0f, false}));
  app.update();
  // Set on the first playback only. The replacement must start with its own speed of 0.9, so a
  // leftover 1.7 would show that the old sink was reused as it was.
  w.get<AudioSink>(e)->set_speed(1.7f);
  // The same entity gets a sound of its own again, as a trigger that plays a one-shot on itself.
  w.insert(e, AudioPlayer(sound, {PlaybackMode::Loop, 0.3f, 0.9f, true}));
  app.update();
  ASSERT_TRUE(w.has<AudioSink>(e));
  EXPECT_EQ(w.get<AudioSink>(e)->volume(), 0.3f);
  EXPECT_EQ(w.get<AudioSink>(e)->speed(), 0.9f);
  EXPECT_TRUE(w.get<AudioSink>(e)->is_paused());
  // The old playback is released when the new one takes over; keeping both would give 2.
  EXPECT_EQ(w.resource<AudioOutput>().active_count(), 1u);

  // Re-inserting a copy of the same player changes nothing.
  AudioPlayer copy = *w.get<AudioPlayer>(e);
  // Moves the volume away from the player's own 0.3, so a restart caused by the copy would be
  // visible as a jump back to 0.3.
  w.get<AudioSink>(e)->set_volume(0.25f);
  w.insert(e, copy);
  app.update();
  EXPECT_EQ(w.get<AudioSink>(e)->volume(), 0.25f);

  // The sink goes with the entity and nobody calls stop(); the next update still has to let go of
  // the playback.
  w.despawn(e);
  app.update();
  EXPECT_EQ(w.resource<AudioOutput>().active_count(), 0u);
}

TEST(AudioLoading, DecodesMonoAndStereoToTheLastSample) {
  // Both cases give 11025 frames: 0.25 * 44100 and 0.5 * 22050. The products are exact, so the
  // conversion to an integer loses nothing.
  for (auto [channels, rate, seconds] : {std::tuple{1, 44100, 0.25}, std::tuple{2, 22050, 0.5}}) {
    auto path = write_tone("decode-" + std::to_string(channels) + ".ogg", seconds, channels, rate);
    auto r = platform::audio::decode_ogg(path);
    ASSERT_TRUE(r.data) << r.error;
    EXPECT_EQ(r.data->channels, channels);
    EXPECT_EQ(r.data->sample_rate, rate);
    EXPECT_EQ(r.data->frames(), std::size_t(seconds * rate));
    // Loud enough to be the tone and not silence; both channels carry it.
    int16_t peak = 0;
    for (int16_t s : r.data->samples) peak = std::max<int16_t>(peak, s);
    EXPECT_GT(peak, 12000);
    if (channels == 2) {
      // Samples are interleaved, so 1000 and 1001 are the two channels of frame 500.
      EXPECT_EQ(r.data->samples[1000], r.data->samples[1001]);
    }
  }
}

TEST(AudioLoading, BrokenFilesNeverBecomeReadyWarnOnceAndPlayNothing) {
  auto missing = audio_test::temp_dir() / "missing.ogg";
  auto garbage = audio_test::temp_dir() / "garbage.ogg";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(garbage) << "this is not an Ogg Vorbis stream at all";
  auto good = write_tone("whole.ogg", 0.5);
  auto truncated = audio_test::temp_dir() / "truncated.ogg";
  {
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 2000);  // inside the headers
  }

  platform::log::Capture log({"platform::audio"});
  App app;
  platform::audio::install(app, "no such device");
  auto& w = app.world();
  auto& loader = w.resource<SoundLoader>();
  // load() hands back a Sound that may not be settled yet, which is why the test polls below
  // before it checks anything.
  std::vector<Sound> broken = {loader.load(missing), loader.load(garbage), loader.load(truncated)};
  Sound fine = loader.load(good);
  EXPECT_EQ(fine.path(), good.string());

  auto end = std::chrono::steady_clock::now() + 60s;
  // Settled means that the three broken sounds have failed and the good one is ready. Waiting for
  // the good one as well keeps the check for its warnings from running too early.
  auto settled = [&] {
    for (auto& s : broken) {
      if (!s.has_failed()) return false;
    }
    return fine.is_ready();
  };
  while (!settled() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(settled()) << "the loader had not settled every sound after 60 s (a last guard)";

  std::vector<Entity> players;
  for (auto& s : broken) {
    EXPECT_FALSE(s.is_ready());
    EXPECT_EQ(s.data(), nullptr);
    // A player may be given a failed sound: the updates below drop the component as if a one-shot
    // had ended.
    players.push_back(w.spawn(AudioPlayer(s, {PlaybackMode::Remove, 1.0f, 1.0f, false})));
  }
  for (int i = 0; i < 3; ++i) app.update();
  for (Entity e : players) EXPECT_FALSE(w.has<AudioPlayer>(e));

  // Checked after the players have run, so trying to play a failed sound must not add a second
  // warning to the one from loading.
  for (const auto& p : {missing, garbage, truncated}) EXPECT_EQ(warnings_naming(log, p.string()), 1) << p;
  EXPECT_EQ(warnings_naming(log, good.string()), 0);
  // A direct decode reports its failure in the returned error text, apart from the log.
  EXPECT_FALSE(platform::audio::decode_ogg(garbage).error.empty());
}

// The game's own sounds are all in a layout the output can play.
TEST(AudioLoading, ShippedSoundsDecode) {
  // Counts the files checked. Without the final check, a directory with no .ogg files would let
  // the test pass without decoding anything.
  int n = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KR_SOURCE_DIR) / "assets/audio")) {
    if (entry.path().extension() != ".ogg") continue;
    // Adds the file's path to a failure message, since the assertions are the same for all files.
    SCOPED_TRACE(entry.path().string());
    ++n;
    auto r = platform::audio::decode_ogg(entry.path());
    ASSERT_TRUE(r.data) << r.error;
    EXPECT_GT(r.data->seconds(), 0.05);
  }
  EXPECT_GT(n, 0);
}

}  // namespace
