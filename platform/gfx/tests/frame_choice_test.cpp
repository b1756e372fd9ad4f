// What decides how a frame is drawn, without a GL context: the smoothing chosen for a driver, the
// frame hash that lets an unchanged picture go undrawn, and the pacing of an undrawn frame.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/app/frame_pacing.hpp"
#include "platform/gfx/renderer.hpp"

namespace {

using namespace platform::gfx;

// Pins down three decisions with plain values: which smoothing a renderer name and sample count
// lead to, when two frames count as the same picture, and how long to pause after a frame. The
// smoothing test is a table of names and expected results. The fingerprint test builds a small
// frame, edits one thing at a time and compares the hash with that of the unedited frame. The
// pacing test feeds in elapsed times, so nothing here really sleeps.
TEST(Antialiasing, MultisamplingOnHardwareEdgeFringesOnACpuRasteriser) {
  using Kind = Antialiasing::Kind;
  struct Case {
    const char* renderer;
    int samples;
    Kind kind;
    int used_samples;
  };
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", 4, Kind::EdgeFringe, 1},
                        Case{"softpipe", 4, Kind::EdgeFringe, 1}, Case{"Software Rasterizer", 4, Kind::EdgeFringe, 1},
                        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 4, Kind::Multisample, 4},
                        Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", 4, Kind::Multisample, 4},
                        Case{"NVIDIA GeForce GTX 1060/PCIe/SSE2", 1, Kind::None, 1},
                        Case{"llvmpipe (LLVM 15.0.6, 256 bits)", 1, Kind::None, 1}}) {
    // The AMD name also contains "LLVM" yet must get multisampling, so that word alone cannot mark
    // a CPU rasteriser. With one sample requested, even llvmpipe gets no smoothing.
    const Antialiasing aa = antialiasing_for(c.renderer, c.samples);
    EXPECT_EQ(aa.kind, c.kind) << c.renderer;
    EXPECT_EQ(aa.samples, c.used_samples) << c.renderer;
  }
}

// Builds an equal frame on each call, with the matrix and the quad zeroed so that no field is left
// to chance.
DrawFrame frame_with_one_quad() {
  DrawFrame frame;
  frame.clear = Color{0.75f, 0.75f, 0.85f, 1.0f};
  for (float& v : frame.view_proj) v = 0.0f;
  frame.has_camera = true;
  DrawItem item;
  DrawQuad quad{};
  quad.color = Color::white();
  item.quads.push_back(quad);
  frame.world.push_back(item);
  frame.ui.push_back(item);
  return frame;
}

TEST(FrameFingerprint, AnyChangeToWhatIsDrawnChangesIt) {
  const DrawFrame base = frame_with_one_quad();
  const uint64_t same = fingerprint(frame_with_one_quad(), 1280, 720);
  EXPECT_EQ(fingerprint(base, 1280, 720), same);
  EXPECT_NE(fingerprint(base, 1280, 721), same);

  // Each edit starts from a fresh frame, so one change cannot hide or help another.
  const auto changed = [&](auto edit) {
    DrawFrame f = frame_with_one_quad();
    edit(f);
    return fingerprint(f, 1280, 720) != same;
  };
  EXPECT_TRUE(changed([](DrawFrame& f) { f.world[0].quads[0].x[2] = 1e-6f; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.ui[0].quads[0].color.a = 0.5f; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.world[0].tx = 0.001f; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.world[0].mesh_version = 1; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.world[0].image_version = 1; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.view_proj[12] = 0.5f; }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.clear.r = 0.0f; }));
  // The same item moved from the world to the UI, or doubled, is another picture.
  EXPECT_TRUE(changed([](DrawFrame& f) { f.ui.push_back(f.world[0]), f.world.clear(); }));
  EXPECT_TRUE(changed([](DrawFrame& f) { f.world.push_back(f.world[0]); }));
}

TEST(FramePacer, AnUndrawnFrameSleepsOutItsTimeEvenWithVsync) {
  using std::chrono::milliseconds;
  platform::app::FramePacer pacer(true);
  EXPECT_EQ(pacer.after_frame(milliseconds(1)).count(), 0);
  // An undrawn frame has no buffer swap to wait in, so the pacer returns the rest of the frame
  // time. A 20 ms frame has overrun it and gets zero, not a negative pause.
  EXPECT_EQ(pacer.after_undrawn_frame(milliseconds(1)), platform::app::FramePacer::kCapFrame - milliseconds(1));
  EXPECT_EQ(pacer.after_undrawn_frame(milliseconds(20)).count(), 0);
  EXPECT_FALSE(pacer.capped());
}

}  // namespace
