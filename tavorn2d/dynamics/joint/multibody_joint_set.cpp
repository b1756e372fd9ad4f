// Building, cutting and querying the multibody joints of a world.
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"

#include <utility>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics {

using quillet2d::Isometry;
using quillet2d::Rotation;

namespace {

// Keeps three stores in step: the arena of multibodies, an entry per body with its multibody, link
// position and graph node, and a graph with an edge from parent to child for each joint. Insertion
// grows a tree by one link, first making a root if the parent has no entry; removal takes the
// whole multibody out of the arena, splits it and registers the pieces again. Both leave entries
// only for bodies in multibodies of at least two links. Bodies to wake are merely queued in
// wake_list_.
const BodyLink INVALID_LINK{};

}  // namespace

uint32_t MultibodyJointSet::add_node(RigidBodyHandle body) { return connectivity_.add_node(body); }

void MultibodyJointSet::forget_body(RigidBodyHandle body) {
  const BodyLink* link = body_links_.get(body.index);
  if (link == nullptr) return;
  // The node number is copied out first, since link points into the store that the next call
  // changes.
  const uint32_t node = link->graph_node;
  body_links_.remove(body.index, INVALID_LINK);
  connectivity_.remove_node(node);
  // The last node moves into the freed place. With 5 nodes, removing node 1 brings node 4 there,
  // and that body's entry must change from 4 to 1. If the last node itself was removed, node
  // equals the new count and there is nothing to repair.
  if (node < connectivity_.node_count()) {
    const RigidBodyHandle moved = connectivity_.node(node).payload;
    if (BodyLink* moved_link = body_links_.get_mut(moved.index)) moved_link->graph_node = node;
  }
}

std::variant<RigidBodyHandle, MultibodyJointRefused> MultibodyJointSet::insert(RigidBodyHandle parent,
                                                                               RigidBodyHandle child,
                                                                               const JointDefinition& data,
                                                                               const RigidBodySet& bodies,
                                                                               bool wake_up) {
  if (parent == child) return MultibodyJointRefused{"A body cannot be jointed to itself."};
  const PhysicsBody* parent_body = bodies.get(parent);
  const PhysicsBody* child_body = bodies.get(child);
  if (parent_body == nullptr || child_body == nullptr) return MultibodyJointRefused{"No such body."};
  if (!child_body->is_dynamic()) return MultibodyJointRefused{"A multibody link below the root must be dynamic."};
  // Requiring a child without an entry gives each link a single parent and rules out cycles. It
  // also means that an existing multibody cannot be hung below another body by its root.
  if (body_links_.get(child.index) != nullptr) {
    return MultibodyJointRefused{"The child body is already a multibody link."};
  }

  MultibodyJoint joint;
  joint.data = data;
  // The coordinates that put the link where its body is now, along the free axes.
  const Isometry rel = (parent_body->position * data.local_frame1).inverse() * (child_body->position * data.local_frame2);
  if (joint.x_free()) joint.coords[0] = rel.translation.x;
  if (joint.y_free()) joint.coords[1] = rel.translation.y;
  if (joint.angle_free()) {
    joint.coords[2] = platform::dmath::atan2(rel.rotation.im, rel.rotation.re);
    const platform::dmath::SinCos sc = platform::dmath::sin_cos(joint.coords[2]);
    joint.rotation = Rotation::from_cos_sin(sc.cos, sc.sin);
  }

  const BodyLink* parent_link = body_links_.get(parent.index);
  BodyLink parent_entry;
  if (parent_link == nullptr) {
    Multibody multibody;
    multibody.append_link(std::nullopt, parent, MultibodyJoint::fixed(parent_body->position));
    multibody.links[0].world_pose = parent_body->position;
    parent_entry = BodyLink{multibodies_.insert(std::move(multibody)), 0, add_node(parent)};
    body_links_.insert(parent.index, parent_entry, INVALID_LINK);
  } else {
    // Copied by value, so that nothing below relies on parent_link staying valid while body_links_
    // grows.
    parent_entry = *parent_link;
  }

  Multibody& multibody = multibodies_[parent_entry.multibody];
  // Read before the append, when the current size is the position the new link will take.
  const std::size_t link_index = multibody.links.size();
  multibody.append_link(parent_entry.link, child, joint);
  multibody.links[link_index].world_pose = child_body->position;
  const uint32_t child_node = add_node(child);
  connectivity_.add_edge(parent_entry.graph_node, child_node, NoEdgeData{});
  body_links_.insert(child.index, BodyLink{parent_entry.multibody, link_index, child_node}, INVALID_LINK);
  if (wake_up) {
    wake_list_.push_back(child);
    wake_list_.push_back(parent);
  }
  return child;
}

