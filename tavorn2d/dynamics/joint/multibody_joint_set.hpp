// The world's articulated bodies: which rigid body is which link of which multibody, the graph of
// bodies joined by multibody joints, and the bodies to wake at the next step. Nothing in the
// engine adds a multibody yet, so the set stays empty; body removal already asks it to drop the
// body's joints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "tavorn2d/data/coarena.hpp"
#include "tavorn2d/data/graph.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::dynamics {

// The link a body is: its multibody, its position in that multibody, and its connectivity node.
struct BodyLink {
  platform::Index multibody;
  std::size_t link = 0;
  uint32_t graph_node = data::NO_INDEX;
  constexpr bool operator==(const BodyLink&) const = default;
};

class MultibodyJointSet {
 public:
  struct NoEdgeData {};

  MultibodyJointSet() : connectivity_(10, 10) {}

  // Drops every multibody joint attached to a body that is being removed.
  void remove_joints_attached_to_rigid_body(RigidBodyHandle handle);

  const data::Coarena<BodyLink>& body_links() const { return body_links_; }
  const data::Graph<RigidBodyHandle, NoEdgeData>& connectivity() const { return connectivity_; }
  std::vector<RigidBodyHandle>& wake_list() { return wake_list_; }
  const std::vector<RigidBodyHandle>& wake_list() const { return wake_list_; }

 private:
  data::Coarena<BodyLink> body_links_;
  data::Graph<RigidBodyHandle, NoEdgeData> connectivity_;
  std::vector<RigidBodyHandle> wake_list_;
};

}  // namespace tavorn2d::dynamics
