// What the renderer draws, as components in the world. The renderer reads them each frame as plain
// data together with the entity's GlobalTransform and InheritedVisibility; nothing here points at GPU
// objects. World entities are drawn back to front by their world z; UI nodes are drawn over the world
// in tree order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/assets.hpp"
#include "platform/gfx/color.hpp"
#include "platform/gfx/font.hpp"
#include "platform/gfx/image.hpp"
#include "platform/gfx/layout.hpp"
#include "platform/gfx/mesh.hpp"

namespace platform::gfx {

// How a camera's visible area follows the window. WindowPixels: one unit per window pixel. Fit: the
// largest area with the window's aspect ratio that fits within max_width x max_height. Contain: the
// smallest area with the window's aspect ratio that holds all of max_width x max_height.
struct ScalingMode {
  enum class Kind : uint8_t { WindowPixels, Fit, Contain };
  Kind kind = Kind::WindowPixels;
  float max_width = 0.0f;
  float max_height = 0.0f;

  static ScalingMode fit(float max_width, float max_height) { return {Kind::Fit, max_width, max_height}; }
  static ScalingMode contain(float width, float height) { return {Kind::Contain, width, height}; }
};

struct Area {
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Area&) const = default;
};

// The visible area for a window of w x h pixels (both at least 1).
Area visible_area(const ScalingMode& mode, float w, float h);

// An orthographic two-dimensional camera centred on its transform's translation, seeing depths
// from near to far. The renderer uses the first one it finds.
struct Camera2d {
  ScalingMode scaling;
  float near = -1000.0f;
  float far = 1000.0f;
  // Window pixels along the right edge that something else covers (a side panel): the visible area
  // is fitted into, and centred in, the rest of the window. The world is still drawn under the
  // covered strip, at the same scale.
  float inset_right = 0.0f;
  // Written by the renderer's extraction each frame.
  Area area;
};

// The world rectangle a camera at (cx, cy) shows over the whole window of w x h pixels.
struct ViewRect {
  float left = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float top = 0.0f;
};

// The camera's visible area for a window of w x h pixels (its inset taken off), and the rectangle
// of the world that the whole window shows.
ViewRect view_rect(const Camera2d& camera, float cx, float cy, float w, float h, Area* area = nullptr);

// A colour with an optional texture, for meshes.
struct ColorMaterial {
  Color color = Color::white();
  Handle<Image> texture;
};

// A mesh drawn with a colour material at the entity's transform.
struct MeshInstance {
  Handle<Mesh> mesh;
  Handle<ColorMaterial> material;
};

// An image drawn centred at its own pixel size (or the custom size) times the transform's scale,
// tinted by the colour.
struct Sprite {
  Handle<Image> image;
  Color color = Color::white();
  std::optional<Area> custom_size;
};

struct TextStyle {
  Handle<Font> font;
  float font_size = 12.0f;
  Color color = Color::white();
};

struct TextSection {
  std::string value;
  TextStyle style;
};

// World text, centred at the transform, one unit per font pixel times the transform's scale.
struct Text2d {
  std::vector<TextSection> sections;
};

// A UI box laid out by the flexible-box layout, with a background colour; children (by the
// world's parent links) are laid out inside it. A root node is laid out in the whole window.
struct UiNode {
  Style style;
  Color background = Color::none();
  // Written by the layout each frame, in window pixels.
  Rect rect;
};

// Text inside a UiNode entity; its measured size is the node's content size.
struct UiText {
  std::vector<TextSection> sections;
};

}  // namespace platform::gfx
