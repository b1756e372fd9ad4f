#include "tavorn2d/data/graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/geometry/interaction_graph.hpp"

namespace {

using platform::Index;
using tavorn2d::data::Coarena;
using tavorn2d::data::Graph;
using tavorn2d::data::NO_INDEX;
using tavorn2d::geometry::ColliderGraphNodes;
using tavorn2d::geometry::ColliderHandle;
using tavorn2d::geometry::PairGraph;

ColliderHandle ch(uint32_t slot, uint32_t generation = 0) { return ColliderHandle{Index{slot, generation}}; }

// Every edge must be reachable exactly once from its source's outgoing list and once from its
// target's incoming list, and the lists must hold nothing else.
template <typename N, typename E>
void expect_consistent(const Graph<N, E>& g) {
  std::vector<int> out(g.edge_count(), 0), in(g.edge_count(), 0);
  for (uint32_t n = 0; n < g.node_count(); ++n) {
    for (uint32_t e = g.node(n).links[0]; e != NO_INDEX; e = g.edge(e).links[0]) {
      ASSERT_LT(e, g.edge_count());
      EXPECT_EQ(g.edge(e).ends[0], n);
      ++out[e];
    }
    for (uint32_t e = g.node(n).links[1]; e != NO_INDEX; e = g.edge(e).links[1]) {
      ASSERT_LT(e, g.edge_count());
      EXPECT_EQ(g.edge(e).ends[1], n);
      ++in[e];
    }
  }
  for (std::size_t e = 0; e < g.edge_count(); ++e) {
    EXPECT_EQ(out[e], 1) << "edge " << e;
    EXPECT_EQ(in[e], 1) << "edge " << e;
  }
}

TEST(Graph, RemovingEdgeZeroOfThreeMovesTheLastEdgeAndRepairsItsLinks) {
  Graph<char, std::string> g;
  for (char c : {'a', 'b', 'c', 'd'}) g.add_node(c);
  g.add_edge(0, 1, "ab");
  g.add_edge(1, 2, "bc");
  g.add_edge(2, 3, "cd");
  EXPECT_EQ(g.remove_edge(0), "ab");
  expect_consistent(g);
  ASSERT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.edge(0).payload, "cd");
  for (auto [a, b, e] : {std::tuple{2u, 3u, 0u}, {3u, 2u, 0u}, {1u, 2u, 1u}, {2u, 1u, 1u}}) {
    EXPECT_EQ(g.find_edge(a, b), e) << a << "-" << b;
  }
  EXPECT_FALSE(g.find_edge(0, 1).has_value());
  EXPECT_FALSE(g.find_edge(9, 1).has_value());
  EXPECT_FALSE(g.remove_edge(2).has_value());

  // The last edge moves nothing.
  EXPECT_EQ(g.remove_edge(1), "bc");
  expect_consistent(g);
  EXPECT_EQ(g.edge_endpoints(0), (std::pair{2u, 3u}));
}

TEST(Graph, SwapRemovalKeepsListsRightWithLoopsAndSharedEnds) {
  Graph<int, int> g;
  for (int n = 0; n < 3; ++n) g.add_node(n);
  // Many edges through node 1, with loops on 1 and 2, removed in an order that moves loops around.
  const std::vector<std::pair<uint32_t, uint32_t>> ends{{0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 0}, {0, 2}};
  for (std::size_t i = 0; i < ends.size(); ++i) g.add_edge(ends[i].first, ends[i].second, static_cast<int>(i));
  for (uint32_t e : {1u, 0u, 2u, 1u}) {
    ASSERT_TRUE(g.remove_edge(e).has_value());
    expect_consistent(g);
  }
  ASSERT_EQ(g.edge_count(), 3u);
  for (uint32_t e = 0; e < g.edge_count(); ++e) {
    const auto [s, t] = *g.edge_endpoints(e);
    EXPECT_EQ(ends[g.edge(e).payload], (std::pair{s, t}));
    EXPECT_EQ(g.find_edge(s, t), e);
  }
}

TEST(Graph, RemovingANodeWithALoopDropsItsEdgesAndRenumbersTheLastNode) {
  Graph<char, int> g;
  for (char c : {'a', 'b', 'c'}) g.add_node(c);
  g.add_edge(0, 0, 1);  // loop
  g.add_edge(2, 0, 2);
  g.add_edge(0, 1, 3);
  g.add_edge(1, 2, 4);
  g.add_edge(2, 2, 5);  // loop on the node that will move
  EXPECT_EQ(g.remove_node(0), 'a');
  expect_consistent(g);
  ASSERT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.node(0).payload, 'c');
  ASSERT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.find_edge(1, 0).has_value(), true);  // b→c, c now at 0
  EXPECT_EQ(g.edge(*g.find_edge(1, 0)).payload, 4);
  EXPECT_EQ(g.edge(*g.find_edge(0, 0)).payload, 5);
  EXPECT_FALSE(g.remove_node(2).has_value());
  EXPECT_EQ(g.remove_node(1), 'b');  // the last node: nothing moves
  expect_consistent(g);
  EXPECT_EQ(g.edge_count(), 1u);
}

TEST(GraphDeathTest, AddEdgeToAMissingNodeStops) {
  Graph<int, int> g;
  g.add_node(0);
  EXPECT_DEATH(g.add_edge(0, 1, 0), "Graph::add_edge: node indices out of bounds");
}

using Pairs = PairGraph<ColliderHandle, int>;

