// The persistent manifold of two capsules: the closest points of the core segments, plus a second
// point clipped from the segments when they lie nearly parallel side by side.
#pragma once

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Does nothing unless both shapes are capsules.
void contact_manifold_capsule_capsule(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      float prediction, ContactManifold& manifold);

}  // namespace quillet2d
