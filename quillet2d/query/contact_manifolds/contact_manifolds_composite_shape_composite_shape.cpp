// Composite against composite: walk the tree with the larger root box using the other root box, and
// for each part met walk the other tree with that part's box; each part pair met keeps or gets a
// manifold, part pairs no longer met are forgotten.
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_composite_shape.hpp"

#include <utility>

#include "quillet2d/query/contact_manifolds/composite_parts.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

namespace {

float squared_half_size(const Aabb& box) { return box.half_extents().norm_squared(); }

// The walk for either way of reaching the parts; `walked` and `other` are the two composites after the
// size test, and the manifolds keep composite 1's part first whichever was walked.
template <typename Walked, typename Other>
void update_part_pairs(const PersistentQueryDispatcher& dispatcher, const Walked& walked, const Other& other,
                       bool swapped, const Isometry& walked_in_other, const Aabb& root_query, float prediction,
                       std::vector<ContactManifold>& manifolds, CompositeCompositeWorkspace& ws) {
  const bool now = ws.timestamp;
  ManifoldListRebuild rebuild(manifolds, ws.previous);
  std::vector<uint32_t>& scratch = ws.inner_walk_stack;

  walked.visit_parts(root_query, ws.walk_memo, ws.walk_stack, [&](uint32_t i) {
    walked.with_part(i, [&](const std::optional<Isometry>& pos_i, const auto& part_i, const NormalFilter* filter_i) {
      // Part i in the other composite's frame.
      const Isometry q = pos_i ? walked_in_other * *pos_i : walked_in_other;
      const Aabb box_i = part_i.aabb(q).loosened(prediction);

      other.visit_parts(box_i, scratch, [&](uint32_t j) {
        other.with_part(j, [&](const std::optional<Isometry>& pos_j, const auto& part_j, const NormalFilter* filter_j) {
          // Part i relative to part j.
          const Isometry r = pos_j ? pos_j->inv_mul(q) : q;
          const std::pair<uint32_t, uint32_t> key = swapped ? std::pair{j, i} : std::pair{i, j};

          ContactManifold* found = nullptr;
          if (SubDetector* sub = ws.sub_detectors.find(key)) {
            found = &rebuild.keep(sub->manifold_id);
            *sub = SubDetector{rebuild.last_index(), now};
          } else {
            found = swapped ? &rebuild.add(key.first, key.second, pos_j, pos_i)
                            : &rebuild.add(key.first, key.second, pos_i, pos_j);
            ws.sub_detectors.insert(key, SubDetector{rebuild.last_index(), now});
          }

          ContactManifold& manifold = *found;
          if (swapped) {
            contact_manifolds::part_pair_manifold(dispatcher, r, part_j, part_i, filter_j, filter_i, prediction,
                                                  manifold);
          } else {
            contact_manifolds::part_pair_manifold(dispatcher, r.inverse(), part_i, part_j, filter_i, filter_j,
                                                  prediction, manifold);
          }
        });
      });
    });
  });
  rebuild.finish();
}

}  // namespace

void contact_manifolds_composite_shape_composite_shape(const PersistentQueryDispatcher& dispatcher,
                                                       const Isometry& pos12, const CompositeShape& composite1,
                                                       const CompositeShape& composite2, float prediction,
                                                       std::vector<ContactManifold>& manifolds,
                                                       ContactManifoldsWorkspaceSlot& workspace) {
  CompositeCompositeWorkspace& ws = ensure_workspace<CompositeCompositeWorkspace>(workspace);
  ws.timestamp = !ws.timestamp;

  const Qbvh<uint32_t>& tree1 = composite1.qbvh();
  const Qbvh<uint32_t>& tree2 = composite2.qbvh();
  const Isometry pos21 = pos12.inverse();

  // Walk the larger tree with the smaller root box; equal sizes walk composite 1.
  const bool swapped = squared_half_size(tree1.root_box) < squared_half_size(tree2.root_box);
  const CompositeShape& walked = swapped ? composite2 : composite1;
  const CompositeShape& other = swapped ? composite1 : composite2;
  // Maps the other composite's frame into the walked one's, and back.
  const Isometry other_in_walked = swapped ? pos21 : pos12;
  const Isometry walked_in_other = swapped ? pos12 : pos21;
  const Aabb root_query = (swapped ? tree1 : tree2).root_box.transform_by(other_in_walked).loosened(prediction);

  const Polyline* walked_polyline = contact_manifolds::as_polyline(walked);
  const Polyline* other_polyline = contact_manifolds::as_polyline(other);
  if (walked_polyline != nullptr && other_polyline != nullptr && contact_manifolds::dispatches_by_default(dispatcher)) {
    update_part_pairs(dispatcher, contact_manifolds::PolylineParts{*walked_polyline},
                      contact_manifolds::PolylineParts{*other_polyline}, swapped, walked_in_other, root_query,
                      prediction, manifolds, ws);
  } else {
    update_part_pairs(dispatcher, contact_manifolds::AnyParts{walked}, contact_manifolds::AnyParts{other}, swapped,
                      walked_in_other, root_query, prediction, manifolds, ws);
  }

  ws.forget_parts_not_met(manifolds.size());
}

}  // namespace quillet2d
