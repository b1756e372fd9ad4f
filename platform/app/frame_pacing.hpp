// Frame pacing for a windowed run. With vsync the buffer swap waits for the display; without it, or
// when a granted vsync turns out not to wait (some virtual displays), frames are held to a cap of
// 60 per second by sleeping out the rest of each frame's time. A frame left undrawn has no swap to
// wait for, so it always sleeps out the rest of its time.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::app {

class FramePacer {
 public:
  static constexpr std::chrono::nanoseconds kCapFrame{16'666'667};
  // Frames this much shorter than the cap in a row mean the swap does not wait.
  static constexpr uint32_t kFastFramesBeforeCap = 30;

  explicit FramePacer(bool vsync_granted) : capped_(!vsync_granted) {}

  // How long to sleep after a frame that took `frame_time` (swap included).
  std::chrono::nanoseconds after_frame(std::chrono::nanoseconds frame_time) {
    if (!capped_) {
      fast_frames_ = frame_time < kCapFrame / 2 ? fast_frames_ + 1 : 0;
      if (fast_frames_ < kFastFramesBeforeCap) return std::chrono::nanoseconds{0};
      capped_ = true;
    }
    return frame_time < kCapFrame ? kCapFrame - frame_time : std::chrono::nanoseconds{0};
  }

  // How long to sleep after a frame that was left undrawn (no swap waited for the display): the rest
  // of a 60 Hz frame, so an unchanged screen is looked at no more often than that.
  std::chrono::nanoseconds after_undrawn_frame(std::chrono::nanoseconds frame_time) const {
    return frame_time < kCapFrame ? kCapFrame - frame_time : std::chrono::nanoseconds{0};
  }

  bool capped() const { return capped_; }

 private:
  bool capped_;
  uint32_t fast_frames_ = 0;
};

}  // namespace platform::app
