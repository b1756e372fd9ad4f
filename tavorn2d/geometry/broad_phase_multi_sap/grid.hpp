// The square cell grid of one layer: which cell a point falls in and the box of a cell.
#pragma once

#include <compare>
#include <cstdint>

#include "quillet2d/bounding_volume/aabb.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

struct Cell {
  int32_t x = 0;
  int32_t y = 0;

  constexpr bool operator==(const Cell&) const = default;
  constexpr auto operator<=>(const Cell&) const = default;
};

struct CellHash {
  constexpr uint64_t operator()(Cell c) const {
    return static_cast<uint64_t>(static_cast<uint32_t>(c.x)) | (static_cast<uint64_t>(static_cast<uint32_t>(c.y)) << 32);
  }
};

// floor(q) saturated into i32 with NaN giving 0. Inside the i32 range the floor is taken from the
// truncation (the same integer, without a call into the maths library on baseline x86-64).
inline int32_t floor_key(float q) {
  if (q >= -2147483648.0f && q < 2147483648.0f) {
    const auto t = static_cast<int32_t>(q);
    return static_cast<float>(t) > q ? t - 1 : t;
  }
  return quillet2d::saturating_cast<int32_t>(q);
}

// (floor(x / w), floor(y / w)), each saturated into i32 with NaN giving 0. Always inlined: a moved
// box takes several keys per update, and gcc otherwise keeps a call for each.
[[gnu::always_inline]] inline Cell point_key(quillet2d::Point2 p, float width) {
  return {floor_key(p.x / width), floor_key(p.y / width)};
}

// The cells a box covers, both ends inclusive.
struct CellRange {
  Cell start;
  Cell end;
};

inline CellRange cell_range(const quillet2d::Aabb& box, float width) {
  return {point_key(box.mins, width), point_key(box.maxs, width)};
}

// The range of the union of two boxes, found from their own ranges: a key never decreases as its
// coordinate grows, so the key of the smaller coordinate is the smaller key.
inline CellRange merged(const CellRange& a, const CellRange& b) {
  return {{a.start.x < b.start.x ? a.start.x : b.start.x, a.start.y < b.start.y ? a.start.y : b.start.y},
          {a.end.x > b.end.x ? a.end.x : b.end.x, a.end.y > b.end.y ? a.end.y : b.end.y}};
}

// A range of cells that may reach one past the i32 keys: [x0, x1] x [y0, y1].
struct CellSpan {
  int64_t x0 = 0;
  int64_t x1 = 0;
  int64_t y0 = 0;
  int64_t y1 = 0;
};

// How many cells the range holds.
inline uint64_t cell_count(const CellRange& range) {
  const auto span = [](int32_t a, int32_t b) { return b < a ? uint64_t{0} : static_cast<uint64_t>(int64_t{b} - a) + 1; };
  return span(range.start.x, range.end.x) * span(range.start.y, range.end.y);
}

// The square [c w, c w + w] on both axes.
inline quillet2d::Aabb cell_box(Cell cell, float width) {
  const float x = static_cast<float>(cell.x) * width;
  const float y = static_cast<float>(cell.y) * width;
  return {{x, y}, {x + width, y + width}};
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