std::vector<int> walk(const Pairs& g, uint32_t node) {
  std::vector<int> seen;
  for (const auto& item : g.edges_of(node)) seen.push_back(item.payload);
  return seen;
}

TEST(PairGraph, EdgesOfGivesOutgoingNewestFirstThenIncomingWithoutLoops) {
  Pairs g;
  for (uint32_t k = 0; k < 3; ++k) g.add_node(ch(k));
  g.add_edge(0, 1, 1);
  g.add_edge(2, 0, 2);
  g.add_edge(0, 0, 3);
  g.add_edge(0, 2, 4);
  EXPECT_EQ(walk(g, 0), (std::vector<int>{4, 3, 1, 2}));
  EXPECT_EQ(walk(g, 1), (std::vector<int>{1}));  // target of its only edge
  EXPECT_TRUE(walk(g, 7).empty());

  auto first = *g.edges_of(2).next();
  EXPECT_EQ(first.source, ch(2));
  EXPECT_EQ(first.target, ch(0));

  std::vector<int> mut_order;
  g.edges_of_mut(0, [&](auto item) {
    mut_order.push_back(item.payload);
    item.payload *= 10;
  });
  EXPECT_EQ(mut_order, (std::vector<int>{3, 2, 4, 30, 1}));  // incoming list, then outgoing list, the loop twice
  EXPECT_EQ(g.edge_between(1, 0)->payload, 10);
}

TEST(PairGraph, RemovingACollidersNodesRepointsTheMovedColliderInBothGraphs) {
  Pairs contacts;
  PairGraph<ColliderHandle, bool> sensors;
  Coarena<ColliderGraphNodes> records;
  const ColliderGraphNodes none = ColliderGraphNodes::invalid();
  // Colliders a(slot 0), b(slot 3), c(slot 5, generation 2). a and c meet in both graphs, b only in
  // the contact graph; c owns the last node of each graph.
  const ColliderHandle a = ch(0), b = ch(3), c = ch(5, 2);
  // Nodes in the order a, b, c in the contact graph and a, c in the intersection graph.
  const uint32_t ca = contacts.add_node(a), cb = contacts.add_node(b), cc = contacts.add_node(c);
  const uint32_t sa = sensors.add_node(a), sc = sensors.add_node(c);
  records.insert(a.index, {ca, sa}, none);
  records.insert(b.index, {cb, NO_INDEX}, none);
  records.insert(c.index, {cc, sc}, none);
  contacts.add_edge(ca, cb, 1);
  contacts.add_edge(cc, ca, 2);
  contacts.add_edge(cb, cc, 3);
  contacts.add_edge(cc, cc, 4);
  sensors.add_edge(sa, sc, true);
  const auto before = walk(contacts, records.get(c.index)->contact_node);

  tavorn2d::geometry::remove_collider_graph_nodes(records, contacts, sensors, a);
  EXPECT_EQ(records.get(a.index), nullptr);
  EXPECT_EQ(*records.get(c.index), (ColliderGraphNodes{0, 0}));  // took a's former indices
  EXPECT_EQ(records.get(b.index)->contact_node, 1u);
  EXPECT_EQ(contacts.graph().node(0).payload, c);
  EXPECT_EQ(sensors.graph().node(0).payload, c);
  EXPECT_EQ(walk(contacts, 0), (std::vector<int>{4, 3}));
  EXPECT_EQ(before, (std::vector<int>{4, 2, 3}));
  EXPECT_EQ(contacts.edge_between(1, 0)->payload, 3);
  EXPECT_EQ(sensors.graph().edge_count(), 0u);
  expect_consistent(contacts.graph());

  // Removing c (now node 0, b is the last node) moves b into index 0.
  tavorn2d::geometry::remove_collider_graph_nodes(records, contacts, sensors, c);
  EXPECT_EQ(records.get(b.index)->contact_node, 0u);
  EXPECT_TRUE(walk(contacts, 0).empty());
  // A collider without a record is nothing to remove.
  tavorn2d::geometry::remove_collider_graph_nodes(records, contacts, sensors, ch(9));
}

TEST(Coarena, EnsurePairLengthensWithEntriesNoHandleMatches) {
  Coarena<int> table;
  auto [x, y] = table.ensure_pair(Index{5, 1}, Index{2, 0}, 7);
  x = 50;
  y = 20;
  ASSERT_EQ(table.entries().size(), 6u);
  for (uint32_t k : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(table.entries()[k].generation, 0xFFFFFFFFu);
    EXPECT_EQ(table.get(Index{k, 0}), nullptr);
  }
  EXPECT_EQ(*table.get(Index{5, 1}), 50);
  EXPECT_EQ(*table.get(Index{2, 0}), 20);
  // A reused slot with a newer generation starts from the default, not the old value.
  auto [fresh, kept] = table.ensure_pair(Index{5, 2}, Index{2, 0}, 7);
  EXPECT_EQ(fresh, 7);
  EXPECT_EQ(kept, 20);
  EXPECT_EQ(table.get(Index{5, 1}), nullptr);
  EXPECT_EQ(table.remove(Index{5, 2}, -1), 7);
  EXPECT_FALSE(table.remove(Index{5, 2}, -1).has_value());
}

TEST(CoarenaDeathTest, EnsurePairOfOneSlotStops) {
  Coarena<int> table;
  EXPECT_DEATH(table.ensure_pair(Index{1, 0}, Index{1, 3}, 0), "Cannot index the same object twice.");
}

}  // namespace
