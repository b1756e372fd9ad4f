// The persistent manifold of a cuboid and a triangle by separating axes (the box's face normals and
// the triangle's edge normals).
#pragma once

#include <utility>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/normal_filter.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/shape.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

// One shape must be a cuboid and the other a triangle, in either order; otherwise nothing happens.
void contact_manifold_cuboid_triangle(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      const NormalFilter* filter1, const NormalFilter* filter2, float prediction,
                                      ContactManifold& manifold);

// `pos` is the triangle's pose in the cuboid's frame and `inv` its inverse; `flipped` says that the
// cuboid is the manifold's shape 2.
void contact_manifold_cuboid_triangle_shapes(const Isometry& pos, const Isometry& inv, const Cuboid& cuboid,
                                             const Triangle& triangle, const NormalFilter* cuboid_filter,
                                             const NormalFilter* triangle_filter, float prediction,
                                             ContactManifold& manifold, bool flipped);

// Largest separation of the triangle (pose `pos` in the cuboid's frame) along the cuboid's four face
// normals, with that normal; (-MAXF, (0, 0)) when no candidate beats that.
std::pair<float, Vector2> cuboid_face_separation_from_triangle(Vector2 half_extents, const Triangle& triangle,
                                                               const Isometry& pos);

}  // namespace quillet2d
