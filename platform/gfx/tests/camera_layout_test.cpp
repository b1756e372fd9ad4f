// The camera's visible area and the UI node layout.
#include <gtest/gtest.h>

#include "platform/gfx/components.hpp"
#include "platform/gfx/layout.hpp"

#include <utility>

namespace {

using namespace platform::gfx;

TEST(VisibleArea, FitKeepsTheWindowShapeWithin36By20) {
  const ScalingMode fit = ScalingMode::fit(36.0f, 20.0f);
  struct Case {
    float w, h, area_w, area_h;
  };
  for (const Case& c : {Case{2560, 720, 36.0f, 10.125f}, Case{720, 1280, 11.25f, 20.0f},
                        Case{1280, 720, 20.0f * 1280.0f / 720.0f, 20.0f}, Case{1800, 1000, 36.0f, 20.0f},
                        Case{180, 120, 30.0f, 20.0f}}) {
    const Area a = visible_area(fit, c.w, c.h);
    EXPECT_FLOAT_EQ(a.width, c.area_w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(a.height, c.area_h) << c.w << "x" << c.h;
  }
  EXPECT_NEAR(visible_area(fit, 1280, 720).width, 35.56f, 0.01f);
  EXPECT_EQ(visible_area(ScalingMode{}, 640, 480), (Area{640, 480}));
  // A window minimised to nothing still gives a usable area.
  const Area degenerate = visible_area(fit, 0, 0);
  EXPECT_GT(degenerate.width, 0.0f);
  EXPECT_GT(degenerate.height, 0.0f);
}

TEST(VisibleArea, ContainHoldsAll36By20) {
  const ScalingMode contain = ScalingMode::contain(36.0f, 20.0f);
  struct Case {
    float w, h, area_w, area_h;
  };
  for (const Case& c : {Case{2560, 720, 20.0f * 2560.0f / 720.0f, 20.0f}, Case{720, 1280, 36.0f, 64.0f},
                        Case{1280, 720, 36.0f, 20.25f}, Case{1800, 1000, 36.0f, 20.0f},
                        Case{980, 720, 36.0f, 36.0f * 720.0f / 980.0f}}) {
    const Area a = visible_area(contain, c.w, c.h);
    EXPECT_FLOAT_EQ(a.width, c.area_w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(a.height, c.area_h) << c.w << "x" << c.h;
  }
}

// The window x (pixels from the left) and y (pixels from the top) of a world point.
std::pair<float, float> to_window(const ViewRect& r, float w, float h, float x, float y) {
  return {(x - r.left) / (r.right - r.left) * w, (r.top - y) / (r.top - r.bottom) * h};
}

TEST(ViewRect, TheInsetStripIsLeftOutAndTheScaleKept) {
  Camera2d camera;
  camera.scaling = ScalingMode::contain(36.0f, 20.0f);
  struct Case {
    float w, h, inset;
  };
  for (const Case& c : {Case{1280, 720, 300}, Case{640, 480, 300}, Case{1280, 720, 0}, Case{1920, 1080, 75},
                        Case{800, 1000, 600}}) {
    camera.inset_right = c.inset;
    Area area;
    const ViewRect r = view_rect(camera, 0.0f, 0.0f, c.w, c.h, &area);
    const float free_w = c.w - c.inset;
    // Square pixels: the same world length per pixel across and up.
    EXPECT_NEAR((r.right - r.left) / c.w, (r.top - r.bottom) / c.h, 1e-5f) << c.w << "x" << c.h << " " << c.inset;
    EXPECT_EQ(area, visible_area(camera.scaling, free_w, c.h));
    // The corners of the 36 x 20 view lie in the free part, and it is centred there.
    const auto [x0, y0] = to_window(r, c.w, c.h, -18.0f, 10.0f);
    const auto [x1, y1] = to_window(r, c.w, c.h, 18.0f, -10.0f);
    EXPECT_GE(x0, -0.01f);
    EXPECT_LE(x1, free_w + 0.01f);
    EXPECT_GE(y0, -0.01f);
    EXPECT_LE(y1, c.h + 0.01f);
    EXPECT_NEAR(x0 + x1, free_w, 0.01f);
    EXPECT_NEAR(y0 + y1, c.h, 0.01f);
  }
  // An inset as wide as the window leaves one pixel, not nothing.
  camera.inset_right = 5000.0f;
  const ViewRect r = view_rect(camera, 0.0f, 0.0f, 1280.0f, 720.0f);
  EXPECT_GT(r.right, r.left);
  EXPECT_GT(r.top, r.bottom);
}

// A full-window row that centres its one text child at the top, as the time counter is laid out.
TEST(Layout, CentredRowAtTheTopWithPaddedText) {
  std::vector<LayoutNode> nodes(2);
  nodes[0].style.width = Val::percent(100);
  nodes[0].style.height = Val::percent(100);
  nodes[0].style.justify_content = JustifyContent::Center;
  nodes[0].style.align_items = AlignItems::Start;
  nodes[0].children = {1};
  nodes[1].content_w = 60;
  nodes[1].content_h = 30;
  nodes[1].style.padding = Edges::all(5);
  std::vector<Rect> out;
  compute_layout(nodes, 0, Rect{0, 0, 1280, 720}, out);
  EXPECT_EQ(out[0], (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(out[1], (Rect{605, 0, 70, 40}));
}

TEST(Layout, ColumnJustificationStretchMarginsAndAbsoluteNodes) {
  // A 200 x 300 column with three 50-high children: stretched across, spaced between, the middle
  // one with margins; and one absolute child placed by its offsets, outside the flow.
  std::vector<LayoutNode> nodes(5);
  nodes[0].style.flex_direction = FlexDirection::Column;
  nodes[0].style.justify_content = JustifyContent::SpaceBetween;
  nodes[0].style.width = Val::px(200);
  nodes[0].style.height = Val::px(300);
  nodes[0].style.padding = Edges::all(10);
  nodes[0].children = {1, 2, 3, 4};
  for (size_t i : {1, 2, 3}) nodes[i].style.height = Val::px(50);
  nodes[2].style.margin = Edges{5, 5, 0, 0};
  nodes[4].style.position_type = PositionType::Absolute;
  nodes[4].style.left = Val::percent(50);
  nodes[4].style.top = Val::px(7);
  nodes[4].style.width = Val::px(20);
  nodes[4].style.height = Val::px(20);
  std::vector<Rect> out;
  compute_layout(nodes, 0, Rect{0, 0, 1000, 1000}, out);
  EXPECT_EQ(out[0], (Rect{0, 0, 200, 300}));
  EXPECT_EQ(out[1], (Rect{10, 10, 180, 50}));
  EXPECT_EQ(out[2], (Rect{15, 125, 170, 50}));
  EXPECT_EQ(out[3], (Rect{10, 240, 180, 50}));
  EXPECT_EQ(out[4], (Rect{100, 17, 20, 20}));

  // The same children centred and aligned to the end of a row.
  nodes[0].style.flex_direction = FlexDirection::Row;
  nodes[0].style.justify_content = JustifyContent::Center;
  nodes[0].style.align_items = AlignItems::End;
  for (size_t i : {1, 2, 3}) nodes[i].style.width = Val::px(40);
  compute_layout(nodes, 0, Rect{0, 0, 1000, 1000}, out);
  // 130 wide in a 180 inner row: starts at 10 + 25.
  EXPECT_EQ(out[1], (Rect{35, 240, 40, 50}));
  EXPECT_EQ(out[2], (Rect{80, 240, 40, 50}));
  EXPECT_EQ(out[3], (Rect{125, 240, 40, 50}));
}

TEST(Layout, AutoSizedContainerWrapsItsChildren) {
  std::vector<LayoutNode> nodes(3);
  nodes[0].style.position_type = PositionType::Absolute;
  nodes[0].style.padding = Edges::all(2);
  nodes[0].children = {1, 2};
  nodes[1].content_w = 30;
  nodes[1].content_h = 10;
  nodes[2].content_w = 20;
  nodes[2].content_h = 14;
  std::vector<Rect> out;
  compute_layout(nodes, 0, Rect{0, 0, 500, 500}, out);
  EXPECT_EQ(out[0], (Rect{0, 0, 54, 18}));
  EXPECT_EQ(out[1], (Rect{2, 2, 30, 14}));  // stretched across the row's height
  EXPECT_EQ(out[2], (Rect{32, 2, 20, 14}));
}

}  // namespace
