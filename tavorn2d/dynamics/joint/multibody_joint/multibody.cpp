// Multibody structure and kinematics: links, the root's switch between fixed and free, forward
// kinematics with the link Jacobians, writing link poses into the bodies, and splitting.
#include "tavorn2d/dynamics/joint/multibody_joint/multibody.hpp"

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics {

using quillet2d::Isometry;
using quillet2d::Rotation;
using quillet2d::Vector2;

namespace {

// w × v for a scalar angular velocity w.
Vector2 cross(float w, Vector2 v) { return {-w * v.y, w * v.x}; }

void check_pair(std::size_t from, std::size_t to, std::size_t len, const char* overlap, const char* range) {
  if (from == to) platform::fatal(overlap);
  if (from >= len || to >= len) platform::fatal(range);
}

}  // namespace

// The buffer is never shrunk, but growing may move its storage, so a raw pointer into it must be
// taken after this call, as fill_jacobians does.
void ensure_jacobian_room(std::vector<float>& buffer, std::size_t start, std::size_t len) {
  if (buffer.size() < start + len) buffer.resize(start + len, 0.0f);
}

// Packs the kept entries down to first_removed and zeroes the tail. kept holds ascending indices
// above first_removed, so each read lies ahead of its write and a forward loop loses nothing. With
// first_removed 3 and kept {4, 6} in 7 entries, v[3] takes v[4], v[4] takes v[6], and v[5] and
// v[6] become 0.
void SolvedDofs::rearrange(std::span<float> v) const {
  if (!first_removed) return;
  const std::size_t f = *first_removed;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    check_pair(kept[j], f + j, v.size(), "Rows range pair: the ranges must not overlap.",
               "Rows range pair: index out of range.");
    v[f + j] = v[kept[j]];
  }
  for (std::size_t k = f + kept.size(); k < v.size(); ++k) v[k] = 0.0f;
}

// Undoes rearrange for the kept entries; the removed ones come back as 0, not with their old
// values. The loop runs from the last entry down: with first_removed 3 and kept {4, 6}, v[4] must
// move to v[6] before v[3] is written to v[4].
void SolvedDofs::restore(std::span<float> v) const {
  if (!first_removed) return;
  const std::size_t f = *first_removed;
  for (std::size_t j = kept.size(); j-- > 0;) {
    check_pair(kept[j], f + j, v.size(), "Rows range pair: the ranges must not overlap.",
               "Rows range pair: index out of range.");
    v[kept[j]] = v[f + j];
    v[f + j] = 0.0f;
  }
}

// update_dynamics applies this together with rearrange_rows, so row k and column k of a mass
// matrix still belong to the same degree of freedom and the solved system ends up in the top-left
// block that the LU reads.
void SolvedDofs::rearrange_columns(DMatrix& m) const {
  if (!first_removed) return;
  const std::size_t f = *first_removed;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    check_pair(kept[j], f + j, m.cols(), "Columns range pair: the ranges must not overlap.",
               "Columns range pair: index out of range.");
    for (std::size_t r = 0; r < m.rows(); ++r) m(r, f + j) = m(r, kept[j]);
  }
  for (std::size_t c = f + kept.size(); c < m.cols(); ++c) {
    for (std::size_t r = 0; r < m.rows(); ++r) m(r, c) = 0.0f;
  }
}

void SolvedDofs::rearrange_rows(DMatrix& m) const {
  if (!first_removed) return;
  const std::size_t f = *first_removed;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    check_pair(kept[j], f + j, m.rows(), "Rows range pair: the ranges must not overlap.",
               "Rows range pair: index out of range.");
    for (std::size_t c = 0; c < m.cols(); ++c) m(f + j, c) = m(kept[j], c);
  }
  for (std::size_t r = f + kept.size(); r < m.rows(); ++r) {
    for (std::size_t c = 0; c < m.cols(); ++c) m(r, c) = 0.0f;
  }
}

const MultibodyLink& Multibody::link(std::size_t i) const {
  if (i >= links.size()) platform::fatal("No element at index");
  return links[i];
}

MultibodyLink& Multibody::link(std::size_t i) {
  if (i >= links.size()) platform::fatal("No element at index");
  return links[i];
}

void Multibody::append_link(std::optional<std::size_t> parent_index, RigidBodyHandle body,
                            const MultibodyJoint& joint) {
  // Only the first link may come without a parent, and a later one must name a link already in the
  // list. That keeps one root at index 0 and parents ahead of their children, the order the loops
  // of this class rely on.
  if (parent_index.has_value() != !links.empty()) platform::fatal("internal error: a multibody has one root");
  if (parent_index && *parent_index >= links.size()) platform::fatal("internal error: parent link out of range");
  MultibodyLink link;
  link.joint = joint;
  link.index = links.size();
  // The joint takes the block of k entries at the end of the joint-space vectors, so this must
  // read ndofs before it is raised. With 3 degrees present and a one-degree joint, assembly_id is
  // 3 and ndofs becomes 4.
  link.assembly_id = ndofs;
  link.parent_index = parent_index.value_or(0);
  link.rigid_body = body;
  const std::size_t k = joint.ndofs();
  ndofs += k;
  velocities.resize(ndofs, 0.0f);
  damping.resize(ndofs, 0.0f);
  accelerations.resize(ndofs, 0.0f);
  links.push_back(link);
  link_jacobians.emplace_back();
  link_accelerations.emplace_back();
}