void MultibodyJointSet::remove(RigidBodyHandle handle, bool wake_up) {
  const BodyLink* entry = body_links_.get(handle.index);
  if (entry == nullptr) return;
  const BodyLink r = *entry;
  // A root has no joint to a parent: there is nothing to cut.
  if (multibodies_[r.multibody].link(r.link).is_root()) return;

  // Splitting consumes the multibody, so it is taken out of the arena whole. The reference link
  // points into removed and must not be used after the move into remove_link; parent_body is
  // copied for that reason.
  std::optional<Multibody> removed = multibodies_.remove(r.multibody);
  if (!removed) platform::fatal("No element at index");
  const MultibodyLink& link = removed->link(r.link);
  const RigidBodyHandle parent_body = removed->link(link.parent_index).rigid_body;
  const BodyLink* parent_entry = body_links_.get(parent_body.index);
  if (parent_entry == nullptr) platform::fatal("No element at index");
  // The edge has to go before the loop over the pieces: forget_body can renumber nodes, and the
  // copy in r.graph_node would not follow.
  if (const auto edge = connectivity_.find_edge(parent_entry->graph_node, r.graph_node)) {
    connectivity_.remove_edge(*edge);
  }
  if (wake_up) {
    wake_list_.push_back(handle);
    wake_list_.push_back(parent_body);
  }

  std::vector<Multibody> pieces = std::move(*removed).remove_link(r.link, true);
  // Cutting B out of the chain A, B, C leaves A alone and B together with C. A is forgotten, while
  // B and C get a new multibody index and the positions 0 and 1 by their order in the piece.
  for (Multibody& piece : pieces) {
    if (piece.links.size() == 1) {
      // A lone link (the cut link without children, or the parent left alone) no longer takes part
      // in any multibody joint.
      forget_body(piece.links[0].rigid_body);
      continue;
    }
    std::vector<RigidBodyHandle> members;
    members.reserve(piece.links.size());
    // The handles are gathered before the piece is moved away, because the entries can be
    // rewritten only once the arena has returned the new index.
    for (const MultibodyLink& l : piece.links) members.push_back(l.rigid_body);
    const platform::Index index = multibodies_.insert(std::move(piece));
    for (std::size_t k = 0; k < members.size(); ++k) {
      BodyLink* member = body_links_.get_mut(members[k].index);
      if (member == nullptr) platform::fatal("No element at index");
      member->multibody = index;
      member->link = k;
    }
  }
}

void MultibodyJointSet::remove_joints_attached_to_rigid_body(RigidBodyHandle handle) {
  const BodyLink* link = body_links_.get(handle.index);
  if (link == nullptr) return;
  const uint32_t n = link->graph_node;
  // Joints are collected first and cut afterwards, since each cut changes the edge lists being
  // walked.
  std::vector<RigidBodyHandle> to_remove;
  const auto& nodes = connectivity_.nodes();
  const auto& edges = connectivity_.edges();
  auto record = [&](uint32_t e) {
    const RigidBodyHandle b1 = connectivity_.node(edges[e].ends[data::OUTGOING]).payload;
    const RigidBodyHandle b2 = connectivity_.node(edges[e].ends[data::INCOMING]).payload;
    // The incoming end is the child, which names the joint: a neighbour for edges that start at
    // this body, the body itself for the edge to its parent.
    to_remove.push_back(b2);
    wake_list_.push_back(b1);
    wake_list_.push_back(b2);
  };
  for (uint32_t e = nodes[n].links[data::OUTGOING]; e < edges.size(); e = edges[e].links[data::OUTGOING]) record(e);
  for (uint32_t e = nodes[n].links[data::INCOMING]; e < edges.size(); e = edges[e].links[data::INCOMING]) {
    // An edge from a node to itself would already have been recorded by the first walk.
    if (edges[e].ends[data::OUTGOING] != n) record(e);
  }
  // Each call looks up its entry afresh, so it follows the indices rewritten by earlier cuts. With
  // its last joint cut, the body is a lone link and loses its entry and node too.
  for (RigidBodyHandle joint : to_remove) remove(joint, true);
}

std::optional<MultibodyJointSet::JointBetween> MultibodyJointSet::joint_between(RigidBodyHandle rb1,
                                                                                RigidBodyHandle rb2) const {
  const BodyLink* l1 = body_links_.get(rb1.index);
  const BodyLink* l2 = body_links_.get(rb2.index);
  if (l1 == nullptr || l2 == nullptr || l1->multibody != l2->multibody) return std::nullopt;
  const Multibody* multibody = multibodies_.get(l1->multibody);
  if (multibody == nullptr) return std::nullopt;
  if (l1->link < multibody->links.size()) {
    const MultibodyLink& link1 = multibody->links[l1->link];
    // Only a direct parent and child match; siblings, or a link and its grandparent, give nullopt.
    // The root test keeps whatever a root holds in parent_index from matching by chance.
    if (!link1.is_root() && link1.parent_index == l2->link) return JointBetween{rb1, l1->multibody, l1->link};
  }
  if (l2->link < multibody->links.size()) {
    const MultibodyLink& link2 = multibody->links[l2->link];
    if (!link2.is_root() && link2.parent_index == l1->link) return JointBetween{rb2, l1->multibody, l2->link};
  }
  return std::nullopt;
}

}  // namespace tavorn2d::dynamics
