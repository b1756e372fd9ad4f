// The box of a cell; cell keys themselves are computed inline in the header.
#include "tavorn2d/geometry/broad_phase_multi_sap/grid.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

quillet2d::Aabb cell_box(Cell cell, float width) {
  const float x = static_cast<float>(cell.x) * width;
  const float y = static_cast<float>(cell.y) * width;
  return {{x, y}, {x + width, y + width}};
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
