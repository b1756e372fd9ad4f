// Following moving, new and removed leaves without rebuilding the whole tree: mark or insert, remove,
// refit the marked nodes' boxes up towards the root, and restructure the upper levels. Included by
// qbvh.hpp; the callers run removals and marks first, then the refit, then the restructure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillet2d/partitioning/qbvh.hpp"

namespace quillet2d {

// Keeps a tree usable while its leaves move, appear and vanish. Inserting, marking and removing
// only edit lanes and slots and queue the affected leaf node in `dirty_list`. The refit drains
// that queue, replaces boxes upwards and sets REFITTED on each node it changes. The restructure
// reads that flag to decide which deep subtrees to reopen, gathers leaves and kept subtrees into
// the scratch item lists and builds new upper levels from them, reusing the released node records.
// It takes its boxes from the nodes, not from the leaf source, so a newly inserted leaf has a
// usable box there only after a refit.
struct QbvhScratch {
  struct WalkEntry {
    uint32_t node;
    uint8_t depth;
  };

  std::vector<WalkEntry> walk_stack;
  std::vector<uint32_t> next_dirty;
  // Positions into the three item lists, reordered by the restructure's splits.
  std::vector<std::size_t> positions;
  // A leaf index, or the top node of a subtree carried over whole.
  std::vector<uint32_t> item_ids;
  // Tells how to read `item_ids` at the same position: true for a leaf index, false for a node
  // index. The three item lists are always pushed together, so one position is valid in all of
  // them.
  std::vector<bool> item_is_leaf;
  std::vector<Aabb> item_boxes;

