// The tree's incremental update: insertion and marking, removal, refit and restructure.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "quillet2d/partitioning/qbvh.hpp"

namespace quillet2d {
namespace {

using Tree = Qbvh<uint32_t>;

const Aabb EMPTY = Aabb::new_invalid();

Aabb box(float x0, float y0, float x1, float y1) { return Aabb::new_box({x0, y0}, {x1, y1}); }

// A small deterministic generator, so the scenes are the same with every standard library.
struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 65536u) / 65536.0f; }
};

Aabb random_box(Lcg& rng) {
  const float x = rng.uniform(-100.0f, 100.0f);
  const float y = rng.uniform(-100.0f, 100.0f);
  return box(x, y, x + rng.uniform(0.1f, 3.0f), y + rng.uniform(0.1f, 3.0f));
}

// Every datum in `present` sits in exactly one reachable leaf lane that its slot names, every
// reachable node's parent link names the lane that holds it, every lane box on the way down contains
// the datum's current box (so a box query finds it), and nothing else is in the tree.
void expect_sound(const Tree& tree, const std::vector<Aabb>& boxes, const std::set<uint32_t>& present) {
  ASSERT_FALSE(tree.nodes.empty());
  std::set<uint32_t> seen;
  std::vector<uint32_t> stack;
  for (uint8_t k = 0; k < 4; ++k) {
    const uint32_t c = tree.nodes[0].children[k];
    if (c == NO_INDEX) continue;
    ASSERT_LT(c, tree.nodes.size());
    EXPECT_EQ(tree.nodes[c].parent, (LanePlace{0, k}));
    stack.push_back(c);
  }
  std::size_t visited = 0;
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    ASSERT_LT(++visited, tree.nodes.size() + 1) << "a node is reachable twice";
    const QuadNode& node = tree.nodes[n];
    for (uint8_t j = 0; j < 4; ++j) {
      const uint32_t c = node.children[j];
      if (c == NO_INDEX) continue;
      if (node.is_leaf()) {
        ASSERT_LT(c, tree.leaf_slots.size());
        EXPECT_TRUE(seen.insert(c).second) << "datum " << c << " held twice";
        EXPECT_EQ(tree.leaf_slots[c].node, (LanePlace{n, j})) << "datum " << c;
        EXPECT_EQ(tree.leaf_slots[c].data, c);
        EXPECT_TRUE(node.lane_boxes.extract(j).contains(boxes[c])) << "datum " << c;
      } else {
        ASSERT_LT(c, tree.nodes.size());
        EXPECT_EQ(tree.nodes[c].parent, (LanePlace{n, j}));
        EXPECT_TRUE(node.lane_boxes.extract(j).contains(tree.nodes[c].lane_boxes.to_merged_aabb()));
        stack.push_back(c);
      }
    }
  }
  EXPECT_EQ(seen, present);

  for (const uint32_t d : present) {
    bool found = false;
    tree.traverse_depth_first([&](const Aabb4& lanes, const std::optional<LeafLanes<uint32_t>>& leaves) {
      const Mask4 hit = lanes.intersects(Aabb4::splat(boxes[d]));
      if (leaves) {
        for (int j = 0; j < 4; ++j) found = found || (hit[j] && (*leaves)[j] != nullptr && *(*leaves)[j] == d);
      }
      return VisitStatus::continue_with(hit);
    });
    EXPECT_TRUE(found) << "datum " << d << " not found by its own box";
  }
}

