// A single point at the origin of its own frame, seen as a support map: placed at a pose it is the
// query point of the point projections, so they can run the two-shape GJK and EPA unchanged.
#pragma once

#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

class ConstantOrigin final : public SupportMap {
 public:
  Point2 local_support_point(Vector2) const override { return Point2::zeros(); }
};

}  // namespace quillet2d
