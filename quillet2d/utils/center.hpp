// Centre of a point set, shared by the bounding circles of the small shapes.
#pragma once

#include <span>

#include "quillet2d/math.hpp"

namespace quillet2d::utils {

// Sum of p * w with the weight w = 1 / n rounded to single precision once, so that two points get
// 0.5 and three get 0.33333334. Stops the program on an empty set.
Point2 center(std::span<const Point2> points);

}  // namespace quillet2d::utils
