// The result of projecting a point on a shape.
#pragma once

#include "quillet2d/math.hpp"

namespace quillet2d {

struct PointProjection {
  Point2 point;
  // The query point lies inside the shape, or on it within the shape's tolerance.
  bool is_inside = false;

  constexpr PointProjection transform_by(const Isometry& pose) const {
    return {pose.transform_point(point), is_inside};
  }
};

}  // namespace quillet2d
