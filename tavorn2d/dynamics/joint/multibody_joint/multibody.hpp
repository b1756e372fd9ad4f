// An articulation in reduced coordinates: a tree of links, each a rigid body of the body set held
// to its parent by a multibody joint. The joint velocities are the state; the link bodies' poses
// and velocities are derived from them. Kinematics (root type, link poses, link Jacobians, writing
// the poses into the bodies, splitting) and dynamics (mass matrices, accelerations, constraint
// rows, integration) are both here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/dense.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/multibody_joint.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::dynamics {

class RigidBodySet;

struct MultibodyLink {
  quillet2d::Isometry world_pose;
  quillet2d::Isometry parent_pose;  // the link's frame in its parent link's
  MultibodyJoint joint;
  std::size_t index = 0;        // position in the multibody's link list
  std::size_t assembly_id = 0;  // first degree of freedom in the multibody's vectors
  std::size_t parent_index = 0;  // unused for the root
  RigidBodyHandle rigid_body;
  quillet2d::Vector2 parent_com_to_anchor;  // world, parent's centre of mass to the joint anchor
  quillet2d::Vector2 anchor_to_com;         // world, joint anchor to this body's centre of mass
  LinkVelocity joint_velocity;              // the joint's own velocity in world axes

  bool is_root() const { return index == 0; }
  bool operator==(const MultibodyLink&) const = default;
};

// Which degrees of freedom enter the mass-matrix solves: those of kinematic links after the first
// one are moved out of the way, the kept ones packed forward.
struct SolvedDofs {
  std::optional<std::size_t> first_removed;
  std::vector<std::size_t> kept;

  // The solved dimension.
  std::size_t dim(std::size_t ndofs) const { return first_removed ? *first_removed + kept.size() : ndofs; }
  void clear() {
    first_removed.reset();
    kept.clear();
  }
  void rearrange(std::span<float> v) const;
  void restore(std::span<float> v) const;
  void rearrange_columns(DMatrix& m) const;
  void rearrange_rows(DMatrix& m) const;

  bool operator==(const SolvedDofs&) const = default;
};

class Multibody {
 public:
  std::vector<MultibodyLink> links;  // the root first; every parent before its children
  std::vector<float> velocities;
  std::vector<float> damping;
  std::vector<float> accelerations;
  std::vector<DMatrix> link_jacobians;  // per link 3 x ndofs: joint velocities → body velocity at its centre of mass
  DMatrix mass_matrix;
  LuFactorization mass_lu;
  DMatrix acc_mass_matrix;
  LuFactorization acc_mass_lu;
  SolvedDofs solved_dofs;
  std::vector<LinkVelocity> link_accelerations;
  std::vector<DMatrix> coriolis_lin;  // per link 2 x ndofs
  std::vector<DMatrix> coriolis_ang;  // per link 1 x ndofs; stays zero in the plane
  DMatrix coriolis_dt_impulse;        // 3 x ndofs
  std::size_t ndofs = 0;
  std::size_t solver_index = 0;  // start of this multibody's slice of the island's generic velocities
  bool root_is_dynamic = false;
  bool self_contacts = false;  // whether two links of this multibody collide

  Multibody() = default;
  explicit Multibody(bool self_contacts_) : self_contacts(self_contacts_) {}

  const MultibodyLink& link(std::size_t i) const;
  MultibodyLink& link(std::size_t i);
  const MultibodyLink& root() const { return link(0); }

  // Appends a link under `parent_index` (none for the root) with its joint; the vectors grow by the
  // joint's degrees of freedom, with zero velocity.
  void append_link(std::optional<std::size_t> parent_index, RigidBodyHandle body, const MultibodyJoint& joint);

  // What is left after cutting link r (joint_only: only the joint between r and its parent; else
  // the link too). Every resulting root keeps its place with a fixed joint at its world pose.
  std::vector<Multibody> remove_link(std::size_t r, bool joint_only) &&;

  // Root type from its body, link poses, lever arms and link Jacobians.
  void forward_kinematics(const RigidBodySet& bodies, bool read_root_pose);
  // Writes the link poses into the bodies (missing bodies skipped).
  void update_rigid_bodies(RigidBodySet& bodies, bool update_mass_properties, bool next_positions_only,
                           bool change_tracking) const;

  // Link body velocities from the joint velocities, the two mass matrices and their factorisations.
  void update_dynamics(float dt, RigidBodySet& bodies);
  // Joint accelerations under the bodies' forces, gravity and damping.
  void update_acceleration(const RigidBodySet& bodies);
  // Writes the joint-space row of a unit force f and torque tau on `link` at out[j_id …] and its
  // M⁻¹-weighted copy right after, advancing j_id by 2·ndofs. Returns (J·M⁻¹Jᵀ, J·velocities).
  // The buffer grows with zeros when the two blocks do not fit, so a write never lands outside it.
  std::pair<float, float> fill_jacobians(std::size_t link, quillet2d::Vector2 f, float tau, std::size_t& j_id,
                                         std::vector<float>& out) const;
  // M⁻¹ applied in place to a joint-space vector of ndofs entries, kinematic entries left at 0.
  void inv_augmented_mass_solve(std::span<float> v) const;
  // Advances every joint's coordinates by its velocities over dt.
  void integrate(float dt);

  bool operator==(const Multibody&) const = default;

 private:
  void set_root_type(const RigidBodySet& bodies, bool dynamic, bool read_root_pose);
};

// Grows `buffer` with zeros so that [start, start + len) lies inside it.
void ensure_jacobian_room(std::vector<float>& buffer, std::size_t start, std::size_t len);

}  // namespace tavorn2d::dynamics
