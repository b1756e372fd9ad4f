// Distances of two shapes (0 when they overlap), one algorithm per pair of kinds; the dispatcher
// chooses among them. pos12 is shape 2's pose in shape 1's frame.
#pragma once

#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Separating axes of both cuboids, then the deepest corner projected on the other cuboid.
float distance_cuboid_cuboid(const Isometry& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2);

// The half-space (unit outward normal through its origin) first.
float distance_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal, const SupportMap& shape);

// GJK with an unbounded distance.
float distance_support_map_support_map(const Isometry& pos12, const SupportMap& shape1, const SupportMap& shape2);

}  // namespace quillet2d
