// Four-lane boxes, the ordered heap, and the tree's build and walks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "quillet2d/partitioning/aabb4.hpp"
#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/utils/binary_heap.hpp"

namespace quillet2d {
namespace {

const Aabb EMPTY = Aabb::new_invalid();

Aabb box(float x0, float y0, float x1, float y1) { return Aabb::new_box({x0, y0}, {x1, y1}); }

// --- four-lane boxes ---

TEST(Aabb4, InvalidMergesToTheEmptyBox) {
  EXPECT_EQ(Aabb4::new_invalid().to_merged_aabb(), EMPTY);
  const Aabb4 a = Aabb4::from_aabbs(box(0, 0, 1, 1), EMPTY, box(-2, 0.5f, -1, 3), EMPTY);
  EXPECT_EQ(a.to_merged_aabb(), box(-2, 0, 1, 3));
  EXPECT_EQ(a.extract(2), box(-2, 0.5f, -1, 3));
  EXPECT_EQ(Aabb4::splat(box(1, 2, 3, 4)).extract(3), box(1, 2, 3, 4));
}

TEST(Aabb4DeathTest, ExtractBeyondLaneThreeStops) {
  EXPECT_DEATH((void)Aabb4::new_invalid().extract(4), "out of range");
}

TEST(Aabb4, BoxTestsAreClosed) {
  const Aabb4 lanes = Aabb4::from_aabbs(box(0, 0, 1, 1), box(1, 0, 2, 1), box(1.5f, 0, 2, 1), box(0, 1, 1, 2));
  const Mask4 hit = lanes.intersects(Aabb4::splat(box(-1, -1, 1, 1)));
  EXPECT_EQ(hit, (Mask4{true, true, false, true}));  // lanes 1 and 3 only share an edge or a corner

  const Aabb4 inner = Aabb4::splat(box(0, 0, 1, 1));
  EXPECT_EQ(lanes.contains(inner), (Mask4{true, false, false, false}));
  EXPECT_EQ(lanes.contains_local_point(Point4::splat({1, 1})), (Mask4{true, true, false, true}));
}

TEST(Aabb4, LaneTestAgreesWithTheBoxTestLaneByLane) {
  // Bounds drawn from a few values, so that ties, touching sides, signed zeros, infinities and NaN
  // meet often; every lane must answer as the scalar box test does.
  const float values[] = {-1.0f, -0.0f, 0.0f, 0.5f, 1.0f, MAXF, -MAXF, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  uint32_t state = 12345u;
  const auto pick = [&] {
    state = state * 1664525u + 1013904223u;
    return values[(state >> 16) % std::size(values)];
  };
  const auto random_box = [&] { return box(pick(), pick(), pick(), pick()); };
  for (int round = 0; round < 20000; ++round) {
    const Aabb lanes[4] = {random_box(), random_box(), random_box(), random_box()};
    const Aabb query = round % 2 == 0 ? random_box() : Aabb::new_box({-0.0f, 0.5f}, {0.5f, 1.0f});
    const Aabb4 boxes = Aabb4::from_aabbs(lanes[0], lanes[1], lanes[2], lanes[3]);
    const uint32_t bits = boxes.intersecting_lanes(Aabb4::splat(query));
    const Mask4 mask = boxes.intersects(Aabb4::splat(query));
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(((bits >> j) & 1u) != 0, lanes[j].intersects(query)) << "round " << round << " lane " << j;
      ASSERT_EQ(mask[j], lanes[j].intersects(query)) << "round " << round << " lane " << j;
    }
    ASSERT_EQ(bits >> 4, 0u);
  }
}

TEST(Aabb4, DistanceToPoint) {
  const Aabb4 lanes = Aabb4::from_aabbs(box(0, 0, 1, 1), box(2, 0, 3, 1), box(-3, -4, 0, 0), EMPTY);
  const Lanes4 d = lanes.distance_to_local_point(Point4::splat({0, 0}));
  EXPECT_EQ(d[0], 0.0f);  // on a corner
  EXPECT_EQ(d[1], 2.0f);
  EXPECT_EQ(d[2], 0.0f);  // inside, on the boundary
  // An empty lane is farther than any real cost, so no walk ever opens it.
  EXPECT_FALSE(d[3] < MAXF);
  EXPECT_EQ(lanes.distance_to_local_point(Point4::splat({4, 5}))[1], std::sqrt(17.0f));
}

TEST(Aabb4, ScaleAboutCenterGrowsValidLanesOnly) {
  Aabb4 lanes = Aabb4::from_aabbs(box(0, 0, 2, 4), box(1, 3, 1, 5), box(0, 7, 4, 7), EMPTY);
  lanes.scale_about_center(splat4(0.01f));
  const Aabb a = lanes.extract(0);
  EXPECT_EQ(a.mins.x, 0.0f - (2.0f * 0.01f - 0.0f * 0.01f));
  EXPECT_EQ(a.maxs.y, 4.0f + (4.0f * 0.01f - 0.0f * 0.01f));
  // A flat axis stays flat.
  EXPECT_EQ(lanes.extract(1).mins.x, 1.0f);
  EXPECT_EQ(lanes.extract(1).maxs.x, 1.0f);
  EXPECT_EQ(lanes.extract(2).mins.y, 7.0f);
  EXPECT_EQ(lanes.extract(2).maxs.y, 7.0f);
  EXPECT_EQ(lanes.extract(3), EMPTY);

  // Only the x axis decides validity: an x-inverted lane is left alone even if y is fine.
  Aabb4 inverted = Aabb4::splat(box(2, 0, 1, 1));
  inverted.scale_about_center(splat4(0.5f));
  EXPECT_EQ(inverted.extract(0), box(2, 0, 1, 1));

  Aabb4 loose = Aabb4::splat(box(0, 0, 1, 1));
  loose.loosen({0.0f, 0.5f, 1.0f, 2.0f});
  EXPECT_EQ(loose.extract(1), box(-0.5f, -0.5f, 1.5f, 1.5f));
  EXPECT_EQ(loose.extract(3), box(-2, -2, 3, 3));
}

struct RayCase {
  const char* name;
  Ray ray;
  float max_toi;
  Aabb lane;
  bool hit;
  float entry;  // checked only on a hit
};

TEST(Aabb4, CastLocalRay) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<RayCase> cases = {
      {"from outside", {{-2, 0.5f}, {1, 0}}, 10, box(0, 0, 1, 1), true, 2},
      {"starting inside", {{0.5f, 0.5f}, {1, 1}}, 10, box(0, 0, 1, 1), true, 0},
      {"beyond max time", {{-2, 0.5f}, {1, 0}}, 1.5f, box(0, 0, 1, 1), false, 0},
      {"pointing away", {{-2, 0.5f}, {-1, 0}}, 10, box(0, 0, 1, 1), false, 0},
      {"parallel to x outside its slab", {{-2, 3}, {1, 0}}, 10, box(0, 0, 1, 1), false, 0},
      {"parallel to y outside its slab", {{3, -5}, {0, 1}}, 10, box(0, 0, 1, 1), false, 0},
      {"parallel to y inside its slab", {{0.25f, -5}, {0, 2}}, 10, box(0, 0, 1, 1), true, 2.5f},
      // The origin lies on the slab plane and the reciprocal of the direction overflows.
      {"vanishing x on the slab plane", {{0, -1}, {tiny, 1}}, 10, box(0, 0, 1, 1), true, 1},
      {"vanishing x outside the slab", {{2, -1}, {tiny, 1}}, 10, box(0, 0, 1, 1), false, 0},
      {"vanishing y on the slab plane", {{-3, 1}, {1, -tiny}}, 10, box(0, 0, 1, 1), true, 3},
      {"grazing an edge", {{-1, 1}, {1, 0}}, 10, box(0, 0, 1, 1), true, 1},
      {"zero direction inside", {{0.5f, 0.5f}, {0, 0}}, 10, box(0, 0, 1, 1), true, 0},
      {"zero direction outside", {{1.5f, 0.5f}, {0, 0}}, 10, box(0, 0, 1, 1), false, 0},
      // An empty lane is not rejected by its inversion: a moving ray passes it with entry 0 (it has
      // no child, so nothing is opened; but it still takes its place in the walk's queue).
      {"empty lane", {{-2, 0.5f}, {1, 0.25f}}, 10, EMPTY, true, 0},
      {"empty lane, ray along y", {{0, 0}, {0, 1}}, 10, EMPTY, false, 0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Aabb4 lanes = Aabb4::from_aabbs(EMPTY, c.lane, EMPTY, EMPTY);
    const RayHits4 r = lanes.cast_local_ray(Ray4::splat(c.ray), splat4(c.max_toi));
    EXPECT_EQ(r.hit[1], c.hit);
    EXPECT_FALSE(std::isnan(r.entry[1]));
    if (c.hit) {
      EXPECT_EQ(r.entry[1], c.entry);
    }
    // The empty padding lanes: no slab holds the origin, so a ray that stands still on an axis
    // misses them, and one that moves on both axes passes them at entry 0.
    const auto moves = [](float d) { return d != 0.0f && std::isfinite(1.0f / d); };
    EXPECT_EQ(r.hit[0], moves(c.ray.dir.x) && moves(c.ray.dir.y));
    if (r.hit[0]) {
      EXPECT_EQ(r.entry[0], 0.0f);
    }
  }
}

// --- heap ---

struct Entry {
  uint32_t id;
  float weight;
};
struct Heavier {
  bool operator()(const Entry& a, const Entry& b) const { return a.weight > b.weight; }
};

std::vector<uint32_t> drain(BinaryHeap<Entry, Heavier>& heap) {
  std::vector<uint32_t> out;
  while (auto e = heap.pop()) out.push_back(e->id);
  return out;
}

TEST(BinaryHeap, PopsHeaviestFirst) {
  BinaryHeap<Entry, Heavier> heap;
  for (uint32_t i = 0; i < 9; ++i) heap.push({i, static_cast<float>((i * 5) % 9)});
  EXPECT_EQ(drain(heap), (std::vector<uint32_t>{7, 5, 3, 1, 8, 6, 4, 2, 0}));
}

TEST(BinaryHeap, EqualWeightsComeOutInTheHeapsOwnOrder) {
  // Worked by hand: pushing equal entries moves nothing; each pop walks the hole down the right
  // child (the left is not strictly heavier), then drops the last entry into it.
  BinaryHeap<Entry, Heavier> heap;
  for (uint32_t i = 2; i <= 5; ++i) heap.push({i, 0.0f});
  EXPECT_EQ(drain(heap), (std::vector<uint32_t>{2, 4, 3, 5}));

  for (uint32_t i = 0; i < 7; ++i) heap.push({i, 1.0f});
  EXPECT_EQ(drain(heap), (std::vector<uint32_t>{0, 2, 5, 6, 4, 1, 3}));

  // Mixed weights with ties among the heaviest.
  heap.push({10, 1.0f});
  heap.push({11, 3.0f});
  heap.push({12, 3.0f});
  heap.push({13, 2.0f});
  heap.push({14, 3.0f});
  EXPECT_EQ(drain(heap), (std::vector<uint32_t>{11, 12, 14, 13, 10}));
}

// --- build ---

using Tree = Qbvh<uint32_t>;

Tree tree_over(const std::vector<Aabb>& boxes, float growth = 0.0f) {
  std::vector<std::pair<uint32_t, Aabb>> leaves;
  for (uint32_t i = 0; i < boxes.size(); ++i) leaves.emplace_back(i, boxes[i]);
  Tree t;
  t.rebuild_from(std::span<const std::pair<uint32_t, Aabb>>(leaves), growth);
  return t;
}

// Five boxes of different sizes, all centred on the origin.
std::vector<Aabb> five_around_origin() {
  std::vector<Aabb> boxes;
  for (int i = 1; i <= 5; ++i) boxes.push_back(box(-float(i), -float(i), float(i), float(i)));
  return boxes;
}

void expect_children(const QuadNode& n, std::array<uint32_t, 4> children) { EXPECT_EQ(n.children, children); }

TEST(QbvhBuild, EmptySourceGivesRootAndOneEmptyLeaf) {
  const Tree t = tree_over({});
  ASSERT_EQ(t.nodes.size(), 2u);
  EXPECT_EQ(t.root_box, EMPTY);
  EXPECT_EQ(t.nodes[0].lane_boxes, Aabb4::new_invalid());
  expect_children(t.nodes[0], {1, NO_INDEX, NO_INDEX, NO_INDEX});
  EXPECT_EQ(t.nodes[0].parent, (LanePlace{NO_INDEX, 0}));
  EXPECT_EQ(t.nodes[0].flags, 0);
  expect_children(t.nodes[1], {NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX});
  EXPECT_EQ(t.nodes[1].flags, QuadNode::LEAF_NODE);
  EXPECT_EQ(t.nodes[1].parent, (LanePlace{0, 0}));
  EXPECT_EQ(t.nodes[1].lane_boxes, Aabb4::new_invalid());
  EXPECT_TRUE(t.leaf_slots.empty());
}

TEST(QbvhBuild, UpToFourLeavesShareOneLeafNode) {
  const Tree t = tree_over({box(0, 0, 1, 1), box(2, 0, 3, 1), box(5, 5, 6, 7)});
  ASSERT_EQ(t.nodes.size(), 2u);
  expect_children(t.nodes[1], {0, 1, 2, NO_INDEX});
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(2), box(5, 5, 6, 7));
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(3), EMPTY);
  EXPECT_EQ(t.root_box, box(0, 0, 6, 7));
  EXPECT_EQ(t.nodes[0].lane_boxes.extract(0), t.root_box);
  EXPECT_EQ(t.leaf_slots[2].node, (LanePlace{1, 2}));
  EXPECT_EQ(t.leaf_slots[2].data, 2u);
}

