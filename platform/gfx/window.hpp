// The windowed run: an SDL2 window with a GL 3.3 core context (multisampled as the Msaa resource
// asks), the renderer and the GUI, driving the application's frames until it exits. Closing the
// window sends the application's exit request. Frames are paced by vsync, or held to 60 per second
// where vsync is not granted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/app.hpp"
#include "platform/gfx/image.hpp"

namespace platform::gfx {

struct WindowSettings {
  std::string title = "App";
  int width = 1280;
  int height = 720;
  int min_width = 180;
  int min_height = 120;
  bool resizable = true;
};

// Requests for a picture of the next drawn frame (taken before the swap, GUI included).
struct Screenshots {
  std::vector<std::function<void(Image&&)>> pending;
};

// Counts the frames drawn so far and records when each frame began (for diagnostics and tests).
struct FrameCount {
  uint64_t value = 0;
};

// Counts the frames actually drawn and shown; a frame that would show the same picture again is not.
struct DrawnFrameCount {
  uint64_t value = 0;
};

struct RunOptions {
  // Stop after this many frames (tests, the sanitized run, benchmarks).
  std::optional<uint64_t> max_frames;
  // Called after each frame, whether it was drawn and shown or left undrawn as unchanged.
  std::function<void(app::App&)> after_frame;
  // Skip frame pacing (benchmarks measure the frame itself).
  bool unpaced = false;
};

// Opens the window, runs Startup and then frames until an AppExit event (or max_frames), and closes
// everything again. Returns 0, or 1 when no window or GL context could be made (logged).
int run_windowed(app::App& app, const RunOptions& options = {});

}  // namespace platform::gfx
