// Height field against a plain shape: one manifold per height-field segment near the shape, kept
// from update to update in the pair's workspace.
#pragma once

#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/heightfield.hpp"

namespace quillet2d {

// pos12: the shape's pose in the height field's frame; `flipped` says the height field is the
// pair's shape 2. A negative or NaN prediction stops the program with "The loosening margin must be
// positive.".
void contact_manifolds_heightfield_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                         const HeightField& heightfield, const Shape& shape, float prediction,
                                         std::vector<ContactManifold>& manifolds,
                                         ContactManifoldsWorkspaceSlot& workspace, bool flipped);

// Finds which shape of the pair is the height field (shape 1 first); nothing when neither is.
void contact_manifolds_heightfield_shape_either_side(const PersistentQueryDispatcher& dispatcher,
                                                     const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                     float prediction, std::vector<ContactManifold>& manifolds,
                                                     ContactManifoldsWorkspaceSlot& workspace);

}  // namespace quillet2d