TEST(QbvhUpdate, InsertionFillsTheRootChildrenThenPushesTheRootDown) {
  Tree tree;
  for (uint32_t d = 0; d < 4; ++d) tree.mark_or_insert(d);
  ASSERT_EQ(tree.nodes.size(), 2u);
  EXPECT_EQ(tree.nodes[0].children, (std::array<uint32_t, 4>{1, NO_INDEX, NO_INDEX, NO_INDEX}));
  EXPECT_EQ(tree.nodes[1].children, (std::array<uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(tree.leaf_slots[3].node, (LanePlace{1, 3}));
  // Marked once although it received four data.
  EXPECT_EQ(tree.dirty_list, std::vector<uint32_t>{1});

  tree.mark_or_insert(4);
  ASSERT_EQ(tree.nodes.size(), 3u);
  EXPECT_EQ(tree.nodes[0].children[1], 2u);
  EXPECT_EQ(tree.nodes[2].parent, (LanePlace{0, 1}));
  EXPECT_EQ(tree.leaf_slots[4].node, (LanePlace{2, 0}));

  for (uint32_t d = 5; d < 16; ++d) tree.mark_or_insert(d);
  ASSERT_EQ(tree.nodes.size(), 5u);
  EXPECT_EQ(tree.dirty_list, (std::vector<uint32_t>{1, 2, 3, 4}));

  tree.mark_or_insert(16);
  ASSERT_EQ(tree.nodes.size(), 7u);
  EXPECT_EQ(tree.nodes[0].children, (std::array<uint32_t, 4>{5, 6, NO_INDEX, NO_INDEX}));
  EXPECT_EQ(tree.nodes[5].children, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(tree.nodes[5].parent, (LanePlace{0, 0}));
  for (uint8_t k = 0; k < 4; ++k) EXPECT_EQ(tree.nodes[1 + k].parent, (LanePlace{5, k}));
  EXPECT_EQ(tree.nodes[6].children, (std::array<uint32_t, 4>{16, NO_INDEX, NO_INDEX, NO_INDEX}));
  EXPECT_EQ(tree.nodes[6].parent, (LanePlace{0, 1}));
  EXPECT_EQ(tree.nodes[6].flags, QuadNode::LEAF_NODE | QuadNode::IN_DIRTY_LIST);
  EXPECT_EQ(tree.leaf_slots[16].node, (LanePlace{6, 0}));
  EXPECT_EQ(tree.dirty_list, (std::vector<uint32_t>{1, 2, 3, 4, 6}));

  // The boxes come from the refit; afterwards every datum is found.
  std::vector<Aabb> boxes;
  for (uint32_t d = 0; d < 17; ++d) boxes.push_back(box(float(d), 0, float(d) + 0.5f, 1));
  QbvhScratch scratch;
  tree.refit(0.0f, scratch, [&](uint32_t d) { return boxes[d]; });
  EXPECT_TRUE(tree.dirty_list.empty());
  std::set<uint32_t> all;
  for (uint32_t d = 0; d < 17; ++d) all.insert(d);
  expect_sound(tree, boxes, all);
}

TEST(QbvhUpdate, MarkingADatumInTheTreeListsItsLeafOnce) {
  const std::vector<std::pair<uint32_t, Aabb>> leaves{{0, box(0, 0, 1, 1)}, {1, box(2, 0, 3, 1)}};
  Tree tree;
  tree.rebuild_from(leaves, 0.01f);
  const std::size_t node_count = tree.nodes.size();
  tree.mark_or_insert(1);
  tree.mark_or_insert(1);
  tree.mark_or_insert(0);
  EXPECT_EQ(tree.nodes.size(), node_count);
  EXPECT_EQ(tree.dirty_list, std::vector<uint32_t>{1});
  EXPECT_NE(tree.nodes[1].flags & QuadNode::IN_DIRTY_LIST, 0);
}

TEST(QbvhUpdate, RemovalEmptiesTheLaneAndReusesItOnlyBelowTheRoot) {
  const std::vector<std::pair<uint32_t, Aabb>> leaves{{0, box(0, 0, 1, 1)}, {1, box(2, 0, 3, 1)}, {2, box(4, 0, 5, 1)}};
  Tree tree;
  tree.rebuild_from(leaves, 0.0f);
  tree.remove_leaf(1);
  EXPECT_EQ(tree.nodes[1].children[1], NO_INDEX);
  EXPECT_EQ(tree.leaf_slots[1].node.index, NO_INDEX);
  EXPECT_EQ(tree.leaf_slots[1].data, NO_INDEX);
  EXPECT_EQ(tree.dirty_list, std::vector<uint32_t>{1});
  // The lane's old box stays until the refit.
  EXPECT_EQ(tree.nodes[1].lane_boxes.extract(1), box(2, 0, 3, 1));

  // Removing again, or a datum the tree never had, changes nothing.
  tree.remove_leaf(1);
  tree.remove_leaf(40);
  EXPECT_EQ(tree.dirty_list, std::vector<uint32_t>{1});

  // The leaf is a direct child of the root, so its hole takes the next datum.
  tree.mark_or_insert(7);
  EXPECT_EQ(tree.leaf_slots[7].node, (LanePlace{1, 1}));
}

TEST(QbvhUpdate, RefitReplacesOnlyWhatNoLongerFitsAndClimbsToTheRoot) {
  Lcg rng{7};
  std::vector<Aabb> boxes;
  std::vector<std::pair<uint32_t, Aabb>> leaves;
  for (uint32_t d = 0; d < 30; ++d) {
    boxes.push_back(random_box(rng));
    leaves.emplace_back(d, boxes.back());
  }
  Tree tree;
  tree.rebuild_from(leaves, 0.01f);
  const Aabb root_box = tree.root_box;
  QbvhScratch scratch;
  auto source = [&](uint32_t d) { return boxes[d]; };

  // Shrinking inside the grown lane changes nothing.
  const uint32_t d = 11;
  boxes[d] = box(boxes[d].mins.x + 0.01f, boxes[d].mins.y, boxes[d].maxs.x, boxes[d].maxs.y - 0.01f);
  tree.mark_or_insert(d);
  EXPECT_EQ(tree.refit(0.0f, scratch, source), 0u);
  EXPECT_TRUE(tree.dirty_list.empty());
  EXPECT_EQ(tree.nodes[tree.leaf_slots[d].node.index].flags & (QuadNode::IN_DIRTY_LIST | QuadNode::REFITTED), 0);

  // Moved out of it: every node from its leaf up to the root is replaced once.
  std::size_t path = 0;
  for (uint32_t n = tree.leaf_slots[d].node.index; n != NO_INDEX; n = tree.nodes[n].parent.index) ++path;
  EXPECT_GE(path, 3u);
  boxes[d] = box(500, 500, 501, 501);
  tree.mark_or_insert(d);
  EXPECT_EQ(tree.refit(0.0f, scratch, source), path);
  for (uint32_t n = tree.leaf_slots[d].node.index; n != NO_INDEX; n = tree.nodes[n].parent.index) {
    EXPECT_NE(tree.nodes[n].flags & QuadNode::REFITTED, 0);
  }
  EXPECT_TRUE(tree.nodes[0].lane_boxes.extract(0).contains(boxes[d]));
  // A margin widens every replaced lane; the root box is the restructure's to update.
  EXPECT_EQ(tree.root_box, root_box);
  boxes[d] = box(600, 600, 601, 601);
  tree.mark_or_insert(d);
  tree.refit(0.5f, scratch, source);
  EXPECT_EQ(tree.nodes[tree.leaf_slots[d].node.index].lane_boxes.extract(tree.leaf_slots[d].node.lane),
            box(599.5f, 599.5f, 601.5f, 601.5f));

  std::set<uint32_t> all;
  for (uint32_t k = 0; k < 30; ++k) all.insert(k);
  expect_sound(tree, boxes, all);
}

TEST(QbvhUpdate, RestructureOfAnEmptiedTreeLeavesAnEmptyRoot) {
  const std::vector<std::pair<uint32_t, Aabb>> leaves{{0, box(0, 0, 1, 1)}, {1, box(2, 0, 3, 1)}, {2, box(4, 0, 5, 1)}};
  Tree tree;
  tree.rebuild_from(leaves, 0.01f);
  QbvhScratch scratch;
  for (uint32_t d = 0; d < 3; ++d) tree.remove_leaf(d);
  tree.refit(0.0f, scratch, [](uint32_t) { return EMPTY; });
  tree.restructure(0.0f, scratch);
  EXPECT_EQ(tree.nodes[0].children, (std::array<uint32_t, 4>{NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX}));
  EXPECT_EQ(tree.root_box, EMPTY);
  EXPECT_EQ(tree.nodes[0].lane_boxes, Aabb4::new_invalid());
  // The old leaf node waits for reuse; the next insertion starts a fresh leaf under the root.
  EXPECT_EQ(tree.free_nodes, std::vector<uint32_t>{1});
  tree.mark_or_insert(2);
  EXPECT_EQ(tree.nodes[0].children[0], 2u);
  EXPECT_EQ(tree.leaf_slots[2].node, (LanePlace{2, 0}));

  // A tree without nodes is left alone.
  Tree none;
  none.restructure(0.0f, scratch);
  EXPECT_TRUE(none.nodes.empty());
}

TEST(QbvhUpdate, RestructureMixesLeavesAndKeptSubtreesInOneNode) {
  // Over a thousand leaves make subtrees below depth 5 that no refit touched; after moving a few
  // leaves, a restructure keeps those subtrees whole and rebuilds the rest around them.
  Lcg rng{11};
  std::vector<Aabb> boxes;
  std::vector<std::pair<uint32_t, Aabb>> leaves;
  for (uint32_t d = 0; d < 1500; ++d) {
    boxes.push_back(random_box(rng));
    leaves.emplace_back(d, boxes.back());
  }
  Tree tree;
  tree.rebuild_from(leaves, 0.01f);
  QbvhScratch scratch;
  auto source = [&](uint32_t d) { return boxes[d]; };
  std::set<uint32_t> present;
  for (uint32_t d = 0; d < 1500; ++d) present.insert(d);

  // Inner nodes at depth 5 that no refit touches are kept with their whole subtree.
  auto untouched_at_depth_five = [&] {
    std::vector<uint32_t> found;
    std::vector<std::pair<uint32_t, int>> stack{{tree.nodes[0].children[0], 1}};
    while (!stack.empty()) {
      const auto [n, depth] = stack.back();
      stack.pop_back();
      const QuadNode& node = tree.nodes[n];
      if (node.is_leaf()) continue;
      if (depth == 5) {
        if ((node.flags & QuadNode::REFITTED) == 0) found.push_back(n);
        continue;
      }
      for (const uint32_t c : node.children) {
        if (c != NO_INDEX) stack.emplace_back(c, depth + 1);
      }
    }
    return found;
  };

  for (int round = 0; round < 10; ++round) {
    for (int k = 0; k < 25; ++k) {
      const uint32_t d = rng.next() % 1700u;
      switch (rng.next() % 3u) {
        case 0:  // move or insert
          if (d >= boxes.size()) boxes.resize(d + 1, EMPTY);
          boxes[d] = random_box(rng);
          tree.mark_or_insert(d);
          present.insert(d);
          break;
        case 1:
          tree.remove_leaf(d);
          present.erase(d);
          break;
        default:  // marked without moving
          if (present.count(d) != 0) tree.mark_or_insert(d);
          break;
      }
    }
    tree.refit(0.0f, scratch, source);
    const std::vector<uint32_t> kept = untouched_at_depth_five();
    std::vector<std::array<uint32_t, 4>> kept_children;
    for (const uint32_t n : kept) kept_children.push_back(tree.nodes[n].children);

    tree.restructure(0.0f, scratch);
    ASSERT_NO_FATAL_FAILURE(expect_sound(tree, boxes, present));
    EXPECT_EQ(tree.root_box, tree.nodes[0].lane_boxes.extract(0));
    EXPECT_EQ(tree.nodes[0].children[1], NO_INDEX);
    if (round == 0) {
      ASSERT_GT(kept.size(), 10u);
    }
    // The build takes back the nodes the walk released before it appends any.
    EXPECT_TRUE(tree.free_nodes.empty());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(tree.nodes[kept[k]].children, kept_children[k]);
      const LanePlace up = tree.nodes[kept[k]].parent;
      EXPECT_EQ(tree.nodes[up.index].children[up.lane], kept[k]);
    }
  }
}

TEST(QbvhUpdate, RestructureOfAVeryDeepTreeRebuildsItWithoutGrowth) {
  // Inserting without restructuring pushes the root down again and again.
  Tree tree;
  std::vector<Aabb> boxes;
  std::set<uint32_t> present;
  for (uint32_t d = 0; d < 260; ++d) {
    boxes.push_back(box(float(d), float(d % 7), float(d) + 0.5f, float(d % 7) + 0.5f));
    tree.mark_or_insert(d);
    present.insert(d);
  }
  QbvhScratch scratch;
  tree.refit(0.0f, scratch, [&](uint32_t d) { return boxes[d]; });
  std::size_t depth = 0;
  for (uint32_t n = tree.leaf_slots[0].node.index; n != NO_INDEX; n = tree.nodes[n].parent.index) ++depth;
  ASSERT_GT(depth, 17u);

  Tree expected;
  expected.rebuild_from(tree.collect_leaf_boxes(), 0.0f);
  tree.restructure(0.0f, scratch);

  EXPECT_EQ(tree.root_box, expected.root_box);
  EXPECT_TRUE(tree.free_nodes.empty());
  ASSERT_EQ(tree.nodes.size(), expected.nodes.size());
  for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
    EXPECT_EQ(tree.nodes[n].lane_boxes, expected.nodes[n].lane_boxes) << n;
    EXPECT_EQ(tree.nodes[n].children, expected.nodes[n].children) << n;
    EXPECT_EQ(tree.nodes[n].parent, expected.nodes[n].parent) << n;
    EXPECT_EQ(tree.nodes[n].flags, expected.nodes[n].flags) << n;
  }
  ASSERT_EQ(tree.leaf_slots.size(), expected.leaf_slots.size());
  for (std::size_t i = 0; i < tree.leaf_slots.size(); ++i) EXPECT_EQ(tree.leaf_slots[i].node, expected.leaf_slots[i].node);
  expect_sound(tree, boxes, present);
}

TEST(QbvhUpdateDeathTest, LinksToMissingNodesStopTheInsertion) {
  const std::vector<std::pair<uint32_t, Aabb>> leaves{{0, box(0, 0, 1, 1)}};
  Tree tree;
  tree.rebuild_from(leaves, 0.0f);
  Tree broken = tree;
  broken.leaf_slots[0].node.index = 9;
  EXPECT_DEATH(broken.mark_or_insert(0), "out of range");
  broken = tree;
  broken.nodes[0].children[0] = 9;
  EXPECT_DEATH(broken.mark_or_insert(1), "out of range");

  // The refit skips a dirty entry naming no node.
  QbvhScratch scratch;
  broken = tree;
  broken.dirty_list.push_back(9);
  EXPECT_EQ(broken.refit(0.0f, scratch, [](uint32_t) { return EMPTY; }), 0u);
  EXPECT_TRUE(broken.dirty_list.empty());
}

}  // namespace
}  // namespace quillet2d