TEST(QbvhBuild, CollectLeafBoxesSkipsSlotsOutsideTheTree) {
  EXPECT_TRUE(tree_over({}).collect_leaf_boxes().empty());

  Tree t = tree_over({box(0, 0, 1, 1), box(2, 0, 3, 1), box(5, 5, 6, 7)});
  t.leaf_slots.push_back(LeafSlot<uint32_t>::fresh());                      // absent datum
  t.leaf_slots.push_back({LanePlace{static_cast<uint32_t>(t.nodes.size()), 0}, 9u});  // node past the end
  const auto leaves = t.collect_leaf_boxes();
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0], (std::pair<uint32_t, Aabb>{0u, box(0, 0, 1, 1)}));
  EXPECT_EQ(leaves[2], (std::pair<uint32_t, Aabb>{2u, box(5, 5, 6, 7)}));
}

TEST(QbvhBuild, FiveBoxesAroundTheOriginSplitOneOneOneTwo) {
  const std::vector<Aabb> boxes = five_around_origin();
  const Tree t = tree_over(boxes);
  // Every centre equals the split point, so x puts all left and the fallback takes 2 left, 3 right;
  // y then splits [0, 1] into [0], [1] and [2, 3, 4] into [2], [3, 4].
  ASSERT_EQ(t.nodes.size(), 6u);
  expect_children(t.nodes[0], {1, NO_INDEX, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[1], {2, 3, 4, 5});
  EXPECT_FALSE(t.nodes[1].is_leaf());
  EXPECT_EQ(t.nodes[1].parent, (LanePlace{0, 0}));
  expect_children(t.nodes[2], {0, NO_INDEX, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[3], {1, NO_INDEX, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[4], {2, NO_INDEX, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[5], {3, 4, NO_INDEX, NO_INDEX});
  for (uint8_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(t.nodes[2 + i].is_leaf());
    EXPECT_EQ(t.nodes[2 + i].parent, (LanePlace{1, i}));
  }
  EXPECT_EQ(t.leaf_slots[3].node, (LanePlace{5, 0}));
  EXPECT_EQ(t.leaf_slots[4].node, (LanePlace{5, 1}));
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(3), boxes[4]);
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(0), boxes[0]);
  EXPECT_EQ(t.root_box, boxes[4]);
}

TEST(QbvhBuild, EmptyGroupStillGetsALeafNode) {
  // Centres x = 0, 1, 2, 3, 10 (mean 3.2): [0, 1, 2, 3] go left, [4] right. All centres share
  // y = 0, so the left side is halved and the single right element goes to the second group.
  std::vector<Aabb> boxes;
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 10.0f}) boxes.push_back(box(x, 0, x, 0));
  const Tree t = tree_over(boxes);
  ASSERT_EQ(t.nodes.size(), 6u);
  expect_children(t.nodes[2], {0, 1, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[3], {2, 3, NO_INDEX, NO_INDEX});
  expect_children(t.nodes[4], {NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX});
  EXPECT_TRUE(t.nodes[4].is_leaf());
  EXPECT_EQ(t.nodes[4].lane_boxes, Aabb4::new_invalid());
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(2), EMPTY);
  expect_children(t.nodes[5], {4, NO_INDEX, NO_INDEX, NO_INDEX});
  EXPECT_EQ(t.root_box, box(0, 0, 10, 0));

  // A single element: x sends it to one side, the fallback gives the left side nothing, and so on
  // down to the last group.
  std::vector<uint32_t> one{0};
  const auto groups = split_four_ways<uint32_t>(one, boxes, {100, 100});
  EXPECT_EQ(groups[0].size(), 0u);
  EXPECT_EQ(groups[1].size(), 0u);
  EXPECT_EQ(groups[2].size(), 0u);
  EXPECT_EQ(groups[3].size(), 1u);
}

