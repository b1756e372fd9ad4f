// The island and sleep bookkeeping of a world: which dynamic bodies are awake, which kinematic
// bodies may move, which resting bodies fall asleep, and how the awake bodies are grouped into
// islands that the velocity solver handles one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::geometry {
class ColliderSet;
class NarrowPhase;
}  // namespace tavorn2d::geometry

namespace tavorn2d::dynamics {

// Visits the edges of one node of a pair graph in the order of the graph's own walk (PairGraph::
// EdgesOf: the node's outgoing list, then its incoming list without the edges it starts), read
// straight from the graph's arrays. The island traversal walks the contact and joint graphs for
// every awake body, and the general walk builds an item per edge; Debug builds check the order.
template <typename Handle, typename E, typename Visit>
void for_each_edge_of(const geometry::PairGraph<Handle, E>& pair_graph, uint32_t node, Visit&& visit) {
  const auto& graph = pair_graph.graph();
  if (node >= graph.node_count()) return;
  const auto* nodes = graph.nodes().data();
  const auto* edges = graph.edges().data();
  const std::size_t edge_count = graph.edge_count();
#ifndef NDEBUG
  std::vector<const E*> expected;
  for (auto walk = pair_graph.edges_of(node); auto item = walk.next();) expected.push_back(&item->payload);
  std::size_t visited = 0;
  const auto check = [&](const E& payload) {
    if (visited >= expected.size() || expected[visited] != &payload) {
      platform::fatal("internal error: an island walk left its graph's edge order");
    }
    visited += 1;
  };
#endif
  for (int list : {data::OUTGOING, data::INCOMING}) {
    for (uint32_t e = nodes[node].links[list]; e < edge_count; e = edges[e].links[list]) {
      if (list == data::INCOMING && edges[e].ends[data::OUTGOING] == node) continue;
#ifndef NDEBUG
      check(edges[e].payload);
#endif
      visit(edges[e]);
    }
  }
#ifndef NDEBUG
  if (visited != expected.size()) platform::fatal("internal error: an island walk left its graph's edge order");
#endif
}

struct IslandManager {
  // Awake, enabled dynamic bodies; after an island update, grouped island by island.
  std::vector<RigidBodyHandle> awake_dynamic_bodies;
  // Kinematic bodies that may move.
  std::vector<RigidBodyHandle> moving_kinematic_bodies;
  // Island start offsets into awake_dynamic_bodies followed by the end of the last island.
  std::vector<std::size_t> active_islands;
  // Per island, the largest extra_solver_iterations of its bodies.
  std::vector<std::size_t> island_additional_iterations;
  // Work lists of the island update.
  std::vector<RigidBodyHandle> sleep_candidates;
  std::vector<RigidBodyHandle> traversal_stack;
  uint32_t update_stamp = 0;

  // Wakes a dynamic body unless a caller set its sleep state since the last step, and puts it on
  // the awake list when it is enabled and not already at its recorded position there. `strong` also
  // restarts its rest timer. Handles naming no body, and bodies that are not dynamic, are ignored.
  void wake_body(RigidBodySet& bodies, RigidBodyHandle handle, bool strong);

  std::size_t island_count() const { return active_islands.empty() ? 0 : active_islands.size() - 1; }
  std::span<const RigidBodyHandle> island_bodies(std::size_t island) const;

  // Updates sleep and rebuilds the islands once per pass of the step. `push_contact_bodies(collider,
  // stack)` pushes, for each contact pair of the collider in graph order whose manifolds hold a
  // solver contact, the other collider's parent body. Joint partners are followed through the
  // enabled impulse joints, then through the enabled multibody joints when a multibody set is given.
  template <typename PushContactBodies>
  void update_active_set(float dt, float length_unit, RigidBodySet& bodies, const ImpulseJointSet& impulse_joints,
                         std::size_t min_island_size, PushContactBodies&& push_contact_bodies,
                         const MultibodyJointSet* multibody_joints = nullptr);

  // The island update as the step runs it: a collider's contact partners are the pairs of the narrow
  // phase's contact graph whose manifolds hold a solver contact.
  void update_active_set_with_contacts(float dt, float length_unit, RigidBodySet& bodies,
                                       const geometry::ColliderSet& colliders, const geometry::NarrowPhase& narrow_phase,
                                       const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                                       std::size_t min_island_size);

