// OpenAL Soft behind the audio components: one source per playing entity, one static buffer per
// sound in use, the mode's end applied when a source stops. A loopback output renders the mix
// through ALC_SOFT_loopback at the start of each frame's sync.
#include "platform/audio/audio.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/log.hpp"

namespace platform::audio {

using platform::app::Entity;
using platform::app::World;

namespace {

std::shared_ptr<spdlog::logger> logger() { return platform::log::get("platform::audio"); }

std::atomic<uint64_t> next_serial{1};

// Volumes below 0 count as 0; a value that is not a number is silent rather than an error.
float gain_of(float volume) { return std::isfinite(volume) && volume > 0.0f ? volume : 0.0f; }

// OpenAL takes only positive pitches; anything else keeps the rate the source already has.
bool valid_speed(float speed) { return std::isfinite(speed) && speed > 0.0f; }

}  // namespace

AudioPlayer::AudioPlayer(Sound s, PlaybackSettings st)
    : sound(std::move(s)), settings(st), serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

struct AudioOutput::Impl {
  struct Buffer {
    std::weak_ptr<const SoundData> data;
    ALuint id = 0;  // 0: the upload failed, the sound plays silent
  };
  struct Playback {
    uint64_t serial = 0;
    PlaybackMode mode = PlaybackMode::Remove;
    Sound sound;     // keeps the buffer's samples alive while the source may read them
    ALuint source = 0;  // 0: silent (no device, no buffer or no free source)
    float gain = 0.0f;
    float pitch = 1.0f;
  };

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  // A device output opens on a thread of its own (it takes tens of milliseconds, the window meanwhile
  // opens on the main thread); everything that uses the output waits for it first.
  std::future<void> opening;
  // Set for a loopback output whose device opened.
  std::optional<Loopback> loopback;
  LPALCRENDERSAMPLESSOFT render_samples = nullptr;
  uint64_t rendered = 0;
  std::vector<float> block;
  std::map<const SoundData*, Buffer> buffers;
  std::map<Entity, Playback> playing;
  bool warned_sources = false;

  void wait_open() {
    if (opening.valid()) opening.get();
  }

  void open(const std::string& name) {
    device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!device) {
      logger()->warn("no audio device: the game runs without sound");
      return;
    }
    if (!open_context(nullptr)) return;
    const ALCchar* opened = alcGetString(device, ALC_DEVICE_SPECIFIER);
    logger()->info("audio device: {}", opened ? opened : "(unnamed)");
  }