TEST(QbvhBuild, PartitionExaminesTheSwappedInElement) {
  // Centres x: 5, 5, -1, 5, -1 around c.x = 0: element 0 swaps with the last (4), which is then
  // examined in place; the left part ends as [4, 2], the right part as [3, 1, 0].
  std::vector<Aabb> boxes = {box(5, 0, 5, 0), box(5, 0, 5, 0), box(-1, 0, -1, 0), box(5, 0, 5, 0), box(-1, 0, -1, 0)};
  std::vector<uint32_t> idx{0, 1, 2, 3, 4};
  // y: every centre at 0 (not above 0), so each side falls back to halving in its current order.
  const auto groups = split_four_ways<uint32_t>(idx, boxes, {0, 0});
  EXPECT_EQ(idx, (std::vector<uint32_t>{4, 2, 3, 1, 0}));
  EXPECT_EQ(groups[0].size(), 1u);
  EXPECT_EQ(groups[1].size(), 1u);
  EXPECT_EQ(groups[2].size(), 1u);
  EXPECT_EQ(groups[3].size(), 2u);
}

TEST(QbvhBuild, GrowthCompoundsTowardsTheRoot) {
  const std::vector<Aabb> boxes = five_around_origin();
  const Tree t = tree_over(boxes, 0.5f);
  // Leaf lane: each side moves out by half the width (2 -> 4 wide).
  EXPECT_EQ(t.nodes[2].lane_boxes.extract(0), box(-2, -2, 2, 2));
  // The inner node scales its lane again (4 -> 8 wide); the root's own lane is not scaled.
  EXPECT_EQ(t.nodes[1].lane_boxes.extract(0), box(-4, -4, 4, 4));
  EXPECT_EQ(t.root_box, t.nodes[1].lane_boxes.to_merged_aabb());
  EXPECT_EQ(t.nodes[0].lane_boxes.extract(0), t.root_box);
}

