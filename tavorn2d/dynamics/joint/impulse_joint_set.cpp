// Adding joints, choosing the joints each island solves, and removing a body's joints while the
// handle arena keeps following the edges that swap-removal moves.
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"

#include <tuple>

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics {

using data::NO_INDEX;

// Nodes are made on a body's first joint, so a body that was never joined has no entry in
// body_nodes_.
uint32_t ImpulseJointSet::node_of(RigidBodyHandle body) {
  if (const uint32_t* node = body_nodes_.get(body.index)) return *node;
  const uint32_t node = joint_graph_.add_node(body);
  body_nodes_.insert(body.index, node, NO_INDEX);
  return node;
}

ImpulseJointHandle ImpulseJointSet::insert(RigidBodyHandle body1, RigidBodyHandle body2, JointDefinition data,
                                           bool wake_up) {
  const uint32_t node1 = node_of(body1);
  const uint32_t node2 = node_of(body2);
  // The handle is needed before the edge because the edge's payload carries it. It is mapped to
  // the current edge count, the index the appended edge will take: with edges 0 to 2 present, the
  // new joint maps to 3.
  const ImpulseJointHandle handle{joint_ids_.insert(static_cast<uint32_t>(joint_graph_.graph().edge_count()))};
  joint_graph_.add_edge(node1, node2, ImpulseJoint{data, body1, body2, handle, {0.0f, 0.0f, 0.0f}});
  if (wake_up) {
    to_wake_.push_back(body1);
    to_wake_.push_back(body2);
  }
  return handle;
}

// Answers null for a handle that is not live. The pointer leads into the graph's edge storage, so
// do not keep it across an insertion or removal.
const ImpulseJoint* ImpulseJointSet::get(ImpulseJointHandle handle) const {
  const uint32_t* edge = joint_ids_.get(handle.index);
  if (edge == nullptr) return nullptr;
  return &joint_graph_.graph().edge(*edge).payload;
}

ImpulseJoint* ImpulseJointSet::get_mut(ImpulseJointHandle handle, bool wake_up) {
  const uint32_t* edge = joint_ids_.get(handle.index);
  if (edge == nullptr) return nullptr;
  ImpulseJoint& joint = joint_graph_.graph().edge(*edge).payload;
  if (wake_up) {
    to_wake_.push_back(joint.body1);
    to_wake_.push_back(joint.body2);
  }
  return &joint;
}

ImpulseJoint& ImpulseJointSet::joint_at_edge(std::size_t edge) {
  // Checked at full width, before the cast to 32 bits could cut a large index down to a valid one.
  if (edge >= joint_graph_.graph().edge_count()) platform::fatal("index out of bounds: no joint at this edge");
  return joint_graph_.graph().edge(static_cast<uint32_t>(edge)).payload;
}

void ImpulseJointSet::select_active_joints(const IslandManager& islands, const RigidBodySet& bodies,
                                           std::vector<std::vector<uint32_t>>& island_joints) const {
  const std::size_t count = islands.island_count();
  // The caller sizes the lists. Those beyond the island count are allowed but are not cleared.
  if (island_joints.size() < count) platform::fatal("index out of bounds: fewer joint lists than islands");
  for (std::size_t i = 0; i < count; ++i) island_joints[i].clear();

  const auto& edges = joint_graph_.graph().edges();
  // Walking the edges by index leaves each island's list in ascending edge order. The indices hold
  // until a joint is removed.
  for (uint32_t j = 0; j < edges.size(); ++j) {
    const ImpulseJoint& joint = edges[j].payload;
    const PhysicsBody& rb1 = bodies[joint.body1];
    const PhysicsBody& rb2 = bodies[joint.body2];
    if (!joint.data.is_enabled()) continue;

    const bool awake1 = rb1.is_dynamic() && !rb1.sleep.asleep;
    const bool awake2 = rb2.is_dynamic() && !rb2.sleep.asleep;
    // Kept apart from !awake2, because a fixed or kinematic second body is not awake either, yet
    // its joint with an awake first body must be solved.
    const bool asleep2 = rb2.is_dynamic() && rb2.sleep.asleep;
    std::size_t island;
    // Two awake bodies linked by an enabled joint were put in the same island by the traversal, so
    // the first body's index serves both. Pairs with a sleeping body, or with no dynamic body at
    // all, are skipped.
    if (awake1 && !asleep2) {
      island = rb1.island_index;
    } else if (!rb1.is_dynamic() && awake2) {
      island = rb2.island_index;
    } else {
      continue;
    }
    if (island >= island_joints.size()) platform::fatal("index out of bounds: a joint's island has no joint list");
    island_joints[island].push_back(j);
  }
}

std::vector<ImpulseJointHandle> ImpulseJointSet::remove_joints_attached_to_body(RigidBodyHandle handle) {
  std::vector<ImpulseJointHandle> removed;
  const auto node = body_nodes_.remove(handle.index, NO_INDEX);
  if (!node || *node == NO_INDEX) return removed;

  // Copied out first, because each removal below relinks the edge lists and may move edges, which
  // would upset a walk still in progress.
  std::vector<std::tuple<RigidBodyHandle, RigidBodyHandle, ImpulseJointHandle>> attached;
  for (const auto& item : joint_graph_.edges_of(*node)) attached.emplace_back(item.source, item.target, item.payload.handle);

  for (const auto& [source, target, joint] : attached) {
    removed.push_back(joint);
    // The edge index is looked up afresh for each joint, since an earlier removal may have moved
    // this edge and updated its entry.
    const auto edge = joint_ids_.remove(joint.index);
    if (!edge) platform::fatal("internal error: a joint of the graph has no live handle");
    joint_graph_.graph().remove_edge(*edge);
    // Of edges 0 to 4, removing 1 moves edge 4 there, so that joint's entry changes from 4 to 1.
    // Removing 4 itself moves nothing, and the test fails.
    if (*edge < joint_graph_.graph().edge_count()) {
      // The former last edge moved into the freed index.
      joint_ids_[joint_graph_.graph().edge(*edge).payload.handle.index] = *edge;
    }
    to_wake_.push_back(source);
    to_wake_.push_back(target);
  }

  // Nodes are swap-removed as well. If the last node filled the gap, its body must be pointed at
  // the new index, or later lookups would reach the wrong node.
  if (auto moved = joint_graph_.remove_node(*node)) body_nodes_.insert(moved->index, *node, NO_INDEX);
  return removed;
}

// Each branch tests for the exact state it replaces, so repeating a call with the same flag
// changes nothing.
void ImpulseJointSet::propagate_body_enabled_state(RigidBodyHandle handle, bool body_enabled) {
  const uint32_t* node = body_nodes_.get(handle.index);
  if (node == nullptr) return;
  joint_graph_.edges_of_mut(*node, [&](auto item) {
    uint8_t& state = item.payload.data.enabled;
    if (body_enabled && state == JointEnabled::DISABLED_BY_ATTACHED_BODY) {
      state = JointEnabled::ENABLED;
    } else if (!body_enabled && state == JointEnabled::ENABLED) {
      state = JointEnabled::DISABLED_BY_ATTACHED_BODY;
    }
  });
}

// The walk reads the graph as it advances, so joints must not be added or removed while it is in
// use; collect the handles first, as remove_joints_attached_to_body does.
ImpulseJointSet::AttachedEnabledJoints ImpulseJointSet::attached_enabled_joints(RigidBodyHandle handle) const {
  const uint32_t* node = body_nodes_.get(handle.index);
  // A body without a node walks past the end of the node list, which yields nothing.
  return AttachedEnabledJoints(joint_graph_.edges_of(node == nullptr ? NO_INDEX : *node));
}

}  // namespace tavorn2d::dynamics
