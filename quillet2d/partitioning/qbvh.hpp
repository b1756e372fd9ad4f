// The quaternary bounding-volume tree: every node keeps the boxes of its four children in one
// four-lane box, so a ray, point or box is tested against four children at once. It backs the
// scene queries (leaf data: collider handles) and the segment tree of a polyline (leaf data:
// segment numbers). The tree is generic over its leaf data; `QbvhLeafTraits` tells it a datum's
// leaf index, the position of the datum's slot in `leaf_slots`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/partitioning/aabb4.hpp"
#include "quillet2d/partitioning/visitor.hpp"
#include "quillet2d/utils/binary_heap.hpp"
#include "quillet2d/utils/small_vector.hpp"

namespace quillet2d {

// Each leaf data type says how to find its slot (`leaf_index`) and what an unused slot holds
// (`fresh`, every bit set).
template <typename T>
struct QbvhLeafTraits;

template <>
struct QbvhLeafTraits<uint32_t> {
  static constexpr uint32_t leaf_index(uint32_t datum) { return datum; }
  static constexpr uint32_t fresh() { return NO_INDEX; }
};

// Where a child sits in its parent.
struct LanePlace {
  uint32_t index = NO_INDEX;
  uint8_t lane = 0;

  constexpr bool operator==(const LanePlace&) const = default;
};

struct QuadNode {
  static constexpr uint8_t LEAF_NODE = 1;
  static constexpr uint8_t REFITTED = 2;
  static constexpr uint8_t IN_DIRTY_LIST = 4;

  Aabb4 lane_boxes = Aabb4::new_invalid();
  // Leaf node: leaf indices; inner node: node indices. NO_INDEX marks an empty lane.
  std::array<uint32_t, 4> children{NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX};
  LanePlace parent;
  uint8_t flags = 0;

  constexpr bool is_leaf() const { return (flags & LEAF_NODE) != 0; }
};

template <typename T>
struct LeafSlot {
  // The leaf node and lane holding the datum; index NO_INDEX when the datum is not in the tree.
  LanePlace node;
  T data = QbvhLeafTraits<T>::fresh();

  static constexpr LeafSlot fresh() { return {}; }
};

// The data of a leaf node's four lanes as the visitors see them (null for an empty lane).
template <typename T>
using LeafLanes = std::array<const T*, 4>;

// Four-way split of a list of indices into a box table around the point `c`: along x (centre x
// greater than c.x goes right), then each side along y. A side that would get everything or
// nothing gets the first half instead. Works in place; the groups come back in child order
// (x left y low, x left y high, x right y low, x right y high). An index outside the table stops
// the program.
template <typename Index>
std::array<std::span<Index>, 4> split_four_ways(std::span<Index> indices, std::span<const Aabb> boxes, Point2 c);
// Mean of the box centres, accumulated in list order with the reciprocal of the count.
template <typename Index>
Point2 mean_box_center(std::span<const Index> indices, std::span<const Aabb> boxes);

namespace qbvh_detail {

struct WeightedNode {
  uint32_t node;
  // The negated cost, so the cheapest node is the heap's top.
  float weight;
};

struct HeavierNode {
  bool operator()(const WeightedNode& a, const WeightedNode& b) const { return a.weight > b.weight; }
};

}  // namespace qbvh_detail

// The queue of a best-first walk. The walks of a shape's own tree (a point projection per sensor pair
// and step) stay within its inline room and allocate nothing; a caller that walks a large tree often
// may lend one so that its heap storage is kept.
inline constexpr std::size_t BEST_FIRST_INLINE_NODES = 32;
using BestFirstQueue = BinaryHeap<qbvh_detail::WeightedNode, qbvh_detail::HeavierNode,
                                  SmallVector<qbvh_detail::WeightedNode, BEST_FIRST_INLINE_NODES>>;

// Scratch lists of the incremental update, kept by the tree's owner so that their storage survives
// between calls (see qbvh_update.hpp).
struct QbvhScratch;

template <typename T>
struct Qbvh {
  using Traits = QbvhLeafTraits<T>;

