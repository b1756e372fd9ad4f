// Sound playback for the entity world. A sound plays while an entity carries an AudioPlayer; once
// playback has begun the entity also carries an AudioSink, through which the game pauses, resumes,
// stops and changes volume and speed. The per-frame system (PostUpdate, after the game has set its
// sinks) keeps one OpenAL source per such entity in step and applies each mode's end.
//
// With no audio device everything runs silent: sinks still appear and obey, one-shot sounds end at
// once. Platform layers never include game code: the game hands this layer sounds and numbers.
//
// Instead of a device the mix can go to the program itself (a loopback output): each frame then mixes
// exactly the real time that has passed, so what was heard in every frame is known to the sample
// however slowly the frames come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/app/app.hpp"
#include "platform/audio/sound.hpp"

namespace platform::audio {

enum class PlaybackMode : uint8_t {
  // Repeats until stopped; a stopped loop loses its playback components like a finished one-shot.
  Loop,
  // Plays once, then the entity loses AudioPlayer and AudioSink and stays.
  Remove,
  // Plays once, then the entity is despawned with its descendants, so nothing of it is left behind.
  Despawn,
};

struct PlaybackSettings {
  PlaybackMode mode = PlaybackMode::Remove;
  // Linear gain; below 0 counts as 0, above 1 plays as 1 (OpenAL's per-source cap).
  float volume = 1.0f;
  // Playback rate and pitch together: 2 plays twice as fast, an octave up.
  float speed = 1.0f;
  // Starts paused; AudioSink::play starts it.
  bool paused = false;
};

// Asks for a sound to be played by this entity. Inserting a new AudioPlayer on an entity that is
// already playing replaces that playback (its sink starts over from the new settings).
class AudioPlayer {
 public:
  explicit AudioPlayer(Sound sound, PlaybackSettings settings = {});

  Sound sound;
  PlaybackSettings settings;

  uint64_t serial() const { return serial_; }

 private:
  uint64_t serial_;
};

// The controls of a sound that has begun. Changes take effect at the end of the frame. Removing the
// sink counts as stopping the sound.
class AudioSink {
 public:
  void play() { paused_ = false; }
  void pause() { paused_ = true; }
  // Ends playback for good; the mode's end follows in the same frame.
  void stop() { stopped_ = true; }
  void set_volume(float volume) { volume_ = volume; }
  void set_speed(float speed) { speed_ = speed; }

  bool is_paused() const { return paused_; }
  bool is_stopped() const { return stopped_; }
  float volume() const { return volume_; }
  float speed() const { return speed_; }

 private:
  friend class AudioOutput;
  explicit AudioSink(const PlaybackSettings& s) : volume_(s.volume), speed_(s.speed), paused_(s.paused) {}

  float volume_;
  float speed_;
  bool paused_;
  bool stopped_ = false;
};

// A mix rendered into the program rather than played. Each frame's sync first renders the real time
// since the previous one (RealTime's elapsed x sample_rate, the fraction carried to the next frame),
// then applies the frame's changes: the samples of the state a frame left start where that render
// ended. The mix starts at the real clock's zero and is mono, 32-bit float, full scale 1, with no
// limiter, so the samples are the sources' own levels.
struct Loopback {
  int sample_rate = 44100;
  // Receives the samples in order, in blocks of any length.
  std::function<void(std::span<const float>)> on_samples;
};

// The device, its context, one source per playing entity and one buffer per sound in use. A world
// resource; the system below drives it.
class AudioOutput {
 public:
  // Opens the named device, or the default one when the name is empty. When there is none, the
  // output is silent and says so once in the log.
  explicit AudioOutput(std::string_view device_name = {});
  // Mixes into `loopback` instead of a device; silent, and says so, when OpenAL lacks loopback.
  explicit AudioOutput(Loopback loopback);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool has_device() const;
  // Brings the sources in step with the world: starts what is ready, applies the sinks, ends what
  // finished or was stopped, and lets go of the sources of entities that are gone.
  void sync(platform::app::World& world);
  // Entities with a playback in progress (silent ones included).
  std::size_t active_count() const;
  // Samples handed to the loopback so far (0 when playing to a device).
  uint64_t rendered_samples() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The per-frame system: AudioOutput::sync on the world's output.
void update(platform::app::World& world);

// Inserts a SoundLoader and an AudioOutput and registers `update` in PostUpdate. Once per app; an
// empty device name opens the default device.
void install(platform::app::App& app, std::string_view device_name = {});
// The same with a loopback output in place of a device.
void install(platform::app::App& app, Loopback loopback);

}  // namespace platform::audio
