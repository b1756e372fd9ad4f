// Triangle mesh against shape: the triangles under an enlarged box, their manifolds paired with the
// previous search's by walking both ascending index lists.
#include "quillet2d/query/contact_manifolds/contact_manifolds_trimesh_shape.hpp"

#include <cmath>
#include <utility>

#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

namespace {

// The margin is a tenth of the extent, capped at 0.1: an extent of 0.5 gives 0.05, an extent of 3
// gives 0.1. A NaN result also becomes 0.1.
float enlargement(float extent) {
  const float m = min_num(0.1f, extent / 10.0f);
  return std::isnan(m) ? 0.1f : m;
}

// `pos` places `other` in the mesh's frame, whichever shape came first; `flipped` says that the
// mesh is shape 2. Even without a new search, each listed triangle's manifold is recomputed.
void trimesh_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos, const TriMesh& mesh,
                   const Shape& other, float prediction, std::vector<ContactManifold>& manifolds,
                   ContactManifoldsWorkspaceSlot& workspace, bool flipped) {
  TriMeshShapeWorkspace& ws = ensure_workspace<TriMeshShapeWorkspace>(workspace);
  const Aabb b = other.aabb(pos).loosened(prediction);
  // A NaN bound fails these comparisons and so forces a new search.
  const bool unchanged = ws.local_aabb2.mins.x <= b.mins.x && ws.local_aabb2.mins.y <= b.mins.y &&
                         ws.local_aabb2.maxs.x >= b.maxs.x && ws.local_aabb2.maxs.y >= b.maxs.y;
  std::vector<ContactManifold> old;
  if (!unchanged) {
    const Vector2 extent = b.maxs - b.mins;
    const Vector2 margin{enlargement(extent.x), enlargement(extent.y)};
    const Aabb e{b.mins - margin, b.maxs + margin};
    // The swap comes before the clear, so the last list survives as the old one.
    std::swap(ws.interferences, ws.old_interferences);
    // `old` is still empty here, so this also empties `manifolds` for the rebuild from position 0.
    old.swap(manifolds);
    ws.interferences.clear();
    contact_manifolds::visit_parts_intersecting(mesh.qbvh(), e, nullptr,
                                                [&](uint32_t f) { ws.interferences.push_back(f); });
    // Keeping the enlarged box, not `b`, gives the slack: a box 2 wide may shift by up to about
    // 0.1 before the next search.
    ws.local_aabb2 = e;
  }

  const Isometry pos_inv = pos.inverse();
  std::size_t position = 0;
  std::size_t o = 0;
  for (const uint32_t f : ws.interferences) {
    if (f >= mesh.num_triangles()) continue;
    if (unchanged) {
      // The triangle index goes on the mesh's side and 0 on the other: triangle 7 gives (7, 0), or
      // (0, 7) when flipped.
      if (position >= manifolds.size()) manifolds.emplace_back(flipped ? 0 : f, flipped ? f : 0, std::nullopt, std::nullopt);
    } else {
      while (o < ws.old_interferences.size() && o < old.size() && ws.old_interferences[o] < f) ++o;
      if (o < ws.old_interferences.size() && o < old.size() && ws.old_interferences[o] == f) {
        manifolds.push_back(ContactManifold::carry_over(old[o]));
        ++o;
      } else {
        manifolds.emplace_back(flipped ? 0 : f, flipped ? f : 0, std::nullopt, std::nullopt);
      }
    }
    // Taken only after the list has grown, since growth may move its elements.
    ContactManifold& manifold = manifolds[position];
    ++position;
    const Triangle triangle = mesh.triangle(f);
    if (flipped) {
      (void)dispatcher.contact_manifold_convex_convex(pos_inv, other, triangle, nullptr, nullptr, prediction, manifold);
    } else {
      (void)dispatcher.contact_manifold_convex_convex(pos, triangle, other, nullptr, nullptr, prediction, manifold);
    }
  }
}

}  // namespace

void contact_manifolds_trimesh_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                     const Shape& shape1, const Shape& shape2, float prediction,
                                     std::vector<ContactManifold>& manifolds, ContactManifoldsWorkspaceSlot& workspace) {
  if (const TriMesh* mesh = shape1.as_trimesh()) {
    trimesh_shape(dispatcher, pos12, *mesh, shape2, prediction, manifolds, workspace, false);
  } else if (const TriMesh* mesh2 = shape2.as_trimesh()) {
    // The inverse gives shape 1's pose in the mesh's frame.
    trimesh_shape(dispatcher, pos12.inverse(), *mesh2, shape1, prediction, manifolds, workspace, true);
  }
}

}  // namespace quillet2d
