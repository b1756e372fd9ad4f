// Cell keys are floors of quotients; the conversion to i32 is written out so that huge, infinite or
// NaN quotients give a defined cell instead of undefined behaviour.
#include "tavorn2d/geometry/broad_phase_multi_sap/grid.hpp"

#include <cmath>

namespace tavorn2d::geometry::broad_phase_multi_sap {

Cell point_key(quillet2d::Point2 p, float width) {
  return {quillet2d::saturating_cast<int32_t>(std::floor(p.x / width)),
          quillet2d::saturating_cast<int32_t>(std::floor(p.y / width))};
}

quillet2d::Aabb cell_box(Cell cell, float width) {
  const float x = static_cast<float>(cell.x) * width;
  const float y = static_cast<float>(cell.y) * width;
  return {{x, y}, {x + width, y + width}};
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
