// Screenshot tests: runs an application in its real window until a condition holds, takes a picture
// of the next frame, and compares pictures with committed references within a tolerance.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/app/app.hpp"
#include "platform/gfx/image.hpp"

namespace kr_gui_test {

// Runs frames until `ready` has held for `settle` frames in a row, then captures the next frame and
// ends the run. Nothing when the run ended first, or when `guard` of wall-clock time passed first: a
// last guard against a state that never comes, reported as a test failure that names it. The default
// stays just inside CTest's time limit for these tests, so a run that slow still says why it failed.
std::optional<platform::gfx::Image> capture(platform::app::App& app, const std::function<bool(platform::app::World&)>& ready,
                                            int settle = 3, std::chrono::seconds guard = std::chrono::seconds(840));

struct Comparison {
  bool same_size = false;
  double differing_share = 1.0;  // of all pixels
  int worst = 255;               // largest channel difference
};

// A pixel differs when any channel differs by more than `tolerance`.
Comparison compare(const platform::gfx::Image& actual, const platform::gfx::Image& expected, int tolerance,
                   platform::gfx::Image* diff);

// Checks a picture against tests/gui/reference/NAME.png: at most 0.5 % of the pixels may differ by
// more than 40 in a channel (room for a rasteriser's rounding, none for a missing word). The shot is
// kept under the build folder (gui-shots/NAME.png); a failure also writes NAME.expected.png and
// NAME.diff.png there. KR_UPDATE_REFERENCES=1 writes the reference instead.
::testing::AssertionResult matches_reference(const std::string& name, const platform::gfx::Image& actual);

}  // namespace kr_gui_test