  // Creates the context on an open device; on failure closes the device and says the game is silent.
  bool open_context(const ALCint* attributes) {
    context = alcCreateContext(device, attributes);
    if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
      logger()->warn("the audio device cannot be used: the game runs without sound");
      if (context) alcDestroyContext(context);
      context = nullptr;
      alcCloseDevice(device);
      device = nullptr;
      return false;
    }
    return true;
  }

  // Mixes the real time that has passed since the last render. The count comes from the clock's
  // whole elapsed time, so the fractions of a sample left by each frame add up instead of drifting.
  void render_due(const World& world) {
    if (!loopback || !context) return;
    const auto* real = world.get_resource<platform::app::RealTime>();
    if (!real || real->elapsed.count() <= 0) return;
    const auto ns = static_cast<uint64_t>(real->elapsed.count());
    const auto rate = static_cast<uint64_t>(loopback->sample_rate);
    constexpr uint64_t kNsPerSecond = 1'000'000'000;
    const uint64_t due = ns / kNsPerSecond * rate + ns % kNsPerSecond * rate / kNsPerSecond;
    while (rendered < due) {
      // At most a second per block, so a long stall never asks for one huge buffer.
      const uint64_t n = std::min(due - rendered, rate);
      block.resize(n);
      render_samples(device, block.data(), static_cast<ALCsizei>(n));
      rendered += n;
      if (loopback->on_samples) loopback->on_samples(std::span<const float>(block));
    }
  }

  bool make_current() {
    if (!context) return false;
    if (alcGetCurrentContext() != context) return alcMakeContextCurrent(context) == ALC_TRUE;
    return true;
  }

  ALuint buffer_for(const Sound& sound) {
    std::shared_ptr<const SoundData> data = sound.shared_data();
    auto it = buffers.find(data.get());
    if (it != buffers.end() && !it->second.data.expired()) return it->second.id;
    Buffer b{data, 0};
    alGetError();
    alGenBuffers(1, &b.id);
    if (alGetError() == AL_NO_ERROR) {
      ALenum format = data->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
      alBufferData(b.id, format, data->samples.data(),
                   static_cast<ALsizei>(data->samples.size() * sizeof(int16_t)), data->sample_rate);
      if (ALenum err = alGetError(); err != AL_NO_ERROR) {
        alDeleteBuffers(1, &b.id);
        b.id = 0;
        logger()->warn("sound \"{}\" cannot be played: buffer upload failed (0x{:x})", sound.path(), err);
      }
    } else {
      b.id = 0;
      logger()->warn("sound \"{}\" cannot be played: no buffer", sound.path());
    }
    if (it != buffers.end()) {
      if (it->second.id) alDeleteBuffers(1, &it->second.id);
      it->second = b;
    } else {
      buffers.emplace(data.get(), b);
    }
    return b.id;
  }

  ALuint make_source(const Sound& sound, const PlaybackSettings& s) {
    if (!make_current()) return 0;
    ALuint buffer = buffer_for(sound);
    if (!buffer) return 0;
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
      if (!warned_sources) {
        logger()->warn("no free audio source: sounds beyond the device's limit play silent");
        warned_sources = true;
      }
      return 0;
    }
    // Plain playback: at the listener, no distance attenuation, no panning.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_LOOPING, s.mode == PlaybackMode::Loop ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    return source;
  }

  void release(Playback& p) {
    if (p.source && make_current()) {
      alSourceStop(p.source);
      alDeleteSources(1, &p.source);
    }
    p.source = 0;
  }

  void drop_unused_buffers() {
    for (auto it = buffers.begin(); it != buffers.end();) {
      if (it->second.data.expired()) {
        if (it->second.id && make_current()) alDeleteBuffers(1, &it->second.id);
        it = buffers.erase(it);
      } else {
        ++it;
      }
    }
  }
};

AudioOutput::AudioOutput(std::string_view device_name) : impl_(std::make_unique<Impl>()) {
  impl_->opening = std::async(std::launch::async, [impl = impl_.get(), name = std::string(device_name)] {
    impl->open(name);
  });
}

AudioOutput::AudioOutput(Loopback loopback) : impl_(std::make_unique<Impl>()) {
  // Looked up rather than linked, so an OpenAL without the extension still runs, silent.
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
      alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE || !open || !supported || !render ||
      loopback.sample_rate <= 0) {
    logger()->warn("no audio loopback: the game runs without sound");
    return;
  }
  impl_->device = open(nullptr);
  if (!impl_->device) {
    logger()->warn("no audio loopback: the game runs without sound");
    return;
  }
  if (supported(impl_->device, loopback.sample_rate, ALC_MONO_SOFT, ALC_FLOAT_SOFT) != ALC_TRUE) {
    logger()->warn("the audio loopback cannot mix mono float at {} Hz: the game runs without sound",
                   loopback.sample_rate);
    alcCloseDevice(impl_->device);
    impl_->device = nullptr;
    return;
  }
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,  ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT,           ALC_FREQUENCY,  loopback.sample_rate,
                               ALC_HRTF_SOFT,            ALC_FALSE,      ALC_OUTPUT_LIMITER_SOFT,
                               ALC_FALSE,                0};
  if (!impl_->open_context(attributes)) return;
  logger()->info("audio loopback: {} Hz mono", loopback.sample_rate);
  impl_->loopback = std::move(loopback);
  impl_->render_samples = render;
}

AudioOutput::~AudioOutput() {
  impl_->wait_open();
  if (!impl_->context) return;
  for (auto& [entity, playback] : impl_->playing) impl_->release(playback);
  impl_->playing.clear();
  if (impl_->make_current()) {
    for (auto& [key, buffer] : impl_->buffers) {
      if (buffer.id) alDeleteBuffers(1, &buffer.id);
    }
  }
  impl_->buffers.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(impl_->context);
  alcCloseDevice(impl_->device);
}

bool AudioOutput::has_device() const {
  impl_->wait_open();
  return impl_->context != nullptr;
}