TEST(QbvhBuild, LeafIndicesBeyondTheCountGrowTheTables) {
  const std::vector<std::pair<uint32_t, Aabb>> leaves = {{3, box(0, 0, 1, 1)}, {0, box(2, 2, 3, 3)}};
  Tree t;
  t.dirty_list = {7};
  t.rebuild_from(std::span<const std::pair<uint32_t, Aabb>>(leaves), 0.0f);
  ASSERT_EQ(t.leaf_slots.size(), 4u);
  EXPECT_EQ(t.leaf_slots[3].node, (LanePlace{1, 0}));
  EXPECT_EQ(t.leaf_slots[0].node, (LanePlace{1, 1}));
  // Unused leaf indices keep fresh slots.
  EXPECT_EQ(t.leaf_slots[1].node.index, NO_INDEX);
  EXPECT_EQ(t.leaf_slots[1].data, NO_INDEX);
  EXPECT_EQ(t.dirty_list, (std::vector<uint32_t>{7}));
}

TEST(QbvhBuildDeathTest, IndexOutsideTheTablesStops) {
  Tree t;
  t.leaf_slots.assign(2, LeafSlot<uint32_t>::fresh());
  const std::vector<Aabb> boxes = {box(0, 0, 1, 1), box(1, 1, 2, 2)};
  std::vector<uint32_t> idx{0, 2};
  EXPECT_DEATH(t.build(idx, boxes, LanePlace{0, 0}, 0.0f), "out of range");
}

