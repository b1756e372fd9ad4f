// Bounding circle of a point set.
#include <cmath>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/utils/center.hpp"

namespace quillet2d {

// The scan compares squared distances, which order the same as distances, so a single square root
// at the end gives the radius.
BoundingSphere BoundingSphere::from_points(std::span<const Point2> points) {
  const Point2 c = utils::center(points);
  float r2 = 0.0f;
  for (const Point2& p : points) {
    const float d2 = (c - p).norm_squared();
    if (d2 > r2) r2 = d2;
  }
  return {c, std::sqrt(r2)};
}

}  // namespace quillet2d
