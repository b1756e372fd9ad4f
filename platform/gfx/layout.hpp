// A flexible-box layout for UI nodes: rows and columns, justification along the main axis, alignment
// across it, fixed, percentage and automatic sizes, padding, margins and absolute positions. Pure
// data in and rectangles out, in window pixels with y down.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::gfx {

struct Val {
  enum class Kind : uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static Val px(float v) { return {Kind::Px, v}; }
  static Val percent(float v) { return {Kind::Percent, v}; }
  static Val automatic() { return {}; }
  bool operator==(const Val&) const = default;
};

struct Edges {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  static Edges all(float v) { return {v, v, v, v}; }
  bool operator==(const Edges&) const = default;
};

enum class FlexDirection : uint8_t { Row, Column };
enum class JustifyContent : uint8_t { Start, Center, End, SpaceBetween, SpaceAround };
enum class AlignItems : uint8_t { Stretch, Start, Center, End };
enum class PositionType : uint8_t { Relative, Absolute };

struct Style {
  FlexDirection flex_direction = FlexDirection::Row;
  JustifyContent justify_content = JustifyContent::Start;
  AlignItems align_items = AlignItems::Stretch;
  PositionType position_type = PositionType::Relative;
  Val width, height;
  // For absolute nodes: offsets from the parent's padding box.
  Val left, top;
  Edges padding;
  Edges margin;
  bool operator==(const Style&) const = default;
};

struct Rect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  bool operator==(const Rect&) const = default;
};

// One node of the tree to lay out: its style, its content size (text) and its children's indices.
struct LayoutNode {
  Style style;
  float content_w = 0.0f;
  float content_h = 0.0f;
  std::vector<size_t> children;
};

// Lays out the tree under `root` inside `available`; writes one rectangle per node index.
void compute_layout(const std::vector<LayoutNode>& nodes, size_t root, Rect available, std::vector<Rect>& out);

}  // namespace platform::gfx
