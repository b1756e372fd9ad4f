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

// (floor(x / w), floor(y / w)), each saturated into i32 with NaN giving 0.
Cell point_key(quillet2d::Point2 p, float width);
// The square [c w, c w + w] on both axes.
quillet2d::Aabb cell_box(Cell cell, float width);

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
