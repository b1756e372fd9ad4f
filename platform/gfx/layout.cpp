// The flexible-box layout: no growing or shrinking, no wrapping; free space along the main axis is
// distributed by justify_content, and items are placed across it by align_items.
#include "platform/gfx/layout.hpp"

#include <algorithm>

namespace platform::gfx {

namespace {

// Turns a tree of styled nodes into rectangles by measuring and then placing. compute_layout
// measures the root with intrinsic, writes its rectangle and calls place_children, which measures
// each child, writes its rectangle and descends into it. A node's rectangle must therefore be
// written before its children are placed. Both steps follow child indices as given, so these must
// be in range and form no cycle.
struct Size {
  float w = 0.0f, h = 0.0f;
};

// A definite length, or `fallback` for auto (and for percentages of an unknown length).
float resolve(const Val& v, float parent, bool parent_known, float fallback) {
  switch (v.kind) {
    case Val::Kind::Px:
      return v.value;
    case Val::Kind::Percent:
      return parent_known ? parent * v.value / 100.0f : fallback;
    case Val::Kind::Auto:
      break;
  }
  return fallback;
}

// Keeps references to the caller's nodes and rectangles, which must outlive it; the rectangle list
// needs one slot per node beforehand.
class Layout {
 public:
  Layout(const std::vector<LayoutNode>& nodes, std::vector<Rect>& out) : nodes_(nodes), out_(out) {}

  // The border-box size a node takes when nothing stretches it; percentages resolve against the
  // given parent size when known.
  Size intrinsic(size_t i, float parent_w, float parent_h, bool known) {
    const LayoutNode& n = nodes_[i];
    const Style& s = n.style;
    float cw = n.content_w, ch = n.content_h;
    // -1 marks a size that is not definite: automatic, or a percentage of an unknown parent. Such
    // a size comes from the content below.
    const float own_w = resolve(s.width, parent_w, known, -1.0f);
    const float own_h = resolve(s.height, parent_h, known, -1.0f);
    const float inner_w = own_w >= 0.0f ? own_w - s.padding.left - s.padding.right : 0.0f;
    const float inner_h = own_h >= 0.0f ? own_h - s.padding.top - s.padding.bottom : 0.0f;
    float main = 0.0f, cross = 0.0f;
    for (size_t c : n.children) {
      const Style& cs = nodes_[c].style;
      if (cs.position_type == PositionType::Absolute) continue;
      // The child's percentages count only when both sizes of this node are definite. If just the
      // width is automatic, a child's percentage height falls back to its content as well.
      Size sz = intrinsic(c, inner_w, inner_h, own_w >= 0.0f && own_h >= 0.0f);
      const float ow = sz.w + cs.margin.left + cs.margin.right;
      const float oh = sz.h + cs.margin.top + cs.margin.bottom;
      // Outer sizes add up along the main axis and the largest counts across it: in a row, 50 x 20
      // and 70 x 30 give 120 x 30.
      if (s.flex_direction == FlexDirection::Row) {
        main += ow;
        cross = std::max(cross, oh);
      } else {
        main += oh;
        cross = std::max(cross, ow);
      }
    }
    if (!n.children.empty()) {
      if (s.flex_direction == FlexDirection::Row) {
        cw = std::max(cw, main);
        ch = std::max(ch, cross);
      } else {
        cw = std::max(cw, cross);
        ch = std::max(ch, main);
      }
    }
    Size out;
    // A definite size already includes the padding; a size found from the content has it added.
    out.w = own_w >= 0.0f ? own_w : cw + s.padding.left + s.padding.right;
    out.h = own_h >= 0.0f ? own_h : ch + s.padding.top + s.padding.bottom;
    return out;
  }

