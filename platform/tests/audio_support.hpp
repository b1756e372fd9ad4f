// Helpers of the audio tests: test tones written as Ogg Vorbis, and loudness and pitch measured per
// stretch of a mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

// A sine tone at `amplitude` (full scale 1) on every channel.
void write_sine_ogg(const std::filesystem::path& path, double frequency, double seconds, int channels = 1,
                    int sample_rate = 44100, double amplitude = 0.5);

// A folder of this process's own, removed at exit.
const std::filesystem::path& temp_dir();

struct Wave {
  int sample_rate = 0;
  std::vector<float> samples;  // mono, full scale 1
};

// A run of loud 10 ms windows: [begin, end) in samples.
struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  double seconds(int rate) const { return double(end - begin) / rate; }
};
// Loud: RMS above `threshold` (full scale 1). Gaps shorter than `min_gap_windows` are bridged.
std::vector<Segment> loud_segments(const Wave& w, double threshold = 0.02, std::size_t min_gap_windows = 3);

// RMS and the zero-crossing frequency over the middle 60 % of a segment.
double rms(const Wave& w, Segment s);
double frequency(const Wave& w, Segment s);

}  // namespace audio_test
