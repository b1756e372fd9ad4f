// Steps shared by the generators that clip polygonal features: the cheap update that slides the
// stored points along while the contact frame is stable, and the hand-over of solver impulses from
// the previous points to the new ones with the same feature ids; and the part-tree walk of the
// generators that keep one manifold per part.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/query/contact_manifold.hpp"

namespace quillet2d::contact_manifolds {

// Normals this close to opposite (cos 1 degree) allow the cheap update.
inline constexpr float CHEAP_UPDATE_MIN_ALIGNMENT = -0.9998477f;
// Largest squared tangential drift of a point in the cheap update.
inline constexpr float CHEAP_UPDATE_MAX_DRIFT_SQ = 1e-6f;
// With a normal filter present, points deeper than this many times the separation are dropped.
inline constexpr float FILTERED_DEPTH_FACTOR = 5.0f;
// Points closer than this, relative to their coordinates (at least 1), lie at one place.
inline constexpr float SAME_PLACE_TOLERANCE = 0x1p-20f;

// Moves every stored point to pos12 when the normals still face each other and no point changed
// side or slid sideways too far. True when the manifold is done for this update. On false, the
// points checked before the failing one keep their new values; the caller recomputes the list.
bool try_cheap_update(const Isometry& pos12, ContactManifold& manifold);

// Each point takes the contact data of the old point with both the same ids (the last such one).
void carry_contact_data(ContactPoints& points, const ContactPoints& old);

// Drops the points that lie deeper than FILTERED_DEPTH_FACTOR times a negative (or NaN) separation.
void drop_deep_points(ContactPoints& points, float separation);

// Two contact points of features this long closer than FEATURE_PLACE_FRACTION of the longer feature
// on both shapes are one place: clipping the end of one feature against another divides by the
// overlap's length along the normal's tangent, so the rounding of a clipped point grows with the
// feature, well past a few roundings of its coordinates.
inline constexpr float FEATURE_PLACE_FRACTION = 0x1p-13f;

// Whether two points lie at one place on both shapes, within `tolerance`.
bool same_place(const TrackedContact& a, const TrackedContact& b, float tolerance);

// Drops the second of two points that lie at one place for features of that length.
void drop_repeated_point(ContactPoints& points, float feature_length);

// Stores the normals computed with the shapes in working order into the manifold's own order.
inline void set_normals(ContactManifold& manifold, Vector2 n1, Vector2 n2, bool flipped) {
  manifold.local_n1 = flipped ? n2 : n1;
  manifold.local_n2 = flipped ? n1 : n2;
}

// Stands for "nothing to do per node" in visit_parts_intersecting.
struct NoNodeHook {
  void operator()(const Aabb4&) const {}
};

// Depth-first walk of a part tree calling `leaf(part)` for every part whose box meets `box`: within a
// leaf node lanes 0 to 3 in order, inner children pushed in lane order so the last lane is walked
// first. `stack` may lend a reusable node stack; `on_node` sees the lane boxes of every node tested.
// The walk Qbvh::traverse_depth_first makes with a box-test visitor, written out: it runs a few
// times per part pair and step, and the visitor's per-node lane list and answer cost more than the
// box test itself.
template <typename Leaf, typename NodeHook = NoNodeHook>
void visit_parts_intersecting(const Qbvh<uint32_t>& tree, const Aabb& box, std::vector<uint32_t>* stack, Leaf&& leaf,
                              NodeHook&& on_node = NodeHook{}) {
  if (tree.nodes.empty()) return;
  // A shape's tree never changes, so its sizes are read once: the visitor's stores would otherwise
  // make the compiler read them again for every lane.
  const std::size_t node_count = tree.nodes.size();
  const std::size_t leaf_count = tree.leaf_slots.size();
  const Aabb4 query = Aabb4::splat(box);
  std::vector<uint32_t> own;
  std::vector<uint32_t>& todo = stack != nullptr ? *stack : own;
  todo.clear();
  todo.push_back(0);

  while (!todo.empty()) {
    const uint32_t n = todo.back();
    todo.pop_back();
    if (n >= node_count) qbvh_detail::index_out_of_range("Qbvh::traverse_depth_first: node index");
    const QuadNode& node = tree.nodes[n];
    on_node(node.lane_boxes);
    // Lanes in increasing order: the lowest set bit first.
    uint32_t hits = node.lane_boxes.intersecting_lanes(query);
    if (node.is_leaf()) {
      for (; hits != 0; hits &= hits - 1) {
        const uint32_t c = node.children[std::countr_zero(hits)];
        if (c < leaf_count) leaf(tree.leaf_slots[c].data);
      }
    } else {
      for (; hits != 0; hits &= hits - 1) {
        const uint32_t c = node.children[std::countr_zero(hits)];
        if (c < node_count) todo.push_back(c);
      }
    }
  }
}

// visit_parts_intersecting for the tree of a single part: the root's first lane over a leaf node
// whose first lane holds the part, every other lane empty. The walk's two box tests on those lanes
// (the same comparisons, so the same answers), without its stack: the part tree of a rocket leg is
// walked once per platform segment near it.
template <typename Leaf>
void visit_single_part(const Qbvh<uint32_t>& tree, const Aabb& box, Leaf&& leaf) {
  const auto meets = [&](const Aabb4& lanes) {
    return lanes.mins_x[0] <= box.maxs.x && box.mins.x <= lanes.maxs_x[0] && lanes.mins_y[0] <= box.maxs.y &&
           box.mins.y <= lanes.maxs_y[0];
  };
#ifndef NDEBUG
  std::vector<uint32_t> walked;
  visit_parts_intersecting(tree, box, nullptr, [&](uint32_t part) { walked.push_back(part); });
  std::vector<uint32_t> tested;
#endif
  if (tree.nodes.size() < 2) platform::fatal("internal error: a single-part tree without its leaf node");
  const QuadNode& leaf_node = tree.nodes[1];
  const uint32_t c = leaf_node.children[0];
  if (meets(tree.nodes[0].lane_boxes) && meets(leaf_node.lane_boxes) && c < tree.leaf_slots.size()) {
#ifndef NDEBUG
    tested.push_back(tree.leaf_slots[c].data);
#endif
    leaf(tree.leaf_slots[c].data);
  }
#ifndef NDEBUG
  if (tested != walked) platform::fatal("internal error: the single-part walk differs from the walk");
#endif
}

// A box walk of a part tree that never changes, remembered from one update to the next: the parts
// it met, in order, and for each side of its query box the range that side may move in while every
// box test of the walk still answers the same. A query within all four ranges meets the same parts
// in the same order, so only the list is handed out again. A rocket's part drifts a little per step
// past platform segments many times its size: nearly every walk repeats the one before.
class PartWalkMemo {
 public:
  // visit_parts_intersecting(tree, box, &stack, leaf) for the tree that `tree_serial` (never 0)
  // names. `leaf` must not walk with this memo.
  template <typename Leaf>
  void visit(uint64_t tree_serial, const Qbvh<uint32_t>& tree, const Aabb& box, std::vector<uint32_t>& stack,
             Leaf&& leaf) {
    if (!(tree_serial == tree_ && holds(box))) record(tree_serial, tree, box, stack);
#ifndef NDEBUG
    std::vector<uint32_t> walked;
    visit_parts_intersecting(tree, box, &stack, [&](uint32_t part) { walked.push_back(part); });
    if (walked != parts_) platform::fatal("internal error: a remembered part walk differs from the walk");
#endif
    for (const uint32_t part : parts_) leaf(part);
  }

 private:
  // Side k is mins.x, mins.y, maxs.x, maxs.y. A box test compares a lower side as `side <= bound`
  // and an upper side as `bound <= side`, so a lower side keeps its answers within (lo, hi] and an
  // upper side within [lo, hi). A NaN side answers every test with false and leaves the ranges.
  bool holds(const Aabb& box) const {
    return lo_[0] < box.mins.x && box.mins.x <= hi_[0] && lo_[1] < box.mins.y && box.mins.y <= hi_[1] &&
           lo_[2] <= box.maxs.x && box.maxs.x < hi_[2] && lo_[3] <= box.maxs.y && box.maxs.y < hi_[3];
  }
  // Walks as visit_parts_intersecting does, keeping the parts met and the ranges.
  void record(uint64_t tree_serial, const Qbvh<uint32_t>& tree, const Aabb& box, std::vector<uint32_t>& stack);

  // 0: nothing remembered yet.
  uint64_t tree_ = 0;
  std::array<float, 4> lo_{};
  std::array<float, 4> hi_{};
  std::vector<uint32_t> parts_;
};

}  // namespace quillet2d::contact_manifolds