  // Empties the lists; their storage stays.
  void clear() {
    walk_stack.clear();
    next_dirty.clear();
    positions.clear();
    item_ids.clear();
    item_is_leaf.clear();
    item_boxes.clear();
  }
};

namespace qbvh_detail {

// Below this depth the restructure always reopens inner nodes; from it on, a subtree no refit
// touched is kept as it is.
inline constexpr uint8_t RESTRUCTURE_REOPEN_DEPTH = 5;
// A walk deeper than this gives up on the partial rebuild and rebuilds the whole tree.
inline constexpr uint8_t RESTRUCTURE_MAX_DEPTH = 15;

inline QuadNode empty_leaf_node(LanePlace parent) {
  QuadNode node;
  node.parent = parent;
  node.flags = QuadNode::LEAF_NODE;
  return node;
}

}  // namespace qbvh_detail

// The flag and the list change together, so a node with several changed leaves is queued once and
// the duplicate check needs no search. `n` must already be a valid node index; the callers check
// it.
template <typename T>
void Qbvh<T>::mark_dirty(uint32_t n) {
  QuadNode& node = nodes[n];
  if ((node.flags & QuadNode::IN_DIRTY_LIST) != 0) return;
  node.flags |= QuadNode::IN_DIRTY_LIST;
  dirty_list.push_back(n);
}

template <typename T>
void Qbvh<T>::mark_or_insert(const T& datum) {
  const uint32_t i = Traits::leaf_index(datum);
  // NO_INDEX marks an empty lane; a datum cannot live there.
  if (i == NO_INDEX) qbvh_detail::index_out_of_range("Qbvh::mark_or_insert: leaf index");

  // Gives an empty tree the same shape a rebuild makes: the root at 0 and its first child, here an
  // empty leaf, at 1. The search below then finds a free lane in it.
  if (nodes.empty()) {
    QuadNode root;
    root.children = {1, NO_INDEX, NO_INDEX, NO_INDEX};
    root.parent = LanePlace{NO_INDEX, 0};
    nodes.push_back(root);
    nodes.push_back(qbvh_detail::empty_leaf_node(LanePlace{0, 0}));
  }

  // Slots skipped by the growth stay fresh and count as not in the tree: datum 7 arriving at a
  // table of 3 slots makes it 8 long, with 3 to 6 unused.
  if (i >= leaf_slots.size()) leaf_slots.resize(std::size_t{i} + 1, LeafSlot<T>::fresh());
  leaf_slots[i].data = datum;

  const uint32_t current = leaf_slots[i].node.index;
  if (current != NO_INDEX) {
    if (current >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::mark_or_insert: leaf node index");
    mark_dirty(current);
    return;
  }

  for (uint8_t k = 0; k < 4; ++k) {
    uint32_t c = nodes[0].children[k];
    if (c == NO_INDEX) {
      c = static_cast<uint32_t>(nodes.size());
      // This may move the node storage, so the root is indexed again on the next line and `child`
      // is bound only afterwards.
      nodes.push_back(qbvh_detail::empty_leaf_node(LanePlace{0, k}));
      nodes[0].children[k] = c;
    }
    if (c >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::mark_or_insert: root child index");
    QuadNode& child = nodes[c];
    // Only leaves directly below the root are searched, at most 16 lanes, so an insertion costs
    // the same however large the tree is.
    if (!child.is_leaf()) continue;
    for (uint8_t l = 0; l < 4; ++l) {
      if (child.children[l] != NO_INDEX) continue;
      child.children[l] = i;
      leaf_slots[i].node = LanePlace{c, l};
      mark_dirty(c);
      return;
    }
  }

  // Every root child is full or an inner node: the old root becomes the first child of a new one,
  // the datum the only leaf of its second child.
  const auto m = static_cast<uint32_t>(nodes.size());
  QuadNode moved = nodes[0];
  moved.parent = LanePlace{0, 0};
  nodes.push_back(moved);
  for (const uint32_t c : moved.children) {
    // Only the index changes: the moved copy keeps its children in the same lanes, so their lane
    // numbers still hold.
    if (c < nodes.size()) nodes[c].parent.index = m;
  }
  QuadNode leaf = qbvh_detail::empty_leaf_node(LanePlace{0, 1});
  leaf.children[0] = i;
  leaf.flags |= QuadNode::IN_DIRTY_LIST;
  nodes.push_back(leaf);
  dirty_list.push_back(m + 1);
  leaf_slots[i].node = LanePlace{m + 1, 0};
  // Node 0 still carries the boxes of its former children here. Replacing the new leaf's box in
  // the refit queues node 0, which then takes its boxes from `m` and `m + 1`.
  nodes[0].children = {m, m + 1, NO_INDEX, NO_INDEX};
}

template <typename T>
void Qbvh<T>::remove_leaf(const T& datum) {
  const uint32_t i = Traits::leaf_index(datum);
  if (i >= leaf_slots.size()) return;
  const LanePlace place = leaf_slots[i].node;
  if (place.index >= nodes.size()) return;
  if (place.lane > 3) qbvh_detail::index_out_of_range("Qbvh::remove_leaf: lane");
  // The node stays in place even when this was its last leaf; a later restructure releases it
  // without collecting any item.
  nodes[place.index].children[place.lane] = NO_INDEX;
  mark_dirty(place.index);
  leaf_slots[i] = LeafSlot<T>::fresh();
}

template <typename T>
template <typename BoxSource>
std::size_t Qbvh<T>::refit(float margin, QbvhScratch& scratch, BoxSource&& source) {
  scratch.clear();
  if (dirty_list.empty()) return 0;

  std::size_t replaced = 0;
  bool first_pass = true;
  while (!dirty_list.empty()) {
    while (!dirty_list.empty()) {
      const uint32_t n = dirty_list.back();
      dirty_list.pop_back();
      // A rebuild keeps the dirty list, so an entry can lie past the end of a shorter new node
      // table.
      if (n >= nodes.size()) continue;

      std::array<Aabb, 4> boxes;
      const QuadNode& node = nodes[n];
      for (std::size_t j = 0; j < 4; ++j) {
        const uint32_t c = node.children[j];
        if (node.is_leaf()) {
          // An empty lane holds NO_INDEX, which fails the size test and yields the empty box, so
          // the source is not asked about it.
          boxes[j] = c < leaf_slots.size() ? Aabb(source(leaf_slots[c].data)) : Aabb::new_invalid();
        } else {
          boxes[j] = c < nodes.size() ? nodes[c].lane_boxes.to_merged_aabb() : Aabb::new_invalid();
        }
      }
      const Aabb4 fresh = Aabb4::from_aabbs(boxes);

      QuadNode& target = nodes[n];
      // Cleared before the containment test, so that a node which keeps its boxes can still be
      // queued by a later mark.
      target.flags &= static_cast<uint8_t>(~QuadNode::IN_DIRTY_LIST);
      // Only the marked nodes themselves may keep their boxes; an ancestor is reached only because a
      // child's box was replaced.
      if (first_pass) {
        // A lane stored as -0.1 to 1.1 along x still holds a leaf that moved to 0.05 to 1.05. If
        // all four lanes hold, the node is left alone and its parent is not queued, which is what
        // the margin buys.
        const Mask4 inside = target.lane_boxes.contains(fresh);
        if (inside[0] && inside[1] && inside[2] && inside[3]) continue;
      }
      target.flags |= QuadNode::REFITTED;
      target.lane_boxes = fresh;
      target.lane_boxes.loosen(splat4(margin));
      ++replaced;

      const uint32_t p = target.parent.index;
      // The root's parent is NO_INDEX, so the climb ends there. The flag lets siblings replaced in
      // the same pass queue their parent once.
      if (p < nodes.size() && (nodes[p].flags & QuadNode::IN_DIRTY_LIST) == 0) {
        nodes[p].flags |= QuadNode::IN_DIRTY_LIST;
        scratch.next_dirty.push_back(p);
      }
    }
    // `dirty_list` is empty at this point, so the swap both hands over the parents and leaves
    // `next_dirty` empty for the next pass.
    std::swap(dirty_list, scratch.next_dirty);
    first_pass = false;
  }
  return replaced;
}

// Growing may move `nodes`, so no reference into it may be held across this call. A reused record
// still has its old contents, and the caller must overwrite it whole.
template <typename T>
uint32_t Qbvh<T>::take_node() {
  if (free_nodes.empty()) {
    nodes.emplace_back();
    return static_cast<uint32_t>(nodes.size() - 1);
  }
  const uint32_t n = free_nodes.back();
  free_nodes.pop_back();
  if (n >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::restructure: free node index");
  return n;
}

template <typename T>
void Qbvh<T>::restructure(float margin, QbvhScratch& scratch) {
  if (nodes.empty()) return;
  scratch.clear();

  // Node 0 is neither walked nor released; it is rewritten in place at the end. Its children count
  // as depth 1.
  for (const uint32_t c : nodes[0].children) {
    if (c < nodes.size()) scratch.walk_stack.push_back({c, 1});
  }

  while (!scratch.walk_stack.empty()) {
    const auto [n, depth] = scratch.walk_stack.back();
    scratch.walk_stack.pop_back();

    if (depth > qbvh_detail::RESTRUCTURE_MAX_DEPTH) {
      // The released nodes and collected items are dropped with the old tree.
      scratch.clear();
      // Copied out first, because the rebuild clears the nodes and slots these boxes are read
      // from.
      const std::vector<std::pair<T, Aabb>> leaves = collect_leaf_boxes();
      rebuild_from(leaves, 0.0f);
      return;
    }
    if (n >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::restructure: node index");
    const QuadNode& node = nodes[n];

    if (node.is_leaf()) {
      // Releasing only notes the index. Nothing takes a record until the walk is over, so `node`
      // stays readable here.
      free_nodes.push_back(n);
      for (uint32_t j = 0; j < 4; ++j) {
        if (node.children[j] >= leaf_slots.size()) continue;
        scratch.item_ids.push_back(node.children[j]);
        scratch.item_boxes.push_back(node.lane_boxes.extract(j));
        scratch.item_is_leaf.push_back(true);
      }
    } else if (depth < qbvh_detail::RESTRUCTURE_REOPEN_DEPTH || (node.flags & QuadNode::REFITTED) != 0) {
      // Depths 1 to 4 are opened even when untouched. The boxes of an opened inner node are not
      // collected, since the new upper nodes derive theirs from the items.
      free_nodes.push_back(n);
      for (const uint32_t c : node.children) {
        if (c < nodes.size()) scratch.walk_stack.push_back({c, static_cast<uint8_t>(depth + 1)});
      }
    } else {
      scratch.item_ids.push_back(n);
      scratch.item_boxes.push_back(node.lane_boxes.to_merged_aabb());
      scratch.item_is_leaf.push_back(false);
    }
  }

  scratch.positions.resize(scratch.item_ids.size());
  for (std::size_t k = 0; k < scratch.positions.size(); ++k) scratch.positions[k] = k;

  // With no items left, `id` is NO_INDEX and `box` the empty box, which leaves a root without
  // children that a later insertion can fill.
  const auto [id, box] = restructure_build(scratch, scratch.positions, LanePlace{0, 0}, margin);
  root_box = box;
  QuadNode& root = nodes[0];
  root.lane_boxes = Aabb4::from_aabbs(box, Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid());
  root.children = {id, NO_INDEX, NO_INDEX, NO_INDEX};
  root.parent = LanePlace{NO_INDEX, 0};
  root.flags = 0;
}

// Splits more than four items as `build` does. Up to four become one node, or two when leaves and
// subtrees are mixed, because a node's children are either all leaf indices or all node indices.
// The item boxes are copied in unchanged; the margin is applied only to the nodes above them.
template <typename T>
std::pair<uint32_t, Aabb> Qbvh<T>::restructure_build(QbvhScratch& scratch, std::span<std::size_t> positions,
                                                     LanePlace parent, float margin) {
  const std::span<const Aabb> boxes = scratch.item_boxes;

  if (positions.size() > 4) {
    const Point2 c = mean_box_center<std::size_t>(positions, boxes);
    // Taken before the recursion, because the children need `k` as their parent index.
    const uint32_t k = take_node();
    QuadNode placeholder;
    placeholder.children = {0, 0, 0, 0};
    placeholder.parent = parent;
    nodes[k] = placeholder;

    const std::array<std::span<std::size_t>, 4> groups = split_four_ways<std::size_t>(positions, boxes, c);
    std::array<uint32_t, 4> ids{};
    std::array<Aabb, 4> child_boxes{};
    for (uint8_t i = 0; i < 4; ++i) {
      std::tie(ids[i], child_boxes[i]) = restructure_build(scratch, groups[i], LanePlace{k, i}, margin);
    }

    // Taken only now: the recursion may grow `nodes`.
    QuadNode& node = nodes[k];
    node.children = ids;
    node.lane_boxes = Aabb4::from_aabbs(child_boxes);
    node.lane_boxes.loosen(splat4(margin));
    return {k, node.lane_boxes.to_merged_aabb()};
  }

  // Splits can leave a group empty: a side with a single item still has to give two groups. The
  // caller then stores NO_INDEX, an empty lane.
  if (positions.empty()) return {NO_INDEX, Aabb::new_invalid()};

  bool any_leaf = false;
  bool any_subtree = false;
  for (const std::size_t pos : positions) {
    if (scratch.item_is_leaf[pos]) {
      any_leaf = true;
    } else {
      any_subtree = true;
    }
  }
  const QuadNode blank{};
  uint32_t inner = NO_INDEX;
  uint32_t leaf = NO_INDEX;
  if (any_subtree) {
    inner = take_node();
    // Wipes a reused record, so that lanes not written below stay empty.
    nodes[inner] = blank;
  }
  if (any_leaf) {
    leaf = take_node();
    nodes[leaf] = blank;
  }

  uint8_t last_leaf_lane = 0;
  for (uint8_t j = 0; j < positions.size(); ++j) {
    const std::size_t pos = positions[j];
    const uint32_t id = scratch.item_ids[pos];
    const Aabb& b = boxes[pos];
    // Both nodes share one lane numbering: item `j` takes lane `j` in its own node and leaves that
    // lane free in the other.
    const uint32_t owner = scratch.item_is_leaf[pos] ? leaf : inner;
    QuadNode& node = nodes[owner];
    node.lane_boxes.mins_x[j] = b.mins.x;
    node.lane_boxes.mins_y[j] = b.mins.y;
    node.lane_boxes.maxs_x[j] = b.maxs.x;
    node.lane_boxes.maxs_y[j] = b.maxs.y;
    node.children[j] = id;
    if (scratch.item_is_leaf[pos]) {
      if (id >= leaf_slots.size()) qbvh_detail::index_out_of_range("Qbvh::restructure: leaf index");
      leaf_slots[id].node = LanePlace{leaf, j};
      last_leaf_lane = j;
    } else {
      if (id >= nodes.size()) qbvh_detail::index_out_of_range("Qbvh::restructure: subtree index");
      // Only the top of a kept subtree needs a new parent; the links inside it still hold.
      nodes[id].parent = LanePlace{inner, j};
    }
  }

  if (any_leaf) {
    QuadNode& leaf_node = nodes[leaf];
    leaf_node.flags = QuadNode::LEAF_NODE;
    if (any_subtree) {
      const Aabb leaf_box = leaf_node.lane_boxes.to_merged_aabb();
      leaf_node.parent = LanePlace{inner, last_leaf_lane};
      QuadNode& inner_node = nodes[inner];
      // The lane of the last leaf is free in the inner node. For leaf A, subtree S, leaf B, the
      // leaf node holds A in lane 0 and B in lane 2, and the inner node holds S in lane 1 and the
      // leaf node in lane 2.
      inner_node.children[last_leaf_lane] = leaf;
      inner_node.lane_boxes.mins_x[last_leaf_lane] = leaf_box.mins.x;
      inner_node.lane_boxes.mins_y[last_leaf_lane] = leaf_box.mins.y;
      inner_node.lane_boxes.maxs_x[last_leaf_lane] = leaf_box.maxs.x;
      inner_node.lane_boxes.maxs_y[last_leaf_lane] = leaf_box.maxs.y;
    } else {
      leaf_node.parent = parent;
    }
  }
  if (any_subtree) {
    QuadNode& inner_node = nodes[inner];
    inner_node.parent = parent;
    inner_node.flags = 0;
    return {inner, inner_node.lane_boxes.to_merged_aabb()};
  }
  return {leaf, nodes[leaf].lane_boxes.to_merged_aabb()};
}

}  // namespace quillet2d
