// The persistent manifold of two cuboids by separating axes: the face normals of both boxes are the
// only candidates, so no GJK is needed.
#pragma once

#include <utility>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Does nothing unless both shapes are cuboids.
void contact_manifold_cuboid_cuboid(const Isometry& pos12, const Shape& shape1, const Shape& shape2, float prediction,
                                    ContactManifold& manifold);

// Largest separation of cuboid 2 (half extents h2, pose pos12 in cuboid 1's frame) along the two
// face normals of cuboid 1 that face it, with that normal in cuboid 1's frame.
std::pair<float, Vector2> cuboid_face_separation_from_cuboid(Vector2 h1, Vector2 h2, const Isometry& pos12);

}  // namespace quillet2d