// --- walks ---

using Lanes = std::optional<LeafLanes<uint32_t>>;

// What a walk saw at one node: the data of a leaf node, or "inner".
std::string describe(const Lanes& data) {
  if (!data) return "inner";
  std::string s = "leaf";
  for (const uint32_t* d : *data) {
    if (d) {
      s += ' ';
      s += std::to_string(*d);
    }
  }
  return s;
}

TEST(QbvhWalks, TreeWithoutNodes) {
  const Tree t;
  int visits = 0;
  EXPECT_TRUE(t.traverse_depth_first([&](const Aabb4&, const Lanes&) {
    ++visits;
    return VisitStatus::stop();
  }));
  const auto found = t.traverse_best_first([&](float, const Aabb4&, const Lanes&) {
    ++visits;
    return BestFirstVisitStatus<int>::stop(1);
  });
  EXPECT_FALSE(found.has_value());
  EXPECT_EQ(visits, 0);
}

TEST(QbvhWalks, DepthFirstOpensTheLastLaneFirst) {
  const Tree t = tree_over(five_around_origin());
  std::vector<std::string> seen;
  EXPECT_TRUE(t.traverse_depth_first([&](const Aabb4&, const Lanes& data) {
    seen.push_back(describe(data));
    return VisitStatus::continue_with({true, true, true, true});
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "inner", "leaf 3 4", "leaf 2", "leaf 1", "leaf 0"}));

  seen.clear();
  std::vector<uint32_t> lent{42, 43};
  EXPECT_TRUE(t.traverse_depth_first(
      [&](const Aabb4&, const Lanes& data) {
        seen.push_back(describe(data));
        return VisitStatus::continue_with({false, false, false, false});
      },
      &lent));
  EXPECT_EQ(seen.size(), 1u);

  seen.clear();
  EXPECT_FALSE(t.traverse_depth_first([&](const Aabb4&, const Lanes& data) {
    seen.push_back(describe(data));
    return data ? VisitStatus::stop() : VisitStatus::continue_with({true, true, true, true});
  }));
  EXPECT_EQ(seen.back(), "leaf 3 4");
}

