// The persistent manifold of a half-space and a shape with polygonal features: the feature facing the
// plane, vertex by vertex.
#pragma once

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// `pos12` is the feature shape's pose in the half-space's frame; `halfspace_normal` the half-space's
// outward unit normal (the inside is dot(normal, p) <= 0). `flipped` says that the half-space is the
// manifold's shape 2.
void contact_manifold_halfspace_pfm(const Isometry& pos12, Vector2 halfspace_normal, PolygonalFeatureMapView pfm,
                                    float prediction, ContactManifold& manifold, bool flipped);

}  // namespace quillet2d