  // Places the children of node i, whose border box is already in out_[i].
  void place_children(size_t i) {
    const LayoutNode& n = nodes_[i];
    const Style& s = n.style;
    const Rect box = out_[i];
    const float ix = box.x + s.padding.left;
    const float iy = box.y + s.padding.top;
    // Padding wider than the box leaves no inner room rather than a negative size.
    const float iw = std::max(0.0f, box.w - s.padding.left - s.padding.right);
    const float ih = std::max(0.0f, box.h - s.padding.top - s.padding.bottom);
    const bool row = s.flex_direction == FlexDirection::Row;
    const float inner_main = row ? iw : ih;
    const float inner_cross = row ? ih : iw;

    struct Item {
      size_t index;
      float main, cross;              // border-box sizes
      float m_before, m_after;        // margins along the main axis
      float c_before, c_after;        // margins across
    };
    std::vector<Item> items;
    float used = 0.0f;
    for (size_t c : n.children) {
      const Style& cs = nodes_[c].style;
      // An absolute child is placed at once and kept out of `items`, so it takes no space and does
      // not shift its siblings.
      if (cs.position_type == PositionType::Absolute) {
        Size sz = intrinsic(c, iw, ih, true);
        out_[c] = Rect{ix + resolve(cs.left, iw, true, 0.0f) + cs.margin.left,
                       iy + resolve(cs.top, ih, true, 0.0f) + cs.margin.top, sz.w, sz.h};
        place_children(c);
        continue;
      }
      Size sz = intrinsic(c, iw, ih, true);
      Item it{c, row ? sz.w : sz.h, row ? sz.h : sz.w,
              row ? cs.margin.left : cs.margin.top, row ? cs.margin.right : cs.margin.bottom,
              row ? cs.margin.top : cs.margin.left, row ? cs.margin.bottom : cs.margin.right};
      const Val& cross_val = row ? cs.height : cs.width;
      // Stretching replaces just an automatic cross size: 100 of inner room with margins of 5 and
      // 5 gives 90.
      if (s.align_items == AlignItems::Stretch && cross_val.kind == Val::Kind::Auto) {
        it.cross = std::max(0.0f, inner_cross - it.c_before - it.c_after);
      }
      used += it.main + it.m_before + it.m_after;
      items.push_back(it);
    }
    // Negative when the items overflow the box.
    const float free_space = inner_main - used;
    float pos = 0.0f, gap = 0.0f;
    const float count = static_cast<float>(items.size());
    // With 120 free and three items, Center starts at 60 and End at 120; SpaceBetween leaves gaps
    // of 60, SpaceAround gaps of 40 with 20 at both ends. When items overflow, Center and End
    // start before the box, and the two spacing modes act like Start.
    switch (s.justify_content) {
      case JustifyContent::Start:
        break;
      case JustifyContent::Center:
        pos = free_space / 2.0f;
        break;
      case JustifyContent::End:
        pos = free_space;
        break;
      case JustifyContent::SpaceBetween:
        if (items.size() > 1 && free_space > 0.0f) gap = free_space / (count - 1.0f);
        break;
      case JustifyContent::SpaceAround:
        if (!items.empty() && free_space > 0.0f) {
          gap = free_space / count;
          pos = gap / 2.0f;
        }
        break;
    }
    for (const Item& it : items) {
      pos += it.m_before;
      float cross_pos = it.c_before;
      // What is left across the axis after the item and its margins; negative if the item is too
      // large.
      const float room = inner_cross - it.cross - it.c_before - it.c_after;
      switch (s.align_items) {
        case AlignItems::Stretch:
        case AlignItems::Start:
          break;
        case AlignItems::Center:
          cross_pos += room / 2.0f;
          break;
        case AlignItems::End:
          cross_pos += room;
          break;
      }
      out_[it.index] = row ? Rect{ix + pos, iy + cross_pos, it.main, it.cross}
                           : Rect{ix + cross_pos, iy + pos, it.cross, it.main};
      // Descends only now, because the child's children are placed inside the rectangle just
      // written.
      place_children(it.index);
      pos += it.main + it.m_after + gap;
    }
  }

 private:
  const std::vector<LayoutNode>& nodes_;
  std::vector<Rect>& out_;
};

}  // namespace

void compute_layout(const std::vector<LayoutNode>& nodes, size_t root, Rect available, std::vector<Rect>& out) {
  // Nodes that the root does not reach keep an empty rectangle, as does the whole list when the
  // root is out of range.
  out.assign(nodes.size(), Rect{});
  if (root >= nodes.size()) return;
  Layout layout(nodes, out);
  const Style& s = nodes[root].style;
  Size sz = layout.intrinsic(root, available.w, available.h, true);
  // A relative root stretches across the window like a stretched item of a column; an absolute one
  // keeps its own size.
  const bool stretch = s.width.kind == Val::Kind::Auto && s.position_type == PositionType::Relative;
  // Just the width stretches; the height stays as measured.
  const float w = stretch ? available.w - s.margin.left - s.margin.right : sz.w;
  float x = available.x + s.margin.left + (s.position_type == PositionType::Absolute ? resolve(s.left, available.w, true, 0.0f) : 0.0f);
  float y = available.y + s.margin.top + (s.position_type == PositionType::Absolute ? resolve(s.top, available.h, true, 0.0f) : 0.0f);
  out[root] = Rect{x, y, w, sz.h};
  layout.place_children(root);
}

}  // namespace platform::gfx