// Best-first over the five nested boxes with the origin as the query: every lane costs 0.
struct OriginVisitor {
  std::vector<std::string>* seen;
  // Which leaves report a result, and at what cost.
  std::vector<std::pair<uint32_t, float>> reporting;

  BestFirstVisitStatus<uint32_t> operator()(float, const Aabb4& boxes, const Lanes& data) const {
    seen->push_back(describe(data));
    const Lanes4 d = boxes.distance_to_local_point(Point4::splat({0, 0}));
    Mask4 mask{};
    for (int j = 0; j < 4; ++j) mask[j] = d[j] < MAXF;
    if (!data) return BestFirstVisitStatus<uint32_t>::continue_with(d, mask);
    std::array<std::optional<uint32_t>, 4> results{};
    Lanes4 w = d;
    for (int j = 0; j < 4; ++j) {
      const uint32_t* leaf = (*data)[j];
      if (!leaf) continue;
      for (const auto& [id, cost] : reporting) {
        if (id == *leaf) {
          results[j] = id;
          w[j] = cost;
        }
      }
    }
    return BestFirstVisitStatus<uint32_t>::continue_with(w, mask, results);
  }
};

TEST(QbvhWalks, BestFirstTakesEqualCostNodesInHeapOrder) {
  const Tree t = tree_over(five_around_origin());
  std::vector<std::string> seen;
  EXPECT_FALSE(t.traverse_best_first(OriginVisitor{&seen, {}}).has_value());
  // The four leaf nodes all cost 0; the heap gives them back as nodes 2, 4, 3, 5.
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "inner", "leaf 0", "leaf 2", "leaf 1", "leaf 3 4"}));

  // Equal-cost results in different nodes: the node that leaves the queue first wins. Leaf 2
  // (node 4) comes out before leaf 1 (node 3) even though node 3 was pushed first.
  seen.clear();
  auto found = t.traverse_best_first(OriginVisitor{&seen, {{1, 0.5f}, {2, 0.5f}}});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->second, 2u);
  EXPECT_EQ(found->first, (LanePlace{4, 0}));
  // Node 3 and node 5 still cost 0 < 0.5 and are opened; nothing cheaper replaces the result.
  EXPECT_EQ(seen.size(), 6u);
}

