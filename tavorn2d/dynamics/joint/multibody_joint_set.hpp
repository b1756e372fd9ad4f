// The world's articulated bodies: which rigid body is which link of which multibody, the graph of
// bodies joined by multibody joints (parent to child), and the bodies to wake at the next step.
// A multibody joint is named by the handle of its child body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "tavorn2d/data/arena.hpp"
#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/data/graph.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/multibody.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::dynamics {

class RigidBodySet;

// The link a body is: its multibody, its position in that multibody, and its connectivity node.
struct BodyLink {
  platform::Index multibody;
  std::size_t link = 0;
  uint32_t graph_node = data::NO_INDEX;
  constexpr bool operator==(const BodyLink&) const = default;
};

// Why an insertion was refused; nothing changed.
struct MultibodyJointRefused {
  std::string message;
};

class MultibodyJointSet {
 public:
  struct NoEdgeData {};
  using Connectivity = data::Graph<RigidBodyHandle, NoEdgeData>;

  struct JointBetween {
    RigidBodyHandle joint;  // the child body's handle
    platform::Index multibody;
    std::size_t link;  // the child link
  };

  MultibodyJointSet() : multibodies_(data::Arena<Multibody>::with_capacity(4)), connectivity_(10, 10) {}

  // Attaches `child` to `parent` by a joint. A parent that is no link yet becomes the root of a new
  // multibody (with a fixed root joint; a dynamic root turns free at the next step). The child must
  // be a live dynamic body that is no link yet; its joint coordinates are read from the two bodies'
  // current poses, so the link keeps its place along the free axes. With `wake_up` both bodies are
  // woken at the next step. Returns the joint's handle (the child's).
  std::variant<RigidBodyHandle, MultibodyJointRefused> insert(RigidBodyHandle parent, RigidBodyHandle child,
                                                              const JointDefinition& data, const RigidBodySet& bodies,
                                                              bool wake_up);
  // Cuts the joint of a link from its parent; the pieces become multibodies of their own. A handle
  // that names no link, or names a root (which has no joint to a parent), changes nothing.
  void remove(RigidBodyHandle joint, bool wake_up);
  // Drops every multibody joint attached to a body that is being removed.
  void remove_joints_attached_to_rigid_body(RigidBodyHandle handle);
  // The joint between two bodies that are parent and child links of one multibody, either order.
  std::optional<JointBetween> joint_between(RigidBodyHandle rb1, RigidBodyHandle rb2) const;

  // Calls f(body) for each body joined to `handle` by an enabled multibody joint, in connectivity
  // order: the edges the body starts (newest first), then those it ends.
  template <typename F>
  void for_each_attached_with_enabled_joint(RigidBodyHandle handle, F&& f) const;

  const BodyLink* link_of(RigidBodyHandle body) const { return body_links_.get(body.index); }
  const Multibody* get(platform::Index multibody) const { return multibodies_.get(multibody); }
  Multibody* get_mut(platform::Index multibody) { return multibodies_.get_mut(multibody); }
  // Strict lookups for handles the engine keeps: a stale one stops with "No element at index".
  const Multibody& operator[](platform::Index multibody) const { return multibodies_[multibody]; }
  Multibody& operator[](platform::Index multibody) { return multibodies_[multibody]; }

  const data::Arena<Multibody>& multibodies() const { return multibodies_; }
  data::Arena<Multibody>& multibodies() { return multibodies_; }
  const data::Coarena<BodyLink>& body_links() const { return body_links_; }
  const Connectivity& connectivity() const { return connectivity_; }
  std::vector<RigidBodyHandle>& wake_list() { return wake_list_; }
  const std::vector<RigidBodyHandle>& wake_list() const { return wake_list_; }

 private:
  uint32_t add_node(RigidBodyHandle body);
  // Removes a body's node and entry, repairing the entry of the node moved into its place.
  void forget_body(RigidBodyHandle body);

  data::Arena<Multibody> multibodies_;
  data::Coarena<BodyLink> body_links_;
  Connectivity connectivity_;
  std::vector<RigidBodyHandle> wake_list_;
};

template <typename F>
void MultibodyJointSet::for_each_attached_with_enabled_joint(RigidBodyHandle handle, F&& f) const {
  const BodyLink* link = body_links_.get(handle.index);
  if (link == nullptr) return;
  const uint32_t n = link->graph_node;
  const auto& nodes = connectivity_.nodes();
  const auto& edges = connectivity_.edges();
  if (n >= nodes.size()) platform::fatal("index out of bounds: connectivity node beyond the node list");
  auto visit = [&](uint32_t e) {
    const auto [s, t] = edges[e].ends;
    if (s >= nodes.size() || t >= nodes.size()) platform::fatal("index out of bounds: edge end beyond the node list");
    const RigidBodyHandle source = nodes[s].payload;
    const RigidBodyHandle target = nodes[t].payload;
    const RigidBodyHandle other = source == handle ? target : source;
    if (const auto joint = joint_between(handle, other)) {
      if ((*this)[joint->multibody].link(joint->link).joint.data.is_enabled()) f(other);
    }
  };
  for (uint32_t e = nodes[n].links[data::OUTGOING]; e < edges.size(); e = edges[e].links[data::OUTGOING]) visit(e);
  for (uint32_t e = nodes[n].links[data::INCOMING]; e < edges.size(); e = edges[e].links[data::INCOMING]) {
    if (edges[e].ends[data::OUTGOING] != n) visit(e);
  }
}

}  // namespace tavorn2d::dynamics
