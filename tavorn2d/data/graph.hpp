// The small directed graph behind every pairwise relation of the engine (contact pairs, sensor
// pairs, joints). Nodes and edges live in two dense arrays and are removed by moving the last
// element into the hole, so indices stay dense but are positions, not identities. Each node keeps
// two singly linked lists threaded through the edges: the edges it starts and the edges it ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/math.hpp"

namespace tavorn2d::data {

using quillet2d::NO_INDEX;

// Which of a node's two lists; also the matching link of an edge.
inline constexpr int OUTGOING = 0;
inline constexpr int INCOMING = 1;

template <typename N, typename E>
class Graph {
 public:
  struct Node {
    N payload;
    // Heads of the outgoing and incoming lists; NO_INDEX for an empty list.
    std::array<uint32_t, 2> links{NO_INDEX, NO_INDEX};
  };
  struct Edge {
    E payload;
    // Next edge in the source's outgoing list, next edge in the target's incoming list.
    std::array<uint32_t, 2> links{NO_INDEX, NO_INDEX};
    // Source node, target node.
    std::array<uint32_t, 2> ends{NO_INDEX, NO_INDEX};
  };

  Graph() = default;
  Graph(std::size_t node_capacity, std::size_t edge_capacity) {
    nodes_.reserve(node_capacity);
    edges_.reserve(edge_capacity);
  }

  uint32_t add_node(N payload) {
    // NO_INDEX is the no-node value, so the array must stay below that many elements.
    if (nodes_.size() >= NO_INDEX) platform::fatal("internal error: Graph::add_node: too many nodes");
    nodes_.push_back(Node{std::move(payload), {NO_INDEX, NO_INDEX}});
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  // The new edge becomes the head of a's outgoing list and of b's incoming list.
  uint32_t add_edge(uint32_t a, uint32_t b, E payload) {
    if (edges_.size() >= NO_INDEX) platform::fatal("internal error: Graph::add_edge: too many edges");
    if ((a > b ? a : b) >= nodes_.size()) platform::fatal("Graph::add_edge: node indices out of bounds");
    const auto e = static_cast<uint32_t>(edges_.size());
    edges_.push_back(Edge{std::move(payload), {nodes_[a].links[OUTGOING], nodes_[b].links[INCOMING]}, {a, b}});
    nodes_[a].links[OUTGOING] = e;
    nodes_[b].links[INCOMING] = e;
    return e;
  }

  std::optional<E> remove_edge(uint32_t e) {
    if (e >= edges_.size()) return std::nullopt;
    const auto [s, t] = edges_[e].ends;
    const auto [l0, l1] = edges_[e].links;
    if (s < nodes_.size()) replace_link(s, OUTGOING, e, l0);
    if (t < nodes_.size()) replace_link(t, INCOMING, e, l1);

    std::optional<E> payload(std::move(edges_[e].payload));
    const auto last = static_cast<uint32_t>(edges_.size() - 1);
    if (e != last) edges_[e] = std::move(edges_[last]);
    edges_.pop_back();

    if (e < edges_.size()) {
      // The former last edge now sits at e: the two links that led to `last` must lead to e.
      const auto [ms, mt] = edges_[e].ends;
      if (ms < nodes_.size()) replace_link(ms, OUTGOING, last, e);
      if (mt < nodes_.size()) replace_link(mt, INCOMING, last, e);
    }
    return payload;
  }

  // Removes the node with all its edges; the last node moves into its slot.
  std::optional<N> remove_node(uint32_t n) {
    if (n >= nodes_.size()) return std::nullopt;
    for (int k : {OUTGOING, INCOMING}) {
      while (nodes_[n].links[k] < edges_.size()) remove_edge(nodes_[n].links[k]);
    }

    std::optional<N> payload(std::move(nodes_[n].payload));
    const auto last = static_cast<uint32_t>(nodes_.size() - 1);
    if (n != last) nodes_[n] = std::move(nodes_[last]);
    nodes_.pop_back();

    if (n < nodes_.size()) {
      for (int k : {OUTGOING, INCOMING}) {
        for (uint32_t e = nodes_[n].links[k]; e < edges_.size(); e = edges_[e].links[k]) edges_[e].ends[k] = n;
      }
    }
    return payload;
  }

  // Undirected: an edge a→b first, else an edge b→a.
  std::optional<uint32_t> find_edge(uint32_t a, uint32_t b) const {
    if (a >= nodes_.size()) return std::nullopt;
    for (uint32_t e = nodes_[a].links[OUTGOING]; e < edges_.size(); e = edges_[e].links[OUTGOING]) {
      if (edges_[e].ends[INCOMING] == b) return e;
    }
    for (uint32_t e = nodes_[a].links[INCOMING]; e < edges_.size(); e = edges_[e].links[INCOMING]) {
      if (edges_[e].ends[OUTGOING] == b) return e;
    }
    return std::nullopt;
  }

  std::optional<std::pair<uint32_t, uint32_t>> edge_endpoints(uint32_t e) const {
    if (e >= edges_.size()) return std::nullopt;
    return std::pair{edges_[e].ends[OUTGOING], edges_[e].ends[INCOMING]};
  }

  const Node& node(uint32_t n) const { return nodes_[checked(n, nodes_.size())]; }
  Node& node(uint32_t n) { return nodes_[checked(n, nodes_.size())]; }
  const Edge& edge(uint32_t e) const { return edges_[checked(e, edges_.size())]; }
  Edge& edge(uint32_t e) { return edges_[checked(e, edges_.size())]; }

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }
  // The edges in place, for a pass over all of them that changes no link.
  std::span<Edge> edges_mut() { return edges_; }
  std::size_t node_count() const { return nodes_.size(); }
  std::size_t edge_count() const { return edges_.size(); }

 private:
  static uint32_t checked(uint32_t i, std::size_t len) {
    if (i >= len) platform::fatal("index out of bounds: graph element index beyond the array");
    return i;
  }

  // In list k of `node`, the link holding `from` takes `to`. The walk stops at the first match or
  // at a link that names no edge.
  void replace_link(uint32_t node, int k, uint32_t from, uint32_t to) {
    uint32_t* link = &nodes_[node].links[k];
    while (true) {
      if (*link == from) {
        *link = to;
        return;
      }
      if (*link >= edges_.size()) return;
      link = &edges_[*link].links[k];
    }
  }

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
};

}  // namespace tavorn2d::data
