// Height field against shape: the segments under the shape's loosened box, one manifold each.
#include "quillet2d/query/contact_manifolds/contact_manifolds_heightfield_shape.hpp"

#include "platform/fatal.hpp"

namespace quillet2d {

// Gives each height field segment near the shape its own manifold and lets the dispatcher fill it.
// The workspace remembers by segment index where each manifold stood in the last output, so
// contacts continue while the segment stays in reach. The second function only finds the height
// field in the pair and turns the pose round when it comes second.
void contact_manifolds_heightfield_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                         const HeightField& heightfield, const Shape& shape, float prediction,
                                         std::vector<ContactManifold>& manifolds,
                                         ContactManifoldsWorkspaceSlot& workspace, bool flipped) {
  HeightFieldShapeWorkspace& ws = ensure_workspace<HeightFieldShapeWorkspace>(workspace);
  ws.timestamp = !ws.timestamp;
  const bool now = ws.timestamp;
  const Aabb box = shape.aabb(pos12).loosened(prediction);
  const Isometry pos21 = pos12.inverse();

  // The last output becomes the lookup source, because the stored manifold ids index it; the
  // emptied vector then takes this run's manifolds.
  std::vector<ContactManifold>& old = ws.previous;
  old.swap(manifolds);
  manifolds.clear();

  heightfield.map_elements_in_local_aabb(box, [&](uint32_t i, const Segment& segment) {
    if (SubDetector* sub = ws.sub_detectors.find(i)) {
      // An id past the end means that the manifolds no longer match the workspace, for instance
      // because the caller shortened the vector between updates.
      if (sub->manifold_id >= old.size()) platform::fatal("internal error: sub-detector index out of bounds");
      // Places can change between runs: a segment whose manifold was at index 2 and which is
      // visited first now moves to index 0, so its entry is rewritten.
      manifolds.push_back(ContactManifold::carry_over(old[sub->manifold_id]));
      *sub = SubDetector{manifolds.size() - 1, now};
    } else {
      if (flipped) {
        manifolds.emplace_back(0, i, std::nullopt, std::nullopt);
      } else {
        manifolds.emplace_back(i, 0, std::nullopt, std::nullopt);
      }
      ws.sub_detectors.insert(i, SubDetector{manifolds.size() - 1, now});
    }
    ContactManifold& manifold = manifolds.back();
    if (flipped) {
      (void)dispatcher.contact_manifold_convex_convex(pos21, shape, segment, nullptr, nullptr, prediction, manifold);
    } else {
      (void)dispatcher.contact_manifold_convex_convex(pos12, segment, shape, nullptr, nullptr, prediction, manifold);
    }
  });

  old.clear();
  // Entries without this run's mark belong to segments out of reach, and their ids would point
  // into the wrong output next time.
  ws.sub_detectors.retain([now](uint32_t, const SubDetector& sub) { return sub.timestamp == now; });
}

void contact_manifolds_heightfield_shape_either_side(const PersistentQueryDispatcher& dispatcher,
                                                     const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                     float prediction, std::vector<ContactManifold>& manifolds,
                                                     ContactManifoldsWorkspaceSlot& workspace) {
  if (const HeightField* hf = shape1.as_heightfield()) {
    contact_manifolds_heightfield_shape(dispatcher, pos12, *hf, shape2, prediction, manifolds, workspace, false);
  } else if (const HeightField* hf2 = shape2.as_heightfield()) {
    // pos12 places the height field in the shape's frame here, so the inverse is passed.
    contact_manifolds_heightfield_shape(dispatcher, pos12.inverse(), *hf2, shape1, prediction, manifolds, workspace,
                                        true);
  }
}

}  // namespace quillet2d
