// Frame pacing: the 60 Hz cap without vsync, and the fall-back to it when a granted vsync does not wait.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/app/frame_pacing.hpp"

namespace {

using platform::app::FramePacer;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FramePacer, WithoutVsyncSleepsOutTheRestOfASixtiethOfASecond) {
  FramePacer pacer(false);
  EXPECT_TRUE(pacer.capped());
  EXPECT_EQ(pacer.after_frame(milliseconds(4)), FramePacer::kCapFrame - milliseconds(4));
  EXPECT_EQ(pacer.after_frame(milliseconds(20)), nanoseconds(0));
}

TEST(FramePacer, AVsyncThatDoesNotWaitFallsBackToTheCap) {
  FramePacer pacer(true);
  // Frames the display paces: never capped.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(pacer.after_frame(milliseconds(16)), nanoseconds(0));
  // A few fast frames in between do not count; a long run of them does.
  for (uint32_t i = 0; i + 1 < FramePacer::kFastFramesBeforeCap; ++i) {
    EXPECT_EQ(pacer.after_frame(milliseconds(1)), nanoseconds(0));
  }
  EXPECT_EQ(pacer.after_frame(milliseconds(16)), nanoseconds(0));
  EXPECT_FALSE(pacer.capped());
  for (uint32_t i = 0; i + 1 < FramePacer::kFastFramesBeforeCap; ++i) pacer.after_frame(milliseconds(1));
  EXPECT_EQ(pacer.after_frame(milliseconds(1)), FramePacer::kCapFrame - milliseconds(1));
  EXPECT_TRUE(pacer.capped());
}

}  // namespace
