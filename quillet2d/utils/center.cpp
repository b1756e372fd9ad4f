// Centre of a point set.
#include "quillet2d/utils/center.hpp"

#include "platform/fatal.hpp"

namespace quillet2d::utils {

Point2 center(std::span<const Point2> points) {
  if (points.empty()) platform::fatal("Cannot compute the center of less than 1 point.");
  // The weight is rounded once from the exact quotient; every point is then scaled by the same float.
  const float w = static_cast<float>(1.0 / static_cast<double>(points.size()));
  Point2 c = Point2::zeros();
  for (const Point2& p : points) c += p * w;
  return c;
}

}  // namespace quillet2d::utils
