// Test tone encoding and the analysis of a mix.
#include "platform/tests/audio_support.hpp"

#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace audio_test {

// The tone passes through the Vorbis encoder packet by packet, and each finished Ogg page goes
// straight to the file through write_page.
void write_sine_ogg(const std::filesystem::path& path, double frequency, double seconds, int channels,
                    int sample_rate, double amplitude) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  auto write_page = [&](const ogg_page& page) {
    out.write(reinterpret_cast<const char*>(page.header), page.header_len);
    out.write(reinterpret_cast<const char*>(page.body), page.body_len);
  };

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, sample_rate, 0.6f) != 0) throw std::runtime_error("vorbis init");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The file holds a single logical stream, so the serial number can be a constant.
  ogg_stream_init(&os, 1);

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Flushing forces the three header packets out even if they don't fill a page. The audio packets
  // then begin on a fresh page, as the Vorbis mapping for Ogg demands.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) write_page(page);

  const long total = std::lround(seconds * sample_rate);
  long written = 0;
  bool eos = false;
  while (!eos) {
    // Half a second at 44100 Hz is 22050 samples: 21 blocks of 1024, one of 546, then n is 0 and
    // the end gets signalled.
    long n = std::min(1024L, total - written);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        // Time comes from the absolute sample index, which keeps the phase continuous from one
        // block to the next.
        double t = double(written + i) / sample_rate;
        auto v = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * t));
        for (int c = 0; c < channels; ++c) buffer[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      written += n;
    } else {
      // Writing zero samples marks the end of input. The encoder then marks its last packet, and
      // the page carrying that mark ends the outer loop.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          write_page(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // vorbis_info goes last because the encoder state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
}

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kr-audio-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& temp_dir() {
  // Created on the first call and shared by later ones; the destructor runs at normal process
  // exit.
  static TempDir dir;
  return dir.path;
}

std::vector<Segment> loud_segments(const Wave& w, double threshold, std::size_t min_gap_windows) {
  const std::size_t window = static_cast<std::size_t>(w.sample_rate / 100);
  std::vector<Segment> out;
  std::size_t quiet_run = 0;
  // Windows don't overlap, and an incomplete one at the end is left out.
  for (std::size_t at = 0; at + window <= w.samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(w.samples[i]) * double(w.samples[i]);
    bool loud = std::sqrt(sum / window) > threshold;
    if (loud) {
      // With 441-sample windows, a segment ending at 441 and two quiet windows, the next loud one
      // starts at 1323 and extends the segment to 1764. A third quiet window would start a new
      // segment under the default gap.
      if (!out.empty() && quiet_run < min_gap_windows && out.back().end + quiet_run * window == at) {
        out.back().end = at + window;
      } else {
        out.push_back({at, at + window});
      }
      quiet_run = 0;
    } else {
      ++quiet_run;
    }
  }
  return out;
}

namespace {

Segment middle(Segment s) {
  std::size_t len = s.end - s.begin;
  // A length of 1000 keeps samples 200 to 799, so attack and release don't colour the measurement.
  return {s.begin + len / 5, s.end - len / 5};
}

}  // namespace

double rms(const Wave& w, Segment s) {
  s = middle(s);
  double sum = 0;
  for (std::size_t i = s.begin; i < s.end; ++i) sum += double(w.samples[i]) * double(w.samples[i]);
  return std::sqrt(sum / double(s.end - s.begin));
}

double frequency(const Wave& w, Segment s) {
  s = middle(s);
  std::size_t crossings = 0;
  for (std::size_t i = s.begin + 1; i < s.end; ++i) {
    // Zero counts as positive, so a sample of exactly 0 can't add a second crossing.
    if ((w.samples[i - 1] < 0) != (w.samples[i] < 0)) ++crossings;
  }
  // A sine crosses zero twice per cycle: 264 crossings in 0.3 s give 132 cycles, or 440 Hz.
  return double(crossings) / 2.0 / (double(s.end - s.begin) / w.sample_rate);
}

}  // namespace audio_test
