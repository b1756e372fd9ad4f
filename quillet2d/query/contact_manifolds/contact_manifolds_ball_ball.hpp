// The persistent manifold of two balls: at most one point, along the line between the centres.
#pragma once

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Does nothing unless both shapes are balls.
void contact_manifold_ball_ball(const Isometry& pos12, const Shape& shape1, const Shape& shape2, float prediction,
                                ContactManifold& manifold);

}  // namespace quillet2d