 private:
  // Takes the awake set apart from its back, advances each body's rest timer and sorts the bodies
  // into sleep candidates and traversal roots; two updates in a row keep the bodies' order.
  void energy_pass(float dt, float length_unit, RigidBodySet& bodies);
  // Places a body reached by the traversal into the island being filled.
  void place(RigidBodyHandle handle, PhysicsBody& body);
  void sleep_pass(RigidBodySet& bodies);
};

template <typename PushContactBodies>
void IslandManager::update_active_set(float dt, float length_unit, RigidBodySet& bodies,
                                      const ImpulseJointSet& impulse_joints, std::size_t min_island_size,
                                      PushContactBodies&& push_contact_bodies,
                                      const MultibodyJointSet* multibody_joints) {
  if (min_island_size == 0) platform::fatal("The minimum island size must be at least 1.");
  update_stamp += 1;
  traversal_stack.clear();
  sleep_candidates.clear();
  energy_pass(dt, length_unit, bodies);

  // A moving kinematic body keeps everything it touches awake; one at rest wakes nothing.
  for (RigidBodyHandle handle : moving_kinematic_bodies) {
    const PhysicsBody& body = bodies[handle];
    const BodyVelocity& v = body.velocity;
    if (v.linvel.x == 0.0f && v.linvel.y == 0.0f && v.angvel == 0.0f) continue;
    for (geometry::ColliderHandle collider : body.colliders()) push_contact_bodies(collider, traversal_stack);
  }

  active_islands.clear();
  island_additional_iterations.clear();
  active_islands.push_back(0);
  std::size_t root_marker = (traversal_stack.size() > 1 ? traversal_stack.size() : 1) - 1;
  std::size_t extra = 0;
  // Without any joint there are no joint partners to look up. With at most one dynamic body in the
  // set, every partner the traversal could push is fixed, kinematic or the body itself, already
  // placed by the time it is popped: the traversal would pass over each of them.
  const bool may_link = bodies.dynamic_body_count() > 1;
  const bool has_impulse_joints = may_link && impulse_joints.len() != 0;
  while (!traversal_stack.empty()) {
    const RigidBodyHandle handle = traversal_stack.back();
    traversal_stack.pop_back();
    PhysicsBody& body = bodies[handle];
    // Fixed and kinematic bodies never pass the awake state on.
    if (body.update_stamp == update_stamp || !body.is_dynamic()) continue;

    if (traversal_stack.size() < root_marker) {
      // A root the current island's traversal did not reach: small islands are merged until they
      // reach the minimum size, but bodies wanting a different iteration count never share one.
      if (extra != body.extra_solver_iterations ||
          awake_dynamic_bodies.size() - active_islands.back() >= min_island_size) {
        island_additional_iterations.push_back(extra);
        active_islands.push_back(awake_dynamic_bodies.size());
        extra = 0;
      }
      root_marker = traversal_stack.size();
    }
    if (body.extra_solver_iterations > extra) extra = body.extra_solver_iterations;

    if (may_link) {
      for (geometry::ColliderHandle collider : body.colliders()) push_contact_bodies(collider, traversal_stack);
    }
    if (has_impulse_joints) {
      // The enabled joints in the order attached_enabled_joints gives them.
      if (const uint32_t* node = impulse_joints.body_nodes().get(handle.index)) {
        const auto& joint_nodes = impulse_joints.joint_graph().graph().nodes();
        for_each_edge_of(impulse_joints.joint_graph(), *node, [&](const auto& edge) {
          if (!edge.payload.data.is_enabled()) return;
          if (edge.ends[data::OUTGOING] >= joint_nodes.size() || edge.ends[data::INCOMING] >= joint_nodes.size()) {
            platform::fatal("index out of bounds: graph edge end beyond the node list");
          }
          const RigidBodyHandle body1 = joint_nodes[edge.ends[data::OUTGOING]].payload;
          const RigidBodyHandle body2 = joint_nodes[edge.ends[data::INCOMING]].payload;
          traversal_stack.push_back(body1 == handle ? body2 : body1);
        });
      }
    }
    if (may_link && multibody_joints != nullptr) {
      multibody_joints->for_each_attached_with_enabled_joint(
          handle, [&](RigidBodyHandle other) { traversal_stack.push_back(other); });
    }
    place(handle, body);
  }
  island_additional_iterations.push_back(extra);
  active_islands.push_back(awake_dynamic_bodies.size());

  sleep_pass(bodies);
}

}  // namespace tavorn2d::dynamics
