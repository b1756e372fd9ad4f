// Height field against a composite shape: one manifold per (height-field segment, part) pair whose
// loosened boxes meet, kept from update to update in the pair's workspace.
#pragma once

#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/composite_shape.hpp"
#include "quillet2d/shape/heightfield.hpp"

namespace quillet2d {

// pos12: the composite's pose in the height field's frame, pos21 its inverse; `flipped` says the
// height field is the pair's shape 2. A negative or NaN prediction stops the program with "The
// loosening margin must be positive.".
void contact_manifolds_heightfield_composite_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                                   const Isometry& pos21, const HeightField& heightfield,
                                                   const CompositeShape& composite, float prediction,
                                                   std::vector<ContactManifold>& manifolds,
                                                   ContactManifoldsWorkspaceSlot& workspace, bool flipped);

}  // namespace quillet2d
