// Support point of a point set by a linear scan.
#include "quillet2d/utils/point_cloud_support_point.hpp"

#include "platform/fatal.hpp"

namespace quillet2d {

Point2 point_cloud_support_point(std::span<const Point2> points, Vector2 dir) {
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
