// Pair-level operations over the graph whose nodes are handles (colliders in the narrow phase's
// contact and intersection graphs, bodies in the joint graph), and the narrow phase's per-collider
// record of its node in each of its two graphs, which must follow every node swap-removal.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/fatal.hpp"
#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/data/graph.hpp"
#include "tavorn2d/data/walk_iterator.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::geometry {

using data::INCOMING;
using data::NO_INDEX;
using data::OUTGOING;

template <typename Handle, typename E>
class PairGraph {
 public:
  using Graph = data::Graph<Handle, E>;

  template <typename Payload>
  struct BasicItem {
    Handle source;
    Handle target;
    Payload& payload;
  };
  using Item = BasicItem<const E>;
  using MutItem = BasicItem<E>;

  // The walk over a node's edges: outgoing list from its head, then incoming list from its head
  // skipping edges the node itself starts (a loop is reported once). The island traversal calls this
  // same walk `interactions_with`.
  class EdgesOf {
   public:
    EdgesOf(const Graph* graph, uint32_t node) : graph_(graph), node_(node) {
      if (node < graph->node_count()) {
        pass_ = OUTGOING;
        edge_ = graph->node(node).links[OUTGOING];
        settle();
      }
    }
    // The next edge, or none at the end; each call resumes where the previous one stopped.
    std::optional<Item> next() {
      if (pass_ < 0) return std::nullopt;
      const auto& e = graph_->edge(edge_);
      const auto& nodes = graph_->nodes();
      if (e.ends[OUTGOING] >= nodes.size() || e.ends[INCOMING] >= nodes.size()) {
        platform::fatal("index out of bounds: graph edge end beyond the node list");
      }
      Item item{nodes[e.ends[OUTGOING]].payload, nodes[e.ends[INCOMING]].payload, e.payload};
      edge_ = e.links[pass_];
      settle();
      return item;
    }

    using iterator = data::WalkIterator<EdgesOf, Item>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

   private:
    // Moves to the next edge to report: switches lists at the end of the outgoing one, and skips
    // loops in the incoming one.
    void settle() {
      const std::size_t count = graph_->edge_count();
      while (true) {
        if (edge_ >= count) {
          if (pass_ == OUTGOING) {
            pass_ = INCOMING;
            edge_ = graph_->node(node_).links[INCOMING];
            continue;
          }
          pass_ = -1;
          return;
        }
        if (pass_ == INCOMING && graph_->edge(edge_).ends[OUTGOING] == node_) {
          edge_ = graph_->edge(edge_).links[INCOMING];
          continue;
        }
        return;
      }
    }

    const Graph* graph_;
    uint32_t node_;
    int pass_ = -1;
    uint32_t edge_ = NO_INDEX;
  };

  PairGraph() : graph_(10, 10) {}

  uint32_t add_node(Handle handle) { return graph_.add_node(handle); }
  uint32_t add_edge(uint32_t node1, uint32_t node2, E payload) { return graph_.add_edge(node1, node2, std::move(payload)); }

  std::optional<E> remove_edge(uint32_t node1, uint32_t node2) {
    const auto e = graph_.find_edge(node1, node2);
    if (!e) return std::nullopt;
    return graph_.remove_edge(*e);
  }

  // Removes the node and its edges; answers the handle of the node moved into the freed index, so
  // the owner can point that object at its new node. None when the removed node was the last.
  std::optional<Handle> remove_node(uint32_t node) {
    graph_.remove_node(node);
    if (node < graph_.node_count()) return graph_.node(node).payload;
    return std::nullopt;
  }

  std::optional<Item> edge_between(uint32_t node1, uint32_t node2) const {
    const auto e = graph_.find_edge(node1, node2);
    if (!e) return std::nullopt;
    const auto& edge = graph_.edge(*e);
    return Item{graph_.node(edge.ends[OUTGOING]).payload, graph_.node(edge.ends[INCOMING]).payload, edge.payload};
  }

  EdgesOf edges_of(uint32_t node) const { return EdgesOf(&graph_, node); }

  // Every edge of the node with mutable payload: the whole incoming list, then the whole outgoing
  // list, loops included in both. A broken link or end stops the program.
  template <typename F>
  void edges_of_mut(uint32_t node, F&& visit) {
    if (node >= graph_.node_count()) return;
    for (int k : {INCOMING, OUTGOING}) {
      uint32_t e = graph_.node(node).links[k];
      while (e != NO_INDEX) {
        if (e >= graph_.edge_count()) platform::fatal("internal error: graph list link beyond the edge array");
        auto& edge = graph_.edge(e);
        if (edge.ends[OUTGOING] >= graph_.node_count() || edge.ends[INCOMING] >= graph_.node_count()) {
          platform::fatal("internal error: graph edge end beyond the node array");
        }
        visit(MutItem{graph_.node(edge.ends[OUTGOING]).payload, graph_.node(edge.ends[INCOMING]).payload, edge.payload});
        e = edge.links[k];
      }
    }
  }

  const Graph& graph() const { return graph_; }
  Graph& graph() { return graph_; }

 private:
  Graph graph_;
};

// Where a collider sits in the narrow phase's two graphs; NO_INDEX until it first takes part in a
// pair of that graph.
struct ColliderGraphNodes {
  uint32_t contact_node = NO_INDEX;
  uint32_t sensor_node = NO_INDEX;

  static constexpr ColliderGraphNodes invalid() { return {}; }
  constexpr bool operator==(const ColliderGraphNodes&) const = default;
};

// Takes a removed collider out of both graphs and repoints the collider whose node was moved into
// the freed index. A moved node whose collider has no record means the table and the graphs
// disagree.
template <typename ContactPayload, typename SensorPayload>
void remove_collider_graph_nodes(data::Coarena<ColliderGraphNodes>& graph_nodes,
                                 PairGraph<ColliderHandle, ContactPayload>& contact_graph,
                                 PairGraph<ColliderHandle, SensorPayload>& intersection_graph, ColliderHandle removed) {
  const auto record = graph_nodes.remove(removed.index, ColliderGraphNodes::invalid());
  if (!record) return;
  if (record->sensor_node != NO_INDEX) {
    if (auto moved = intersection_graph.remove_node(record->sensor_node)) {
      ColliderGraphNodes* nodes = graph_nodes.get_mut(moved->index);
      if (nodes == nullptr) platform::fatal("internal error: a moved intersection-graph node has no collider record");
      nodes->sensor_node = record->sensor_node;
    }
  }
  if (record->contact_node != NO_INDEX) {
    if (auto moved = contact_graph.remove_node(record->contact_node)) {
      ColliderGraphNodes* nodes = graph_nodes.get_mut(moved->index);
      if (nodes == nullptr) platform::fatal("internal error: a moved contact-graph node has no collider record");
      nodes->contact_node = record->contact_node;
    }
  }
}

}  // namespace tavorn2d::geometry
