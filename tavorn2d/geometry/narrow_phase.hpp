// The narrow phase keeps every collider pair the broad phase found close: solid pairs in a contact
// graph with their persistent manifolds, pairs with a sensor in an intersection graph with their
// overlap state. It reacts to removed and changed colliders, brings the pairs up to date twice per
// step, reports collisions through the event handler and lists the manifolds the solver needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/data/walk_iterator.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_pair_event.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/contact_pair.hpp"
#include "tavorn2d/geometry/interaction_graph.hpp"

namespace tavorn2d::dynamics {
struct IslandManager;
class RigidBodySet;
class ImpulseJointSet;
class MultibodyJointSet;
}  // namespace tavorn2d::dynamics
namespace tavorn2d::pipeline {
class PhysicsEvents;
class PhysicsHooks;
}  // namespace tavorn2d::pipeline

namespace tavorn2d::geometry {

class ColliderSet;

// Which graph a pair is removed from.
enum class RemovalTarget : uint8_t {
  ContactGraph = 0,
  IntersectionGraph = 1,
  // The intersection graph when either collider is a sensor, else the contact graph.
  Automatic = 2,
};

// One sensor pair as the queries report it: the handles of the edge's source and target.
struct IntersectionPairItem {
  ColliderHandle collider1;
  ColliderHandle collider2;
  bool overlapping = false;
};

class NarrowPhase {
 public:
  using ContactGraph = PairGraph<ColliderHandle, ContactPair>;
  using IntersectionGraph = PairGraph<ColliderHandle, SensorPair>;
  using ColliderPair = std::pair<ColliderHandle, ColliderHandle>;

  // The contact pairs of one collider, in the graph's edge order for its node.
  class ContactPairsWith {
   public:
    explicit ContactPairsWith(ContactGraph::EdgesOf walk) : walk_(walk) {}
    std::optional<std::reference_wrapper<const ContactPair>> next() {
      if (auto item = walk_.next()) return std::cref(item->payload);
      return std::nullopt;
    }
    using iterator = data::WalkIterator<ContactPairsWith, std::reference_wrapper<const ContactPair>>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

   private:
    ContactGraph::EdgesOf walk_;
  };

  // The sensor pairs of one collider, in the graph's edge order for its node.
  class IntersectionPairsWith {
   public:
    explicit IntersectionPairsWith(IntersectionGraph::EdgesOf walk) : walk_(walk) {}
    std::optional<IntersectionPairItem> next() {
      if (auto item = walk_.next()) return IntersectionPairItem{item->source, item->target, item->payload.overlapping};
      return std::nullopt;
    }
    using iterator = data::WalkIterator<IntersectionPairsWith, IntersectionPairItem>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

   private:
    IntersectionGraph::EdgesOf walk_;
  };

  // With the default dispatcher.
  NarrowPhase();
  explicit NarrowPhase(std::shared_ptr<const quillet2d::PersistentQueryDispatcher> query_dispatcher);

  // Removed colliders leave both graphs (with the stopped events of pairs that had started); changed
  // colliders wake their neighbours, and a collider that turned sensor or solid moves its pairs to
  // the other graph.
  void handle_user_changes(dynamics::IslandManager* islands, std::span<const ColliderHandle> modified_colliders,
                           std::span<const ColliderHandle> removed_colliders, const ColliderSet& colliders,
                           dynamics::RigidBodySet& bodies, pipeline::PhysicsEvents& events);
  // Starts a pair for two colliders of different bodies, in the intersection graph when either is a
  // sensor. A pair that exists already (in either order) is kept as it is.
  void add_pair(const ColliderSet& colliders, ColliderPair pair);
  void remove_pair(dynamics::IslandManager* islands, const ColliderSet& colliders, dynamics::RigidBodySet& bodies,
                   ColliderPair pair, pipeline::PhysicsEvents& events, RemovalTarget mode);
  // The broad phase's report, in order: deletions with the automatic target, additions.
  void register_pairs(dynamics::IslandManager* islands, const ColliderSet& colliders, dynamics::RigidBodySet& bodies,
                      std::span<const broad_phase_multi_sap::BroadPhasePairEvent> pair_events,
                      pipeline::PhysicsEvents& events);

  // Rebuilds the manifolds and solver contacts of every pair with a changed collider.
  void compute_contacts(float prediction_distance, float dt, const dynamics::RigidBodySet& bodies,
                        const ColliderSet& colliders, const dynamics::ImpulseJointSet& impulse_joints,
                        const dynamics::MultibodyJointSet& multibody_joints,
                        std::span<const ColliderHandle> modified_colliders, const pipeline::PhysicsHooks& hooks,
                        pipeline::PhysicsEvents& events);
  // Re-tests the overlap of every sensor pair with a changed collider. Every collider whose changes
  // go beyond bits 0 and 1 must be on `modified_colliders`, as the pipeline keeps them.
  void compute_intersections(const dynamics::RigidBodySet& bodies, const ColliderSet& colliders,
                             std::span<const ColliderHandle> modified_colliders, const pipeline::PhysicsHooks& hooks,
                             pipeline::PhysicsEvents& events);

  // Empties the three lists and fills them with what the solver must handle in this step: the
  // contact-graph indices of the pairs that gave a manifold, the manifolds, and per active island
  // the positions of its manifolds in `out_manifolds`. The manifold pointers stay valid while the
  // graph is not changed.
  void select_active_contacts(const dynamics::IslandManager& islands, const dynamics::RigidBodySet& bodies,
                              std::vector<uint32_t>& out_contact_pairs,
                              std::vector<quillet2d::ContactManifold*>& out_manifolds,
                              std::vector<std::vector<uint32_t>>& out_island_manifolds);

  // Inline: the island traversal asks this for every collider of every body it visits.
  ContactPairsWith contact_pairs_with(ColliderHandle collider) const {
    const ColliderGraphNodes* nodes = collider_nodes_.get(collider.index);
    return ContactPairsWith(contact_graph_.edges_of(nodes == nullptr ? NO_INDEX : nodes->contact_node));
  }
  IntersectionPairsWith intersection_pairs_with(ColliderHandle collider) const {
    const ColliderGraphNodes* nodes = collider_nodes_.get(collider.index);
    return IntersectionPairsWith(intersection_graph_.edges_of(nodes == nullptr ? NO_INDEX : nodes->sensor_node));
  }
  // The pair of the two colliders in either argument order; its collider1 is the one the pair was
  // created with first.
  const ContactPair* contact_pair(ColliderHandle collider1, ColliderHandle collider2) const;
  const SensorPair* intersection_pair(ColliderHandle collider1, ColliderHandle collider2) const;
  // The contact pair at an index of the contact graph's edge array.
  const ContactPair& contact_pair_at_index(uint32_t index) const;

  const ContactGraph& contact_graph() const { return contact_graph_; }
  const IntersectionGraph& intersection_graph() const { return intersection_graph_; }
  const data::Coarena<ColliderGraphNodes>& collider_nodes() const { return collider_nodes_; }
  const std::shared_ptr<const quillet2d::PersistentQueryDispatcher>& query_dispatcher() const {
    return query_dispatcher_;
  }

 private:
  ContactGraph contact_graph_;
  IntersectionGraph intersection_graph_;
  data::Coarena<ColliderGraphNodes> collider_nodes_;
  std::shared_ptr<const quillet2d::PersistentQueryDispatcher> query_dispatcher_;
  // The edges one contact or intersection update visits; kept only to reuse its storage.
  std::vector<uint32_t> edge_scratch_;
};

}  // namespace tavorn2d::geometry
