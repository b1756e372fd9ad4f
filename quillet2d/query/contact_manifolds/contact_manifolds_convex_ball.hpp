// The persistent manifold of a ball against any shape that answers point projections: one point
// between the ball's centre and its projection on the other shape.
#pragma once

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/normal_filter.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Finds which shape is the ball (shape 1 first) and runs the point-query generator; does nothing when
// neither is a ball.
void contact_manifold_convex_ball(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                  const NormalFilter* filter1, const NormalFilter* filter2, float prediction,
                                  ContactManifold& manifold);

// `pos` is the ball's pose in `shape`'s frame. `flipped` says that the ball is the manifold's shape 1;
// the points, ids and normals are then stored with the ball first.
void contact_manifold_point_query_ball(const Isometry& pos, const Shape& shape, float radius,
                                       const NormalFilter* shape_filter, const NormalFilter* ball_filter,
                                       float prediction, ContactManifold& manifold, bool flipped);

}  // namespace quillet2d