  // The whole tree's box; the empty box for a new tree.
  Aabb root_box = Aabb::new_invalid();
  // Node 0 is the root: lane 0 holds the whole tree, lanes 1 to 3 stay empty.
  std::vector<QuadNode> nodes;
  // Nodes waiting for a refit.
  std::vector<uint32_t> dirty_list;
  // Node records a restructure released, reused from the end.
  std::vector<uint32_t> free_nodes;
  // Indexed by leaf index.
  std::vector<LeafSlot<T>> leaf_slots;

  // Replaces the whole tree (the dirty list is kept). `source(emit)` must call emit(datum, box)
  // once per leaf, in leaf order; `count` is how many leaves it gives and sizes the tables up front.
  template <typename Source>
  void rebuild_from(std::size_t count, Source&& source, float growth_factor);
  void rebuild_from(std::span<const std::pair<T, Aabb>> leaves, float growth_factor) {
    rebuild_from(leaves.size(), [&](auto&& emit) {
      for (const auto& [datum, box] : leaves) emit(datum, box);
    }, growth_factor);
  }

  // Builds the subtree over `indices` (reordered in place) below `parent`; returns its top node
  // and its box after scaling. Groups of up to four become one leaf node.
  std::pair<uint32_t, Aabb> build(std::span<uint32_t> indices, std::span<const Aabb> boxes, LanePlace parent,
                                  float growth_factor);

  // (datum, box) for every slot that sits in an existing node, in slot order; the tree is not changed.
  std::vector<std::pair<T, Aabb>> collect_leaf_boxes() const;

  // The lane data of a leaf node; none for an inner node.
  std::optional<LeafLanes<T>> leaf_data(const QuadNode& node) const;

  // Visits every subtree the visitor lets through, last lane first. `visitor(lane_boxes, leaf_data)`
  // answers a VisitStatus. True when the walk ran out of nodes, false when the visitor stopped it.
  // A caller may lend its own stack to save the allocation.
  template <typename Visitor>
  bool traverse_depth_first(Visitor&& visitor, std::vector<uint32_t>* stack = nullptr) const;

  // Opens nodes cheapest first and keeps the cheapest leaf result; among equal costs the first
  // found wins. `visitor(best_cost, lane_boxes, leaf_data)` answers a BestFirstVisitStatus<R>.
  // A lent queue is emptied first; its contents do not matter between walks.
  template <typename Visitor>
  auto traverse_best_first(Visitor&& visitor, BestFirstQueue* queue = nullptr) const;

  // --- incremental update (qbvh_update.hpp) ---

  // Puts a datum that is not in the tree into the first free lane of a leaf below the root (pushing
  // the root down when there is none); a datum already in the tree only gets its leaf node marked.
  // The new box is left for the refit.
  void mark_or_insert(const T& datum);
  // Empties the datum's lane and marks its node; only the leaf index is looked at.
  void remove_leaf(const T& datum);
  // Recomputes the boxes of the marked nodes and, pass by pass, of the ancestors whose boxes grew;
  // `source(datum)` gives a leaf's current box. Returns the number of nodes whose boxes were replaced.
  template <typename BoxSource>
  std::size_t refit(float margin, QbvhScratch& scratch, BoxSource&& source);
  // Rebuilds the upper part of the tree over its leaves and its unchanged deep subtrees; a tree
  // deeper than the walk allows is rebuilt whole without growth instead.
  void restructure(float margin, QbvhScratch& scratch);