// The first pass shares the links out among the results, the second rebuilds each result's vectors
// and numbering from the old arrays. In a chain 0-1-2-3, cutting link 1 gives {0} and {2, 3};
// cutting only its joint gives {0} and {1, 2, 3}. Cutting the root link makes each of its children
// a root.
std::vector<Multibody> Multibody::remove_link(std::size_t r, bool joint_only) && {
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> link_to_result(links.size(), NONE);
  std::vector<std::size_t> old_to_new(links.size(), NONE);
  std::vector<Multibody> result;
  // Old link index of every link of each result, in order.
  std::vector<std::vector<std::size_t>> members;

  for (std::size_t i = 0; i < links.size(); ++i) {
    if (!joint_only && i == r) continue;
    const MultibodyLink& link = links[i];
    const bool new_root = i == 0 || (joint_only ? i == r : link.parent_index == r);
    if (new_root) {
      link_to_result[i] = result.size();
      result.emplace_back(self_contacts);
      members.emplace_back();
    } else {
      if (link.parent_index >= links.size() || link_to_result[link.parent_index] == NONE) {
        platform::fatal("internal error: a link's parent comes after it");
      }
      link_to_result[i] = link_to_result[link.parent_index];
    }
    Multibody& target = result[link_to_result[i]];
    old_to_new[i] = target.links.size();
    MultibodyLink moved = link;
    // The old joint measured its pose from a parent that is no longer there, so a fixed joint at
    // the world pose replaces it, and ndofs counts that new joint.
    if (new_root) moved.joint = MultibodyJoint::fixed(link.world_pose);
    target.ndofs += moved.joint.ndofs();
    target.links.push_back(moved);
    members[link_to_result[i]].push_back(i);
  }

  for (std::size_t m = 0; m < result.size(); ++m) {
    Multibody& mb = result[m];
    mb.velocities.assign(mb.ndofs, 0.0f);
    mb.damping.assign(mb.ndofs, 0.0f);
    mb.accelerations.assign(mb.ndofs, 0.0f);
    mb.link_jacobians.assign(mb.links.size(), DMatrix{});
    mb.link_accelerations.assign(mb.links.size(), LinkVelocity{});
    std::size_t a = 0;
    for (std::size_t k = 0; k < mb.links.size(); ++k) {
      MultibodyLink& link = mb.links[k];
      const std::size_t old = members[m][k];
      const std::size_t dofs = link.joint.ndofs();
      // A new root's old joint degrees of freedom are dropped with its old joint.
      if (k != 0) {
        const std::size_t from = links[old].assembly_id;
        for (std::size_t d = 0; d < dofs; ++d) {
          mb.velocities[a + d] = velocities[from + d];
          mb.damping[a + d] = damping[from + d];
          mb.accelerations[a + d] = accelerations[from + d];
        }
      }
      link.index = k;
      link.assembly_id = a;
      link.parent_index = k == 0 ? 0 : old_to_new[links[old].parent_index];
      a += dofs;
    }
    // This matches the fixed root joint, whatever the body's type; forward_kinematics compares the
    // flag with the body and frees the root if it is dynamic.
    mb.root_is_dynamic = false;
  }
  return result;
}

// The root's degrees of freedom sit at the front of each vector, so a change of root joint shifts
// all later assembly ids. Freeing a fixed root that has two degrees behind it takes ndofs from 2
// to 5 and the first child's assembly_id from 0 to 3; the three new entries start at zero.
void Multibody::set_root_type(const RigidBodySet& bodies, bool dynamic, bool read_root_pose) {
  MultibodyLink& root = links[0];
  const Isometry pose = read_root_pose ? bodies[root.rigid_body].position : root.world_pose;
  const std::size_t k = root.joint.ndofs();
  if (!dynamic) {
    if (velocities.size() < SPATIAL_DIM || k > ndofs) {
      platform::fatal("internal error: a free root has fewer than three degrees of freedom");
    }
    root.joint = MultibodyJoint::fixed(pose);
    root.assembly_id = 0;
    ndofs -= k;
    auto drop_front = [&](std::vector<float>& v) {
      if (ndofs == 0) {
        v.clear();
      } else {
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
      }
    };
    drop_front(velocities);
    drop_front(damping);
    drop_front(accelerations);
    for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id -= k;
  } else {
    root.joint = MultibodyJoint::free(pose);
    root.assembly_id = 0;
    ndofs = ndofs - k + SPATIAL_DIM;
    auto replace_front = [&](std::vector<float>& v) {
      v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
      v.insert(v.begin(), SPATIAL_DIM, 0.0f);
    };
    replace_front(velocities);
    replace_front(damping);
    replace_front(accelerations);
    for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id = links[i].assembly_id + SPATIAL_DIM - k;
  }
  root_is_dynamic = dynamic;
}

