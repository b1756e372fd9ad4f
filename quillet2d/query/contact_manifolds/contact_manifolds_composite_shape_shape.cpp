// Composite against plain shape: walk the composite's part tree with the plain shape's loosened box,
// keep or create one manifold per part met, forget the parts no longer met.
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"

#include <utility>

#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifolds/composite_parts.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

namespace {

template <typename Parts>
void update_parts(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12, const Isometry& pos21,
                  const Parts& composite, const Shape& shape, const Aabb& box, float prediction,
                  std::vector<ContactManifold>& manifolds, CompositeShapeWorkspace& ws, bool flipped) {
  const bool now = ws.timestamp;
  std::vector<ContactManifold>& old = ws.previous;

  contact_manifolds::visit_parts_intersecting(composite.qbvh(), box, &ws.walk_stack, [&](uint32_t k) {
    composite.with_part(k, [&](const std::optional<Isometry>& part_pos, const auto& part,
                               const NormalFilter* part_filter) {
      if (SubDetector* sub = ws.sub_detectors.find(k)) {
        if (sub->manifold_id >= old.size()) platform::fatal("internal error: sub-detector index out of bounds");
        // The old list is dropped below, so the whole manifold moves over: what carry_over would
        // give, without copying the solver contacts.
        manifolds.push_back(std::move(old[sub->manifold_id]));
        *sub = SubDetector{manifolds.size() - 1, now};
      } else {
        if (flipped) {
          manifolds.emplace_back(0, k, std::nullopt, part_pos);
        } else {
          manifolds.emplace_back(k, 0, part_pos, std::nullopt);
        }
        ws.sub_detectors.insert(k, SubDetector{manifolds.size() - 1, now});
      }

      ContactManifold& manifold = manifolds.back();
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
}

}  // namespace

void contact_manifolds_composite_shape_shape(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12,
                                             const CompositeShape& composite, const Shape& shape, float prediction,
                                             std::vector<ContactManifold>& manifolds,
                                             ContactManifoldsWorkspaceSlot& workspace, bool flipped) {
  CompositeShapeWorkspace& ws = ensure_workspace<CompositeShapeWorkspace>(workspace);
  ws.timestamp = !ws.timestamp;
  const bool now = ws.timestamp;
  const Isometry pos21 = pos12.inverse();

  const Aabb box = shape.aabb(pos12).loosened(prediction);

  std::vector<ContactManifold>& old = ws.previous;
  old.swap(manifolds);
  manifolds.clear();

  // The plain shape stays behind the dispatcher either way; only the parts are reached directly.
  if (const Polyline* polyline = contact_manifolds::as_polyline(composite)) {
    update_parts(dispatcher, pos12, pos21, contact_manifolds::PolylineParts{*polyline}, shape, box, prediction,
                 manifolds, ws, flipped);
  } else {
    update_parts(dispatcher, pos12, pos21, contact_manifolds::AnyParts{composite}, shape, box, prediction, manifolds,
                 ws, flipped);
  }

  old.clear();
  ws.sub_detectors.retain([now](uint32_t, const SubDetector& sub) { return sub.timestamp == now; });
}

}  // namespace quillet2d
