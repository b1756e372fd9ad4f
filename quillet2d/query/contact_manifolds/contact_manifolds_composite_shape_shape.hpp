// The manifolds of a composite shape (a polyline) against a plain shape: one manifold per part near
// the other shape, carried from update to update through the pair's workspace.
#pragma once

#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/composite_shape.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// `pos12` is the plain shape's pose in the composite's frame. `flipped` says that the composite is
// the pair's shape 2: the manifolds then put the plain shape first and the part index in subshape2.
// A negative or NaN prediction stops the program.
void contact_manifolds_composite_shape_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                             const CompositeShape& composite, const Shape& shape, float prediction,
                                             std::vector<ContactManifold>& manifolds,
                                             ContactManifoldsWorkspaceSlot& workspace, bool flipped);

}  // namespace quillet2d
