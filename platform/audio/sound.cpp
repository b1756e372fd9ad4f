// Ogg Vorbis decoding through vorbisfile, and the background loader.
#include "platform/audio/sound.hpp"

#include <cstdio>
#include <utility>

#include <vorbis/vorbisfile.h>

#include "platform/log/log.hpp"

namespace platform::audio {

namespace {

// Turns an Ogg Vorbis file into interleaved 16-bit samples and publishes the outcome through a
// state shared with the returned handle. Both loaders create that state, run the decoder and pass
// its result to one finishing step; the background one does so on the pool, the immediate one on
// the calling thread. Decoding hands failures back as text, which the finishing step logs before
// it marks the state failed.
std::string vorbis_error(int code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_ENOTVORBIS: return "not an Ogg Vorbis file";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "damaged Vorbis header";
    case OV_EFAULT: return "decoder fault";
    case OV_EBADLINK: return "damaged Ogg stream";
    case OV_EINVAL: return "invalid stream";
    default: return "decoder error " + std::to_string(code);
  }
}

struct VorbisFile {
  OggVorbis_File vf{};
  bool open = false;
  // Covers each return after a successful open; the flag keeps ov_clear off a file whose open
  // failed.
  ~VorbisFile() {
    if (open) ov_clear(&vf);
  }
};

void finish(detail::SoundState& state, DecodeResult result) {
  if (result.data) {
    // The samples go in before the release store of Ready, so a reader that sees Ready with an
    // acquire load also sees this pointer.
    state.data = std::make_shared<const SoundData>(std::move(*result.data));
    state.status.store(detail::LoadStatus::Ready, std::memory_order_release);
  } else {
    platform::log::get("platform::audio")->warn("sound \"{}\" not loaded: {}", state.path, result.error);
    state.status.store(detail::LoadStatus::Failed, std::memory_order_release);
  }
}

}  // namespace

DecodeResult decode_ogg(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {std::nullopt, "cannot open the file"};
  VorbisFile f;
  // On success vorbisfile owns the FILE and closes it in ov_clear; on failure it stays ours.
  if (int rc = ov_open_callbacks(file, &f.vf, nullptr, 0, OV_CALLBACKS_DEFAULT); rc < 0) {
    std::fclose(file);
    return {std::nullopt, vorbis_error(rc)};
  }
  f.open = true;

  const vorbis_info* info = ov_info(&f.vf, -1);
  if (!info) return {std::nullopt, "no stream information"};
  if (info->channels != 1 && info->channels != 2) {
    return {std::nullopt, "unsupported channel count " + std::to_string(info->channels)};
  }
  if (info->rate <= 0 || info->rate > 384000) {
    return {std::nullopt, "unsupported sample rate " + std::to_string(info->rate)};
  }
  SoundData data;
  data.channels = info->channels;
  data.sample_rate = static_cast<int>(info->rate);
  // ov_pcm_total counts frames, not single values, so 44100 stereo frames reserve 88200 samples. A
  // negative result, as for an unseekable stream, just skips the reservation.
  if (ogg_int64_t total = ov_pcm_total(&f.vf, -1); total > 0) {
    data.samples.reserve(static_cast<std::size_t>(total) * static_cast<std::size_t>(data.channels));
  }

  char buffer[16384];
  for (;;) {
    int section = 0;
    // Asks for little-endian signed 16-bit words. One call may return fewer bytes than the buffer
    // holds, and zero marks the end of the stream.
    long n = ov_read(&f.vf, buffer, sizeof buffer, /*bigendianp=*/0, /*word=*/2, /*sgned=*/1, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the page sequence: vorbisfile resynchronises
    if (n < 0) return {std::nullopt, vorbis_error(static_cast<int>(n))};
    // A chained file may change its layout mid-stream; one buffer holds one layout only.
    const vorbis_info* now = ov_info(&f.vf, section);
    if (!now || now->channels != data.channels || now->rate != data.sample_rate) {
      return {std::nullopt, "the stream changes channel count or sample rate"};
    }
    const auto* samples = reinterpret_cast<const int16_t*>(buffer);
    // n counts bytes: 4096 bytes give 2048 values, or 1024 stereo frames.
    data.samples.insert(data.samples.end(), samples, samples + n / 2);
  }
  if (data.frames() == 0) return {std::nullopt, "no samples"};
  // Drop a torn last frame so channels stay interleaved.
  data.samples.resize(data.frames() * static_cast<std::size_t>(data.channels));
  return {std::move(data), {}};
}

Sound SoundLoader::load(const std::filesystem::path& path) {
  auto state = std::make_shared<detail::SoundState>(path.string());
  // The task holds its own copies of the pointer and the path, so the state outlives the returned
  // handle if that is dropped early.
  pool_.spawn([state, path] {
    finish(*state, decode_ogg(path));
    return true;
  });
  return Sound(std::move(state));
}

Sound SoundLoader::load_now(const std::filesystem::path& path) {
  auto state = std::make_shared<detail::SoundState>(path.string());
  finish(*state, decode_ogg(path));
  return Sound(std::move(state));
}

}  // namespace platform::audio
