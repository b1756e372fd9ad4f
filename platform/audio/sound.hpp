// Sound assets: decoded 16-bit PCM behind a shared handle. A handle exists from the moment a load is
// asked for and becomes ready once the file is decoded; a missing or damaged file leaves it never
// ready (one warning names the file), and whatever plays it plays nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/task_pool.hpp"

namespace platform::audio {

// Interleaved signed 16-bit samples; `channels` is 1 or 2.
struct SoundData {
  int channels = 1;
  int sample_rate = 44100;
  std::vector<int16_t> samples;

  std::size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
  }
  double seconds() const { return sample_rate > 0 ? static_cast<double>(frames()) / sample_rate : 0.0; }
};

struct DecodeResult {
  std::optional<SoundData> data;
  std::string error;  // set when data is empty
};

// Decodes a whole Ogg Vorbis file on the calling thread.
DecodeResult decode_ogg(const std::filesystem::path& path);

namespace detail {

enum class LoadStatus : uint8_t { Loading, Ready, Failed };

struct SoundState {
  explicit SoundState(std::string p) : path(std::move(p)) {}
  const std::string path;
  std::atomic<LoadStatus> status{LoadStatus::Loading};
  // Written once by the loader before status turns Ready; read only after seeing Ready.
  std::shared_ptr<const SoundData> data;
};

}  // namespace detail

// A shared reference to one loaded sound; copies refer to the same asset. A default-constructed
// handle refers to nothing and is never ready.
class Sound {
 public:
  Sound() = default;

  bool is_ready() const {
    return state_ && state_->status.load(std::memory_order_acquire) == detail::LoadStatus::Ready;
  }
  // The load has ended without a sound (missing or damaged file, or an empty handle).
  bool has_failed() const {
    return !state_ || state_->status.load(std::memory_order_acquire) == detail::LoadStatus::Failed;
  }
  // The decoded samples once ready, else null.
  const SoundData* data() const { return is_ready() ? state_->data.get() : nullptr; }
  std::shared_ptr<const SoundData> shared_data() const { return is_ready() ? state_->data : nullptr; }
  std::string path() const { return state_ ? state_->path : std::string(); }

  bool operator==(const Sound& o) const { return state_ == o.state_; }

 private:
  friend class SoundLoader;
  explicit Sound(std::shared_ptr<detail::SoundState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SoundState> state_;
};

// Loads sounds in the background, one file at a time on a worker of its own, so a frame never waits
// for a decode. Loads still queued when the loader goes are dropped; their handles never become ready.
class SoundLoader {
 public:
  SoundLoader() : pool_(1) {}

  Sound load(const std::filesystem::path& path);
  // Decodes before returning; for tools and tests.
  static Sound load_now(const std::filesystem::path& path);

 private:
  platform::app::TaskPool pool_;
};

}  // namespace platform::audio
