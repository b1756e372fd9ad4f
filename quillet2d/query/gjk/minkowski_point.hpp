// A point of the Minkowski difference (first shape minus second shape), remembering the two support
// points that made it so GJK and EPA can turn a point of the difference back into witness points.
#pragma once

#include "quillet2d/math.hpp"

namespace quillet2d {

struct MinkowskiPoint {
  Point2 point;     // support1 - support2
  Point2 support1;  // on the first shape, in its frame
  Point2 support2;  // on the second shape, in the first shape's frame

  static constexpr MinkowskiPoint new_point(Point2 support1, Point2 support2) {
    return {support1 - support2, support1, support2};
  }

  constexpr bool operator==(const MinkowskiPoint&) const = default;
};

}  // namespace quillet2d
