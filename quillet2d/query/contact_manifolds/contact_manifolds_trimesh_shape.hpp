// Triangle mesh against a shape: one manifold per triangle near the shape. The triangles are looked
// up again only when the shape's loosened box leaves the enlarged box of the last search.
#pragma once

#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/trimesh.hpp"

namespace quillet2d {

// Finds the mesh (shape 1 first); nothing when neither shape is one. A negative or NaN prediction
// stops the program with "The loosening margin must be positive.".
void contact_manifolds_trimesh_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                     const Shape& shape1, const Shape& shape2, float prediction,
                                     std::vector<ContactManifold>& manifolds, ContactManifoldsWorkspaceSlot& workspace);

}  // namespace quillet2d
