// The small overlap tests the dispatcher's intersection query uses for balls and half-spaces.
#pragma once

#include "quillet2d/math.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Centres at distance |t| overlap or touch when (r1 + r2)^2 >= t.t.
bool intersection_test_ball_ball(Vector2 center12, float radius1, float radius2);

// A ball of the given radius, centred at pos12's translation in the shape's frame, against the shape.
bool intersection_test_ball_shape(const Isometry& pos12, const Shape& shape, float radius);

// A half-space (unit outward normal through its frame's origin) against a support map at pos12.
bool intersection_test_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal, const SupportMap& shape);

}  // namespace quillet2d
