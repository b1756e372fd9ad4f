// Overlap tests for balls and half-spaces.
#include "quillet2d/query/intersection_test.hpp"

#include <typeinfo>

#include "quillet2d/shape/polyline.hpp"

namespace quillet2d {

bool intersection_test_ball_ball(Vector2 center12, float radius1, float radius2) {
  const float r = radius1 + radius2;
  return r * r >= center12.dot(center12);
}

bool intersection_test_ball_shape(const Isometry& pos12, const Shape& shape, float radius) {
  const Point2 c = pos12.translation;
  // A ball near a platform's box but away from its segments (a crystal beside a platform) is told
  // apart by the segment boxes alone, without the nearest-segment search.
  if (typeid(shape) == typeid(Polyline) && !static_cast<const Polyline&>(shape).may_come_within(c, radius)) {
    return false;
  }
  const PointProjection proj = shape.project_local_point(c, true);
  if (proj.is_inside) return true;
  return radius * radius >= (c - proj.point).norm_squared();
}

bool intersection_test_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal,
                                             const SupportMap& shape) {
  const Point2 p = shape.support_point_toward(pos12, -halfspace_normal);
  return halfspace_normal.dot(p) <= 0.0f;
}

}  // namespace quillet2d
