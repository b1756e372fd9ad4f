// The support point of a finite point set: the point farthest along a direction.
#pragma once

#include <span>

#include "quillet2d/math.hpp"

namespace quillet2d {

// The point with the largest dot product with `dir`; the lowest index wins a tie. Stops the program on
// an empty set.
Point2 point_cloud_support_point(std::span<const Point2> points, Vector2 dir);

}  // namespace quillet2d
