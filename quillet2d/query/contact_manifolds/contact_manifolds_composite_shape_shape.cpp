// Composite against plain shape: walk the composite's part tree with the plain shape's loosened box,
// keep or create one manifold per part met, forget the parts no longer met.
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"

#include <utility>

#include "quillet2d/query/contact_manifolds/composite_parts.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

namespace {

template <typename Parts>
void update_parts(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12, const Isometry& pos21,
                  const Parts& composite, const Shape& shape, const Aabb& box, float prediction,
                  std::vector<ContactManifold>& manifolds, CompositeShapeWorkspace& ws, bool flipped) {
  const bool now = ws.timestamp;
  ManifoldListRebuild rebuild(manifolds, ws.previous);

  composite.visit_parts(box, ws.walk_memo, ws.walk_stack, [&](uint32_t k) {
    composite.with_part(k, [&](const std::optional<Isometry>& part_pos, const auto& part,
                               const NormalFilter* part_filter) {
      ContactManifold* found = nullptr;
      if (SubDetector* sub = ws.sub_detectors.find(k)) {
        found = &rebuild.keep(sub->manifold_id);
        *sub = SubDetector{rebuild.last_index(), now};
      } else {
        found = flipped ? &rebuild.add(0, k, std::nullopt, part_pos) : &rebuild.add(k, 0, part_pos, std::nullopt);
        ws.sub_detectors.insert(k, SubDetector{rebuild.last_index(), now});
      }

      ContactManifold& manifold = *found;
      if (flipped) {
        const Isometry pos = part_pos ? pos21 * *part_pos : pos21;
        contact_manifolds::part_pair_manifold(dispatcher, pos, shape, part, nullptr, part_filter, prediction,
                                              manifold);
      } else {
        const Isometry pos = part_pos ? part_pos->inv_mul(pos12) : pos12;
        contact_manifolds::part_pair_manifold(dispatcher, pos, part, shape, part_filter, nullptr, prediction,
                                              manifold);
      }
    });
  });
  rebuild.finish();
}

}  // namespace

void contact_manifolds_composite_shape_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                             const CompositeShape& composite, const Shape& shape, float prediction,
                                             std::vector<ContactManifold>& manifolds,
                                             ContactManifoldsWorkspaceSlot& workspace, bool flipped) {
  CompositeShapeWorkspace& ws = ensure_workspace<CompositeShapeWorkspace>(workspace);
  ws.timestamp = !ws.timestamp;
  // Only the flipped walk places the plain shape from the parts' side.
  const Isometry pos21 = flipped ? pos12.inverse() : Isometry::identity();

  const Aabb box = shape.aabb(pos12).loosened(prediction);

  // The plain shape stays behind the dispatcher either way; only a polyline's segments are reached
  // directly, and only for the default dispatcher: another one sees every part through the callback.
  const Polyline* polyline = contact_manifolds::as_polyline(composite);
  if (polyline != nullptr && contact_manifolds::dispatches_by_default(dispatcher)) {
    update_parts(dispatcher, pos12, pos21, contact_manifolds::PolylineParts{*polyline}, shape, box, prediction,
                 manifolds, ws, flipped);
  } else {
    update_parts(dispatcher, pos12, pos21, contact_manifolds::AnyParts{composite}, shape, box, prediction, manifolds,
                 ws, flipped);
  }

  ws.forget_parts_not_met(manifolds.size());
}

}  // namespace quillet2d