void Multibody::forward_kinematics(const RigidBodySet& bodies, bool read_root_pose) {
  if (links.empty()) return;
  if (const PhysicsBody* root_body = bodies.get(links[0].rigid_body)) {
    const bool dynamic = root_body->is_dynamic();
    // The switch changes both ndofs and the kind of root joint, so it has to come before the pose
    // is stored and the Jacobians are sized.
    if (dynamic != root_is_dynamic) set_root_type(bodies, dynamic, read_root_pose);
    if (read_root_pose) {
      MultibodyJoint& joint = links[0].joint;
      const Isometry& pose = root_body->position;
      // A fixed root keeps its world pose in frame 1, a free one in its coordinates. The angle is
      // stored twice, as a rotation and as coords[2], and both must be set together.
      if ((joint.data.locked_axes & JointAxes::ALL) != 0) {
        joint.data.local_frame1 = pose;
      } else {
        joint.coords[0] = pose.translation.x;
        joint.coords[1] = pose.translation.y;
        joint.rotation = pose.rotation;
        joint.coords[2] = platform::dmath::atan2(pose.rotation.im, pose.rotation.re);
      }
    }
  }

  MultibodyLink& root = links[0];
  root.parent_pose = root.joint.body_to_parent();
  root.world_pose = root.parent_pose;
  for (std::size_t i = 1; i < links.size(); ++i) {
    MultibodyLink& link = links[i];
    if (link.parent_index == i) platform::fatal("internal error: a link is its own parent");
    if (link.parent_index >= links.size()) platform::fatal("internal error: parent link out of range");
    const MultibodyLink& parent = links[link.parent_index];
    link.parent_pose = link.joint.body_to_parent();
    link.world_pose = parent.world_pose * link.parent_pose;
    const PhysicsBody& parent_body = bodies[parent.rigid_body];
    const PhysicsBody& body = bodies[link.rigid_body];
    // c0 is the parent's centre of mass, c2 the anchor on this link's side and c3 this link's
    // centre of mass. Using this link's anchor puts any slide of the joint into the first arm. For
    // (0, 0), (1, 0) and (1.5, 0) the arms are (1, 0) and (0.5, 0).
    const Vector2 c0 = parent.world_pose.transform_point(parent_body.local_mass_properties.local_com);
    const Vector2 c2 = link.world_pose.transform_point(link.joint.data.local_frame2.translation);
    const Vector2 c3 = link.world_pose.transform_point(body.local_mass_properties.local_com);
    link.parent_com_to_anchor = c2 - c0;
    link.anchor_to_com = c3 - c2;
  }

  if (link_jacobians.size() != links.size()) link_jacobians.resize(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const MultibodyLink& link = links[i];
    DMatrix& j = link_jacobians[i];
    Rotation r = Rotation::identity();
    if (i == 0) {
      j.reset(SPATIAL_DIM, ndofs);
    } else {
      const DMatrix& jp = link_jacobians[link.parent_index];
      if (jp.cols() != ndofs) platform::fatal("internal error: link Jacobians of different widths");
      // The parent's motion carries this link along, so its Jacobian is the starting point. Its
      // linear rows are then moved from the parent's centre of mass to the anchor: an angular
      // entry of 1 with an arm of (2, 0) adds (0, 2).
      j = jp;
      for (std::size_t c = 0; c < ndofs; ++c) {
        const Vector2 shift = cross(jp(2, c), link.parent_com_to_anchor);
        j(0, c) += shift.x;
        j(1, c) += shift.y;
      }
      r = links[link.parent_index].world_pose.rotation;
    }
    // The joint's own columns go in between the two shifts, because its turning acts only over
    // anchor_to_com while the parent's acts over both arms. The rotation brings the joint's axes
    // into world axes.
    link.joint.add_jacobian(r * link.joint.data.local_frame1.rotation, j, link.assembly_id);
    for (std::size_t c = 0; c < ndofs; ++c) {
      const Vector2 shift = cross(j(2, c), link.anchor_to_com);
      j(0, c) += shift.x;
      j(1, c) += shift.y;
    }
  }
}

void Multibody::update_rigid_bodies(RigidBodySet& bodies, bool update_mass_properties, bool next_positions_only,
                                    bool change_tracking) const {
  for (const MultibodyLink& link : links) {
    PhysicsBody* body = bodies.get_mut_internal(link.rigid_body);
    if (body == nullptr) continue;
    // The flag test keeps a body that is already marked from being listed again.
    if (change_tracking && (body->changes & BodyChangeFlags::MODIFIED) == 0) {
      body->changes = BodyChangeFlags::MODIFIED;
      bodies.modified_bodies().push_back(link.rigid_body);
    }
    body->next_position = link.world_pose;
    if (!next_positions_only) body->position = link.world_pose;
    if (update_mass_properties) {
      // The refresh reads `position`; with next positions only, it is pointed at the link pose just
      // for the refresh.
      const Isometry kept = body->position;
      body->position = link.world_pose;
      body->update_world_mass_properties();
      body->position = kept;
    }
  }
}

}  // namespace tavorn2d::dynamics
