// Screenshot capture and comparison.
#include "tests/gui/shot.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/window.hpp"

namespace kr_gui_test {

namespace {

// Runs an application in a real window, takes one picture of it and judges that picture against a
// stored PNG. capture hooks into the end of each frame and moves from waiting for the condition,
// to a queued screenshot request, to the exit event once the picture has arrived.
// matches_reference takes such a picture, keeps a copy on disk, then either replaces the reference
// or loads it and lets compare count the differing pixels. The two limits below decide the verdict
// together: how far a channel may stray, and what share of pixels may stray further.
constexpr int kTolerance = 40;
constexpr double kMaxDifferingShare = 0.005;

// A missing file and a broken PNG both end as false; the error text is dropped, so callers can't
// tell them apart.
bool load_png(const std::filesystem::path& path, platform::gfx::Image& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  return platform::gfx::read_file(path, bytes, error) && platform::gfx::decode_image(bytes, out, error);
}

}  // namespace

std::optional<platform::gfx::Image> capture(platform::app::App& app,
                                            const std::function<bool(platform::app::World&)>& ready, int settle,
                                            std::chrono::seconds guard) {
  // The frame hook and the screenshot callback hold references to these locals and carry the state
  // from one frame to the next.
  std::optional<platform::gfx::Image> shot;
  int held = 0;
  bool requested = false;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + guard;
  platform::gfx::RunOptions options;
  options.after_frame = [&](platform::app::App& a) {
    platform::app::World& w = a.world();
    // The deadline counts only while no picture has arrived, so a slow exit after a successful
    // capture is not reported as a timeout.
    if (!shot && std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      w.send(platform::app::AppExit{});
      return;
    }
    // Keep the pointer off every widget so nothing shows its hover colour.
    if (w.resource<platform::gfx::FrameCount>().value == 1) SDL_WarpMouseGlobal(0, 0);
    // The callback has filled the picture since an earlier frame, so the run can end now.
    if (shot) {
      w.send(platform::app::AppExit{});
      return;
    }
    // One request is enough: this keeps later frames from queueing a second picture or calling
    // ready again.
    if (requested) return;
    // One bad frame starts the count over: with settle 3, the answers yes, yes, no, yes leave held
    // at 1.
    held = ready(w) ? held + 1 : 0;
    if (held >= settle) {
      requested = true;
      w.resource<platform::gfx::Screenshots>().pending.push_back(
          [&shot](platform::gfx::Image&& image) { shot = std::move(image); });
    }
  };
  platform::gfx::run_windowed(app, options);
  if (timed_out) {
    ADD_FAILURE() << "the state to capture had not come after " << guard.count() << " s (a last guard)";
  }
  return shot;
}

Comparison compare(const platform::gfx::Image& a, const platform::gfx::Image& e, int tolerance,
                   platform::gfx::Image* diff) {
  Comparison c;
  c.same_size = a.width == e.width && a.height == e.height;
  // Pictures of different size keep the defaults, a share of 1.0 and a worst of 255, and diff
  // stays untouched.
  if (!c.same_size) return c;
  size_t differing = 0;
  c.worst = 0;
  if (diff) {
    diff->width = a.width;
    diff->height = a.height;
    diff->rgba.assign(a.rgba.size(), 0);
  }
  for (size_t p = 0; p < a.rgba.size(); p += 4) {
    int worst = 0;
    // Alpha is left out. A pixel counts by its worst channel: 200 against 150 gives 50, which
    // differs at tolerance 40, while a gap of exactly 40 does not.
    for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{a.rgba[p + k]} - int{e.rgba[p + k]}));
    c.worst = std::max(c.worst, worst);
    const bool differs = worst > tolerance;
    if (differs) ++differing;
    if (diff) {
      // Differing pixels in red, the rest as a faint copy of the expected picture.
      diff->rgba[p + 0] = differs ? 255 : static_cast<uint8_t>(e.rgba[p] / 4);
      diff->rgba[p + 1] = differs ? 0 : static_cast<uint8_t>(e.rgba[p + 1] / 4);
      diff->rgba[p + 2] = differs ? 0 : static_cast<uint8_t>(e.rgba[p + 2] / 4);
      diff->rgba[p + 3] = 255;
    }
  }
  // Four bytes make a pixel: 40000 bytes are 10000 pixels, so 50 differing ones give 0.005, which
  // still passes.
  c.differing_share = a.rgba.empty() ? 0.0 : static_cast<double>(differing) / static_cast<double>(a.rgba.size() / 4);
  return c;
}

::testing::AssertionResult matches_reference(const std::string& name, const platform::gfx::Image& actual) {
  const std::filesystem::path reference = std::filesystem::path(KR_SOURCE_DIR) / "tests/gui/reference" / (name + ".png");
  const std::filesystem::path out_dir = std::filesystem::path(KR_BINARY_DIR) / "gui-shots";
  std::filesystem::create_directories(out_dir);
  platform::gfx::write_png((out_dir / (name + ".png")).string(), actual);
  // This comes before the reference is loaded, so a picture without a reference yet can get its
  // first one. Only the exact value 1 counts.
  if (const char* update = std::getenv("KR_UPDATE_REFERENCES"); update && std::string(update) == "1") {
    platform::gfx::write_png(reference.string(), actual);
    return ::testing::AssertionSuccess() << "reference written";
  }
  platform::gfx::Image expected;
  if (!load_png(reference, expected)) {
    return ::testing::AssertionFailure() << "no reference picture " << reference;
  }
  platform::gfx::Image diff;
  const Comparison c = compare(actual, expected, kTolerance, &diff);
  if (c.same_size && c.differing_share <= kMaxDifferingShare) return ::testing::AssertionSuccess();
  platform::gfx::write_png((out_dir / (name + ".expected.png")).string(), expected);
  // With unequal sizes compare never filled diff, so there is nothing to write.
  if (c.same_size) platform::gfx::write_png((out_dir / (name + ".diff.png")).string(), diff);
  return ::testing::AssertionFailure() << name << ": " << (c.same_size ? "" : "size differs; ")
                                       << c.differing_share * 100.0 << " % of the pixels differ (at most "
                                       << kMaxDifferingShare * 100.0 << " % may), largest channel difference "
                                       << c.worst << "; see " << out_dir;
}

}  // namespace kr_gui_test
