// Contact constraints on multibody links. A link moves through its multibody's joint velocities, so
// each row carries a Jacobian over those degrees of freedom and its M⁻¹-weighted copy in the island's
// shared generic Jacobian buffer; a plain dynamic side keeps the three-component form. Rows are
// solved one at a time (no two-point block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_body.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

struct GenericContactRow {
  float ii_torque1 = 0.0f;  // a plain side's inverse-inertia root times the row's lever arm
  float ii_torque2 = 0.0f;
  float rhs = 0.0f;
  float rhs_without_bias = 0.0f;
  float impulse = 0.0f;
  float impulse_total = 0.0f;  // the impulses of the step's earlier substeps
  float inv_eff_mass = 0.0f;
  constexpr bool operator==(const GenericContactRow&) const = default;
};

struct GenericContactElement {
  GenericContactRow normal_part;
  GenericContactRow tangent_part;
  constexpr bool operator==(const GenericContactElement&) const = default;
};

// Per point, what the per-substep update needs.
struct GenericContactAnchor {
  Vector2 tangent_velocity;
  Point2 local_p1;
  Point2 local_p2;
  float dist = 0.0f;
  float normal_velocity = 0.0f;
  constexpr bool operator==(const GenericContactAnchor&) const = default;
};

// One side of a generic contact as generation sees it. `multibody` is set for a dynamic link.
struct GenericContactSide {
  const ContactBody* body = nullptr;  // none: the manifold has no body there
  bool dynamic = false;
  const Multibody* multibody = nullptr;
  std::size_t link = 0;
  platform::Index multibody_index;
};

struct GenericTwoBodyConstraint {
  GenericContactElement elements[2];
  Vector2 dir1;  // force direction on body 1, the negated normal
  Vector2 im1;
  Vector2 im2;
  std::size_t solver_vel1 = 0;
  std::size_t solver_vel2 = 0;
  std::size_t manifold_id = 0;
  float cfm_factor = 0.0f;
  float limit = 0.0f;
  uint8_t contact_ids[2] = {0, 0};
  uint8_t num_contacts = 0;
  std::size_t jacobian_start = 0;
  std::size_t ndofs1 = 0;
  std::size_t ndofs2 = 0;
  // Bit 0: side 1 goes through the Jacobian buffer (a link, or not dynamic with no degrees of
  // freedom); bit 1 likewise for side 2.
  uint8_t generic_sides = 0;

  Vector2 tangent() const { return {-dir1.y, dir1.x}; }
  void warm_start(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
                  std::span<const float> jacobians) const;
  void solve(std::span<SolverVelocity> velocities, std::span<float> generic_velocities,
             std::span<const float> jacobians, bool solve_normal, bool solve_friction);
  void remove_bias();
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;
  bool operator==(const GenericTwoBodyConstraint&) const = default;
};

// Where a side's pose comes from in the per-substep update.
struct GenericPoseSource {
  enum class Kind : uint8_t { Solver, Link, Static };
  Kind kind = Kind::Static;
  std::size_t solver_index = 0;
  platform::Index multibody;
  std::size_t link = 0;
  Isometry pose;  // a side the solver does not move keeps this pose
  bool operator==(const GenericPoseSource&) const = default;
};

struct GenericTwoBodyConstraintBuilder {
  RigidBodyHandle body1;
  RigidBodyHandle body2;
  float summed_thickness = 0.0f;
  GenericPoseSource source1;
  GenericPoseSource source2;
  GenericContactAnchor anchors[2];

  // Fills ceil(c / 2) builders and constraints from their spans' starts; the Jacobian rows go to
  // `jacobians` from `cursor` on, which advances.
  static void generate(std::size_t manifold_id, const quillet2d::ContactManifold& manifold,
                       const GenericContactSide& side1, const GenericContactSide& side2,
                       std::span<GenericTwoBodyConstraintBuilder> builders,
                       std::span<GenericTwoBodyConstraint> constraints, std::vector<float>& jacobians,
                       std::size_t& cursor);
  void update(const IntegrationParameters& params, float solved_time, std::span<const SolverBodyState> bodies,
              const MultibodyJointSet& multibodies, GenericTwoBodyConstraint& constraint) const;
  bool operator==(const GenericTwoBodyConstraintBuilder&) const = default;
};

struct GenericOneBodyConstraint {
  GenericContactElement elements[2];
  Vector2 dir;  // force direction on the unsolved side
  Vector2 im;
  std::size_t solver_vel = 0;  // the multibody's offset in the generic velocities
  std::size_t manifold_id = 0;
  float cfm_factor = 0.0f;
  float limit = 0.0f;
  uint8_t contact_ids[2] = {0, 0};
  uint8_t num_contacts = 0;
  std::size_t jacobian_start = 0;
  std::size_t ndofs = 0;

  void warm_start(std::span<float> generic_velocities, std::span<const float> jacobians) const;
  void solve(std::span<float> generic_velocities, std::span<const float> jacobians, bool solve_normal,
             bool solve_friction);
  void remove_bias();
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;
  bool operator==(const GenericOneBodyConstraint&) const = default;
};

struct GenericOneBodyConstraintBuilder {
  SolverBodyState body1;  // the unsolved side (identity and zero when absent)
  BodyVelocity velocity1;
  platform::Index multibody;
  std::size_t link = 0;
  float ccd_thickness = 0.0f;
  GenericContactAnchor anchors[2];

  static void generate(std::size_t manifold_id, const quillet2d::ContactManifold& manifold,
                       const GenericContactSide& manifold_side1, const GenericContactSide& manifold_side2,
                       std::span<GenericOneBodyConstraintBuilder> builders,
                       std::span<GenericOneBodyConstraint> constraints, std::vector<float>& jacobians,
                       std::size_t& cursor);
  void update(const IntegrationParameters& params, float solved_time, const MultibodyJointSet& multibodies,
              GenericOneBodyConstraint& constraint) const;
  bool operator==(const GenericOneBodyConstraintBuilder&) const = default;
};

}  // namespace tavorn2d::dynamics::solver