 private:
  void mark_dirty(uint32_t node);
  uint32_t take_node();
  std::pair<uint32_t, Aabb> restructure_build(QbvhScratch& scratch, std::span<std::size_t> positions, LanePlace parent,
                                              float margin);
};

// --- implementation ---

template <typename T>
std::vector<std::pair<T, Aabb>> Qbvh<T>::collect_leaf_boxes() const {
  std::vector<std::pair<T, Aabb>> out;
  out.reserve(4);
  for (const LeafSlot<T>& slot : leaf_slots) {
    if (slot.node.index < nodes.size()) out.emplace_back(slot.data, nodes[slot.node.index].lane_boxes.extract(slot.node.lane));
  }
  return out;
}

namespace qbvh_detail {

[[noreturn]] void index_out_of_range(const char* what);

template <typename Status>
struct BestFirstResult;
template <typename R>
struct BestFirstResult<BestFirstVisitStatus<R>> {
  using type = R;
};

}  // namespace qbvh_detail

template <typename T>
template <typename Source>
void Qbvh<T>::rebuild_from(std::size_t count, Source&& source, float growth_factor) {
  free_nodes.clear();
  nodes.clear();
  leaf_slots.clear();

  std::vector<Aabb> boxes(count, Aabb::new_invalid());
  leaf_slots.assign(count, LeafSlot<T>::fresh());
  std::vector<uint32_t> indices;
  indices.reserve(count);

  source([&](const T& datum, const Aabb& box) {
    const uint32_t i = Traits::leaf_index(datum);
    // NO_INDEX marks an empty lane; a datum cannot live there.
    if (i == NO_INDEX) qbvh_detail::index_out_of_range("Qbvh::rebuild_from: leaf index");
    if (i >= leaf_slots.size()) leaf_slots.resize(std::size_t{i} + 1, LeafSlot<T>::fresh());
    if (i >= boxes.size()) boxes.resize(std::size_t{i} + 1, Aabb::new_invalid());
    leaf_slots[i].data = datum;
    boxes[i] = box;
    indices.push_back(i);
  });

  QuadNode root;
  root.children = {1, NO_INDEX, NO_INDEX, NO_INDEX};
  root.parent = LanePlace{NO_INDEX, 0};
  nodes.push_back(root);

  const auto [id, box] = build(indices, boxes, LanePlace{0, 0}, growth_factor);
  (void)id;
  root_box = box;
  nodes[0].lane_boxes = Aabb4::from_aabbs(box, Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid());
}

template <typename T>
std::pair<uint32_t, Aabb> Qbvh<T>::build(std::span<uint32_t> indices, std::span<const Aabb> boxes,
                                         LanePlace parent, float growth_factor) {
  if (indices.size() <= 4) {
    const auto k = static_cast<uint32_t>(nodes.size());
    QuadNode leaf;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const uint32_t x = indices[i];
      if (x >= boxes.size() || x >= leaf_slots.size()) qbvh_detail::index_out_of_range("Qbvh::build: leaf index");
      const Aabb& b = boxes[x];
      leaf.lane_boxes.mins_x[i] = b.mins.x;
      leaf.lane_boxes.mins_y[i] = b.mins.y;
      leaf.lane_boxes.maxs_x[i] = b.maxs.x;
      leaf.lane_boxes.maxs_y[i] = b.maxs.y;
      leaf.children[i] = x;
      leaf_slots[x].node = LanePlace{k, static_cast<uint8_t>(i)};
    }
    leaf.parent = parent;
    leaf.flags = QuadNode::LEAF_NODE;
    leaf.lane_boxes.scale_about_center(splat4(growth_factor));
    nodes.push_back(leaf);
    return {k, leaf.lane_boxes.to_merged_aabb()};
  }

  const Point2 c = mean_box_center<uint32_t>(indices, boxes);

  const auto k = static_cast<uint32_t>(nodes.size());
  QuadNode placeholder;
  placeholder.children = {0, 0, 0, 0};
  placeholder.parent = parent;
  nodes.push_back(placeholder);

  const std::array<std::span<uint32_t>, 4> groups = split_four_ways<uint32_t>(indices, boxes, c);
  std::array<uint32_t, 4> ids{};
  std::array<Aabb, 4> child_boxes{};
  for (uint8_t i = 0; i < 4; ++i) {
    std::tie(ids[i], child_boxes[i]) = build(groups[i], boxes, LanePlace{k, i}, growth_factor);
  }