std::size_t AudioOutput::active_count() const {
  impl_->wait_open();
  return impl_->playing.size();
}

uint64_t AudioOutput::rendered_samples() const { return impl_->rendered; }

void AudioOutput::sync(World& world) {
  Impl& im = *impl_;
  im.wait_open();
  im.make_current();
  // The time since the last frame sounded as that frame left it; this frame's changes come after.
  im.render_due(world);

  // Playbacks whose entity is gone, lost its player or got a new one.
  for (auto it = im.playing.begin(); it != im.playing.end();) {
    const AudioPlayer* player = world.get<AudioPlayer>(it->first);
    if (!player || player->serial() != it->second.serial) {
      im.release(it->second);
      it = im.playing.erase(it);
    } else {
      ++it;
    }
  }

  // Start what is ready. A sound that failed to load plays silent, so a one-shot still ends.
  std::vector<std::pair<Entity, AudioSink>> new_sinks;
  for (auto [entity, player] : world.query<Entity, const AudioPlayer>()) {
    if (im.playing.contains(entity)) continue;
    if (!player.sound.is_ready() && !player.sound.has_failed()) continue;
    const PlaybackSettings& s = player.settings;
    Impl::Playback p;
    p.serial = player.serial();
    p.mode = s.mode;
    p.sound = player.sound;
    p.source = player.sound.is_ready() && im.context ? im.make_source(player.sound, s) : 0;
    p.gain = -1.0f;  // forces the first apply below
    p.pitch = -1.0f;
    im.playing.emplace(entity, std::move(p));
    new_sinks.emplace_back(entity, AudioSink(s));
  }
  for (auto& [entity, sink] : new_sinks) world.insert(entity, std::move(sink));

  // Apply the sinks; note what has ended.
  std::vector<std::pair<Entity, PlaybackMode>> ended;
  for (auto& [entity, p] : im.playing) {
    const AudioSink* sink = world.get<AudioSink>(entity);
    bool stopped = !sink || sink->is_stopped();
    bool finished = false;
    if (!stopped && p.source) {
      ALint state = AL_INITIAL;
      alGetSourcei(p.source, AL_SOURCE_STATE, &state);
      finished = state == AL_STOPPED;
      if (!finished) {
        float gain = gain_of(sink->volume());
        if (gain != p.gain) {
          alSourcef(p.source, AL_GAIN, gain);
          p.gain = gain;
        }
        if (valid_speed(sink->speed()) && sink->speed() != p.pitch) {
          alSourcef(p.source, AL_PITCH, sink->speed());
          p.pitch = sink->speed();
        }
        if (sink->is_paused() && state == AL_PLAYING) {
          alSourcePause(p.source);
        } else if (!sink->is_paused() && (state == AL_INITIAL || state == AL_PAUSED)) {
          alSourcePlay(p.source);
        }
      }
    } else if (!stopped) {
      // Silent playback: a one-shot is over as soon as it would start; a loop goes on in silence.
      finished = p.mode != PlaybackMode::Loop && !sink->is_paused();
    }
    if (stopped || finished) ended.emplace_back(entity, p.mode);
  }
  for (auto [entity, mode] : ended) {
    auto it = im.playing.find(entity);
    im.release(it->second);
    im.playing.erase(it);
    if (mode == PlaybackMode::Despawn) {
      world.despawn_recursive(entity);
    } else {
      world.remove<AudioPlayer>(entity);
      world.remove<AudioSink>(entity);
    }
  }

  im.drop_unused_buffers();
}

void update(World& world) {
  if (AudioOutput* output = world.get_resource<AudioOutput>()) output->sync(world);
}

namespace {

template <typename Where>
void install_output(platform::app::App& app, Where&& where) {
  World& world = app.world();
  if (world.contains_resource<AudioOutput>()) return;
  world.emplace_resource<SoundLoader>();
  world.emplace_resource<AudioOutput>(std::forward<Where>(where));
  app.add_systems(platform::app::PostUpdate, update);
}

}  // namespace

void install(platform::app::App& app, std::string_view device_name) { install_output(app, device_name); }

void install(platform::app::App& app, Loopback loopback) { install_output(app, std::move(loopback)); }

}  // namespace platform::audio
