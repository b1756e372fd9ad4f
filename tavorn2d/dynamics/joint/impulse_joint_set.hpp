// The joints the velocity solver enforces with impulses between pairs of rigid bodies: a graph
// whose nodes are bodies and whose edges are joints, plus a handle arena that gives each joint a
// stable handle although graph edges move when others are removed.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "tavorn2d/data/arena.hpp"
#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/data/walk_iterator.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/geometry/interaction_graph.hpp"

namespace tavorn2d::dynamics {

struct IslandManager;
class RigidBodySet;

struct ImpulseJointHandle {
  platform::Index index;

  constexpr bool operator==(const ImpulseJointHandle&) const = default;
  constexpr auto operator<=>(const ImpulseJointHandle&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ImpulseJointHandle& h) {
  return os << "ImpulseJointHandle(" << h.index << ")";
}

// The weight of one joint-graph edge, which runs from body 1's node to body 2's.
struct ImpulseJoint {
  JointDefinition data;
  RigidBodyHandle body1;
  RigidBodyHandle body2;
  ImpulseJointHandle handle;
  // Accumulated impulses of the locked axes (x, y, rotation), written back by the solver.
  std::array<float, 3> impulses{0.0f, 0.0f, 0.0f};
};

class ImpulseJointSet {
 public:
  using JointGraph = geometry::PairGraph<RigidBodyHandle, ImpulseJoint>;

  struct AttachedJoint {
    RigidBodyHandle body1;
    RigidBodyHandle body2;
    ImpulseJointHandle handle;
    const ImpulseJoint& joint;
  };

  // The enabled joints of one body, in the joint graph's edge order: the edges the body starts
  // (newest first), then those it ends without starting them. Lazy: each step resumes the walk.
  class AttachedEnabledJoints {
   public:
    explicit AttachedEnabledJoints(JointGraph::EdgesOf walk) : walk_(walk) {}
    std::optional<AttachedJoint> next() {
      while (auto item = walk_.next()) {
        if (!item->payload.data.is_enabled()) continue;
        return AttachedJoint{item->source, item->target, item->payload.handle, item->payload};
      }
      return std::nullopt;
    }
    using iterator = data::WalkIterator<AttachedEnabledJoints, AttachedJoint>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

   private:
    JointGraph::EdgesOf walk_;
  };

  ImpulseJointSet() : joint_ids_(data::Arena<uint32_t>::with_capacity(4)) {}

  // Adds a joint from body1 to body2; with `wake_up` both bodies are queued for waking.
  ImpulseJointHandle insert(RigidBodyHandle body1, RigidBodyHandle body2, JointDefinition data, bool wake_up);
  const ImpulseJoint* get(ImpulseJointHandle handle) const;
  // For changing a joint's definition (motor targets, limits, enabled state); with `wake_up` both
  // bodies are queued for waking so the change takes effect on sleeping bodies.
  ImpulseJoint* get_mut(ImpulseJointHandle handle, bool wake_up);
  // The joint on graph edge `edge`, as the solver's rows name it; an index beyond the edges stops the
  // program.
  ImpulseJoint& joint_at_edge(std::size_t edge);
  std::size_t len() const { return joint_ids_.len(); }

  // Empties the first island_count() lists and fills them with the edge indices of the joints each
  // active island must solve.
  void select_active_joints(const IslandManager& islands, const RigidBodySet& bodies,
                            std::vector<std::vector<uint32_t>>& island_joints) const;
  // Removes every joint touching the body and answers their handles; both bodies of each removed
  // joint are queued for waking.
  std::vector<ImpulseJointHandle> remove_joints_attached_to_body(RigidBodyHandle handle);
  // A disabled body disables its enabled joints; enabling it brings back those it disabled. Joints
  // the user disabled keep their state.
  void propagate_body_enabled_state(RigidBodyHandle handle, bool body_enabled);
  AttachedEnabledJoints attached_enabled_joints(RigidBodyHandle handle) const;

  const JointGraph& joint_graph() const { return joint_graph_; }
  std::vector<RigidBodyHandle>& to_wake() { return to_wake_; }
  const std::vector<RigidBodyHandle>& to_wake() const { return to_wake_; }
  const data::Coarena<uint32_t>& body_nodes() const { return body_nodes_; }

 private:
  uint32_t node_of(RigidBodyHandle body);

  // Body slot → its node in the joint graph.
  data::Coarena<uint32_t> body_nodes_;
  // Joint handle → its edge index in the joint graph.
  data::Arena<uint32_t> joint_ids_;
  JointGraph joint_graph_;
  std::vector<RigidBodyHandle> to_wake_;
};

}  // namespace tavorn2d::dynamics