  // Taken only now: the recursion grows `nodes`, which would leave an earlier reference dangling.
  QuadNode& node = nodes[k];
  node.children = ids;
  node.lane_boxes = Aabb4::from_aabbs(child_boxes);
  node.lane_boxes.scale_about_center(splat4(growth_factor));
  return {k, node.lane_boxes.to_merged_aabb()};
}

template <typename T>
std::optional<LeafLanes<T>> Qbvh<T>::leaf_data(const QuadNode& node) const {
  if (!node.is_leaf()) return std::nullopt;
  LeafLanes<T> lanes{};
  for (int j = 0; j < 4; ++j) {
    const uint32_t c = node.children[j];
    lanes[j] = c < leaf_slots.size() ? &leaf_slots[c].data : nullptr;
  }
  return lanes;
}

template <typename T>
template <typename Visitor>
bool Qbvh<T>::traverse_depth_first(Visitor&& visitor, std::vector<uint32_t>* stack) const {
  if (nodes.empty()) return true;
  std::vector<uint32_t> own;
  std::vector<uint32_t>& todo = stack != nullptr ? *stack : own;
  todo.clear();
  todo.push_back(0);

  while (!todo.empty()) {
    const uint32_t n = todo.back();
    todo.pop_back();
    if (n >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::traverse_depth_first: node index");
    const QuadNode& node = nodes[n];
    const VisitStatus status = visitor(node.lane_boxes, leaf_data(node));
    if (status.is_stop()) return false;
    if (node.is_leaf()) continue;
    for (int j = 0; j < 4; ++j) {
      if (status.mask[j] && node.children[j] < nodes.size()) todo.push_back(node.children[j]);
    }
  }
  return true;
}

template <typename T>
template <typename Visitor>
auto Qbvh<T>::traverse_best_first(Visitor&& visitor, BestFirstQueue* lent_queue) const {
  using Status = std::remove_cvref_t<
      std::invoke_result_t<Visitor&, float, const Aabb4&, const std::optional<LeafLanes<T>>&>>;
  using R = typename qbvh_detail::BestFirstResult<Status>::type;
  using Found = std::optional<std::pair<LanePlace, R>>;

  if (nodes.empty()) return Found{};

  float best = MAXF;
  Found best_result;
  BestFirstQueue own;
  BestFirstQueue& queue = lent_queue != nullptr ? *lent_queue : own;
  queue.clear();
  queue.push({0, -0.5f * best});

  while (auto entry = queue.pop()) {
    // A NaN weight fails this test and is opened like any other node.
    if (best <= -entry->weight) break;
    const uint32_t n = entry->node;
    if (n >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::traverse_best_first: node index");
    const QuadNode& node = nodes[n];

    Status status = visitor(best, node.lane_boxes, leaf_data(node));
    if (status.is_stop()) {
      if (status.stop_result.has_value()) return Found{std::pair<LanePlace, R>{node.parent, std::move(*status.stop_result)}};
      return best_result;
    }

    for (int j = 0; j < 4; ++j) {
      if (!status.mask[j]) continue;
      const uint32_t child = node.children[j];
      if (node.is_leaf()) {
        // Strictly smaller only: among equal costs the first found stays.
        if (status.weights[j] < best && status.results[j].has_value() && child < leaf_slots.size()) {
          best = status.weights[j];
          best_result.emplace(leaf_slots[child].node, std::move(*status.results[j]));
        }
      } else if (child < nodes.size()) {
        // Pushed whatever its cost; the cost is judged when it comes out.
        queue.push({child, -status.weights[j]});
      }
    }
  }
  return best_result;
}

}  // namespace quillet2d

#include "quillet2d/partitioning/qbvh_update.hpp"  // IWYU pragma: export
