// How the generators that keep one manifold per part reach a composite shape's parts: through the
// shape's part callback, or straight to a polyline's segments. Polyline pairs are most of a level's
// contact work, and the direct route spares each part the callback, the virtual box and the
// dispatcher's shape-type tests without changing a single operation on the numbers; the walk of a
// polyline's segment tree may also be remembered between updates.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/composite_shape.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"

namespace quillet2d {

// DefaultQueryDispatcher::contact_manifold_convex_convex for two segments without normal filters.
void default_segment_pair_manifold(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                   float prediction, ContactManifold& manifold);

namespace contact_manifolds {

// Any composite shape: each part through map_part_at.
struct AnyParts {
  const CompositeShape& shape;

  const Qbvh<uint32_t>& qbvh() const { return shape.qbvh(); }
  // visit_parts_intersecting over the part tree, walked every time.
  template <typename Leaf>
  void visit_parts(const Aabb& box, PartWalkMemo&, std::vector<uint32_t>& stack, Leaf&& leaf) const {
    visit_parts_intersecting(shape.qbvh(), box, &stack, leaf);
  }
  template <typename Leaf>
  void visit_parts(const Aabb& box, std::vector<uint32_t>& stack, Leaf&& leaf) const {
    visit_parts_intersecting(shape.qbvh(), box, &stack, leaf);
  }
  template <typename F>
  void with_part(uint32_t part, F&& f) const {
    shape.map_part_at(part, f);
  }
};

// A polyline: part k is segment k in the polyline's own frame, with no normal filter, which is what
// its map_part_at hands over.
struct PolylineParts {
  const Polyline& polyline;

  const Qbvh<uint32_t>& qbvh() const { return polyline.qbvh(); }
  // visit_parts_intersecting over the segment tree, which `memo` may remember.
  template <typename Leaf>
  void visit_parts(const Aabb& box, PartWalkMemo& memo, std::vector<uint32_t>& stack, Leaf&& leaf) const {
    memo.visit(polyline.tree_serial(), polyline.qbvh(), box, stack, leaf);
  }
  // The same, walked every time; the tree of a single segment, a root over one leaf node, is tested
  // directly.
  template <typename Leaf>
  void visit_parts(const Aabb& box, std::vector<uint32_t>& stack, Leaf&& leaf) const {
    if (polyline.num_segments() == 1) {
      visit_single_part(polyline.qbvh(), box, leaf);
    } else {
      visit_parts_intersecting(polyline.qbvh(), box, &stack, leaf);
    }
  }
  template <typename F>
  void with_part(uint32_t part, F&& f) const {
    const Segment segment = polyline.segment(part);
    f(std::optional<Isometry>{}, segment, static_cast<const NormalFilter*>(nullptr));
  }
};

// The polyline behind a composite shape, or null.
inline const Polyline* as_polyline(const CompositeShape& shape) {
  return typeid(shape) == typeid(Polyline) ? &static_cast<const Polyline&>(shape) : nullptr;
}

// Whether the dispatcher's convex pair manifolds are the default ones, so a segment pair may take
// the direct route (the default dispatcher is final: nothing overrides its answers).
inline bool dispatches_by_default(const PersistentQueryDispatcher& dispatcher) {
  return typeid(dispatcher) == typeid(DefaultQueryDispatcher);
}

// The manifold of one part pair, as the dispatcher would make it.
template <typename S1, typename S2>
void part_pair_manifold(const PersistentQueryDispatcher& dispatcher, const Isometry& pos12, const S1& part1,
                        const S2& part2, const NormalFilter* filter1, const NormalFilter* filter2, float prediction,
                        ContactManifold& manifold) {
  if constexpr (std::is_same_v<S1, Segment> && std::is_same_v<S2, Segment>) {
    // Only the polyline route hands over segments as such, and it is taken with the default
    // dispatcher alone; polyline parts have no filter.
    (void)dispatcher;
    (void)filter1;
    (void)filter2;
    default_segment_pair_manifold(pos12, part1, part2, prediction, manifold);
  } else {
    (void)dispatcher.contact_manifold_convex_convex(pos12, part1, part2, filter1, filter2, prediction, manifold);
  }
}

}  // namespace contact_manifolds
}  // namespace quillet2d
