// The support point of a finite point set: the point farthest along a direction.
#pragma once

#include <span>

#include "platform/fatal.hpp"
#include "quillet2d/math.hpp"

namespace quillet2d {

// The point with the largest dot product with `dir`; the lowest index wins a tie. Stops the program on
// an empty set.
// Inline: it is the inner loop of every GJK step on a polygon.
inline Point2 point_cloud_support_point(std::span<const Point2> points, Vector2 dir) {
  if (points.empty()) platform::fatal("index out of bounds: the len is 0 but the index is 0");
  Point2 best = points[0];
  float best_dot = best.dot(dir);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const float d = points[i].dot(dir);
    if (d > best_dot) {
      best_dot = d;
      best = points[i];
    }
  }
  return best;
}

}  // namespace quillet2d
