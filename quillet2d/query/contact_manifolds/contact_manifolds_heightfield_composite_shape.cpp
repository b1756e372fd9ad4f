// Height field against composite: the segments under the composite's box, then for each the parts
// under the segment's box.
#include "quillet2d/query/contact_manifolds/contact_manifolds_heightfield_composite_shape.hpp"

#include <utility>

#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

// Walks the height field's segments near the composite, and for each segment the parts near it,
// and has the dispatcher fill one manifold per pair found. The workspace maps each (segment, part)
// pair to its manifold's place in the last output, so a pair that is met again continues its old
// manifold. The caller must therefore pass the same vector and workspace, unchanged, on the next
// update.
void contact_manifolds_heightfield_composite_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                                   const Isometry& pos21, const HeightField& heightfield,
                                                   const CompositeShape& composite, float prediction,
                                                   std::vector<ContactManifold>& manifolds,
                                                   ContactManifoldsWorkspaceSlot& workspace, bool flipped) {
  HeightFieldCompositeWorkspace& ws = ensure_workspace<HeightFieldCompositeWorkspace>(workspace);
  // One bit is enough to spot stale entries: those not met in a run are removed at its end, so
  // each one left holds the previous value until it is visited.
  ws.timestamp = !ws.timestamp;
  const bool now = ws.timestamp;
  const Aabb box = composite.qbvh().root_box.transform_by(pos12).loosened(prediction);

  std::vector<ContactManifold>& old = ws.previous;
  old.swap(manifolds);
  manifolds.clear();

  heightfield.map_elements_in_local_aabb(box, [&](uint32_t i, const Segment& segment) {
    // The part tree lives in the composite's frame, so the segment's box is taken there through
    // pos21.
    const Aabb segment_box = segment.aabb(pos21).loosened(prediction);
    contact_manifolds::visit_parts_intersecting(composite.qbvh(), segment_box, &ws.walk_stack, [&](uint32_t j) {
      composite.map_part_at(j, [&](const std::optional<Isometry>& part_pose, const Shape& part,
                                   const NormalFilter* part_filter) {
        // The key keeps the segment first even when flipped; only the manifold's own indices and
        // poses change sides.
        const std::pair<uint32_t, uint32_t> key{i, j};
        if (SubDetector* sub = ws.sub_detectors.find(key)) {
          if (sub->manifold_id >= old.size()) platform::fatal("internal error: sub-detector index out of bounds");
          manifolds.push_back(ContactManifold::carry_over(old[sub->manifold_id]));
          *sub = SubDetector{manifolds.size() - 1, now};
        } else {
          if (flipped) {
            manifolds.emplace_back(j, i, part_pose, std::nullopt);
          } else {
            manifolds.emplace_back(i, j, std::nullopt, part_pose);
          }
          ws.sub_detectors.insert(key, SubDetector{manifolds.size() - 1, now});
        }
        // Taken only after the push, which may have moved the vector's storage.
        ContactManifold& manifold = manifolds.back();
        // The part's pose in the height field's frame.
        const Isometry part_in_hf = part_pose ? pos12 * *part_pose : pos12;
        // The pose above places the part in the height field's frame. With the part as shape 1 the
        // dispatcher needs the segment's pose in the part's frame, which is the inverse.
        if (flipped) {
          (void)dispatcher.contact_manifold_convex_convex(part_in_hf.inverse(), part, segment, part_filter, nullptr,
                                                          prediction, manifold);
        } else {
          (void)dispatcher.contact_manifold_convex_convex(part_in_hf, segment, part, nullptr, part_filter, prediction,
                                                          manifold);
        }
      });
    });
  });

  old.clear();
  ws.sub_detectors.retain(
      [now](const std::pair<uint32_t, uint32_t>&, const SubDetector& sub) { return sub.timestamp == now; });
}

}  // namespace quillet2d
