// The manifolds of two composite shapes (a rocket leg against a platform): one manifold per pair of
// touching parts, carried from update to update through the pair's workspace.
#pragma once

#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/composite_shape.hpp"

namespace quillet2d {

// `pos12` is composite 2's pose in composite 1's frame. A negative or NaN prediction stops the program.
void contact_manifolds_composite_shape_composite_shape(const PersistentQueryDispatcher& dispatcher,
                                                       const Isometry& pos12, const CompositeShape& composite1,
                                                       const CompositeShape& composite2, float prediction,
                                                       std::vector<ContactManifold>& manifolds,
                                                       ContactManifoldsWorkspaceSlot& workspace);

}  // namespace quillet2d