TEST(QbvhWalks, BestFirstLowerLaneWinsATieAndCheaperWinsOverall) {
  const Tree t = tree_over(five_around_origin());
  std::vector<std::string> seen;
  auto found = t.traverse_best_first(OriginVisitor{&seen, {{4, 0.25f}, {3, 0.25f}, {0, 0.75f}}});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->second, 3u);
  EXPECT_EQ(found->first, (LanePlace{5, 0}));
}

TEST(QbvhWalks, BestFirstStops) {
  const Tree t = tree_over(five_around_origin());
  // Stop with a result: the answer carries the stopping node's own place in its parent.
  auto stopped = t.traverse_best_first([&](float, const Aabb4&, const Lanes& data) {
    if (data && *(*data)[0] == 1) return BestFirstVisitStatus<int>::stop(7);
    return BestFirstVisitStatus<int>::continue_with(splat4(0), {true, true, true, true});
  });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->second, 7);
  EXPECT_EQ(stopped->first, (LanePlace{1, 1}));

  // Stop without a result after a hit keeps that hit.
  auto kept = t.traverse_best_first([&](float, const Aabb4&, const Lanes& data) {
    if (!data) return BestFirstVisitStatus<int>::continue_with(splat4(0), {true, true, true, true});
    if (*(*data)[0] == 0) {
      return BestFirstVisitStatus<int>::continue_with(splat4(0.5f), {true, false, false, false}, {9, {}, {}, {}});
    }
    return BestFirstVisitStatus<int>::stop(std::nullopt);
  });
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->second, 9);
  EXPECT_EQ(kept->first, (LanePlace{2, 0}));
}

TEST(QbvhWalks, BestFirstNeverOpensANodeNotCheaperThanTheBest) {
  // Two groups far apart; a result at cost 1 in the near group rules out the far group's node.
  std::vector<Aabb> boxes;
  for (int i = 0; i < 4; ++i) boxes.push_back(box(float(i), 0, float(i) + 0.5f, 1));
  for (int i = 0; i < 4; ++i) boxes.push_back(box(100.0f + i, 0, 100.5f + i, 1));
  const Tree t = tree_over(boxes);
  std::vector<std::string> seen;
  auto found = t.traverse_best_first([&](float, const Aabb4& lanes, const Lanes& data) {
    seen.push_back(describe(data));
    const Lanes4 d = lanes.distance_to_local_point(Point4::splat({0, 0}));
    Mask4 mask{};
    std::array<std::optional<uint32_t>, 4> results{};
    for (int j = 0; j < 4; ++j) {
      mask[j] = d[j] < MAXF;
      if (data && (*data)[j]) results[j] = *(*data)[j];
    }
    return BestFirstVisitStatus<uint32_t>::continue_with(d, mask, results);
  });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->second, 0u);
  // Box 0 touches the origin (cost 0), so even the near group's second node (cost 2) stays shut.
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "inner", "leaf 0 1"}));
}

}  // namespace
}  // namespace quillet2d
