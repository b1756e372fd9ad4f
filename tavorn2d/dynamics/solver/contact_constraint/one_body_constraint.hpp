// Contact constraints between one moving body (body 2) and a side the solver does not move: a fixed
// or kinematic body, a body of higher dominance, or nothing. Every contact of the rocket with the level
// is of this kind. Up to two points per constraint; two points are solved together as a 2x2 block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_anchor.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/contact_body.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

struct OneBodyConstraintRow {
  float angular_jacobian = 0.0f;
  float target = 0.0f;
  float target_without_bias = 0.0f;
  float impulse = 0.0f;
  float impulse_sum = 0.0f;  // the impulses of the step's earlier substeps, warm start included
  float inv_projected_mass = 0.0f;
  constexpr bool operator==(const OneBodyConstraintRow&) const = default;
};

struct OneBodyConstraintElement {
  float block_inverse[2] = {0.0f, 0.0f};
  OneBodyConstraintRow normal_row;
  OneBodyConstraintRow tangent_row;
  constexpr bool operator==(const OneBodyConstraintElement&) const = default;
};

struct OneBodyConstraint {
  OneBodyConstraintElement elements[2];
  std::size_t vel_index2 = 0;
  Vector2 dir1;  // contact force direction on body 1; body 2 is pushed along -dir1
  // Body 2's effective inverse mass times the normal and the tangent, formed once at generation
  // because every pass over the constraint needs them.
  Vector2 im_dir;
  Vector2 im_tangent;
  std::size_t manifold_index = 0;
  float cfm_scale = 0.0f;
  float friction = 0.0f;
  uint8_t contact_ids[2] = {0, 0};
  uint8_t contact_count = 0;

  Vector2 tangent() const { return {-dir1.y, dir1.x}; }

  void warm_start(std::span<SolverVelocity> velocities) const;
  void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);
  // Into the points of manifolds[manifold_index] named by contact_ids.
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;
  // Drops the position correction until the next update.
  void remove_bias();

  bool operator==(const OneBodyConstraint&) const = default;
};

struct OneBodyConstraintAnchors {
  ContactAnchor anchors[2];
  SolverBodyState body1;  // default (identity, zero) when the manifold has no body on that side
  BodyVelocity velocity1;
  // Body 1's pose predicted over no time. With velocity1 zero the prediction is the same for every
  // substep, so the update reads it here instead of predicting again.
  Isometry pose1_at_rest;

  // Fills ceil(c / 2) consecutive slots of both spans from their start for a manifold with c solver
  // contacts. manifold_body1/2 are the manifold's own two bodies (either may be absent); the
  // orientation follows the manifold's relative dominance.
  static void generate(std::size_t manifold_index, const quillet2d::ContactManifold& manifold,
                       const ContactBody* manifold_body1, const ContactBody* manifold_body2,
                       std::span<OneBodyConstraintAnchors> anchors, std::span<OneBodyConstraint> constraints);

  // Refreshes the targets for a substep: params.dt is the substep length, solved_time the time
  // elapsed in the step so far, pose2 body 2's current solver pose.
  void update(const IntegrationParameters& params, float solved_time, const Isometry& pose2,
              OneBodyConstraint& constraint) const;
  // The same with the substep's softness and limits worked out once for a whole list.
  void update(const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
              SubstepLimits& limits, const Isometry& pose2, OneBodyConstraint& constraint) const;

  bool operator==(const OneBodyConstraintAnchors&) const = default;
};

// One substep's update of a list, with each constraint's warm start right after its own update when
// `warm_start` is set; as for the two-body kind.
void update_rows(std::span<const OneBodyConstraintAnchors> anchors, std::span<OneBodyConstraint> constraints,
                 const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
                 SubstepLimits& limits, std::span<const SolverBodyState> bodies,
                 std::span<SolverVelocity> velocities, bool warm_start);

// One pass over a list: the normal rows, or the tangent rows, of every constraint in list order, each
// exactly as OneBodyConstraint::solve would solve it; `remove_bias` as for the two-body kind.
void solve_normal_rows(std::span<OneBodyConstraint> constraints, std::span<SolverVelocity> velocities,
                       bool remove_bias = false);
void solve_tangent_rows(std::span<OneBodyConstraint> constraints, std::span<SolverVelocity> velocities);

// Number of constraints a manifold with `contact_count` solver contacts yields.
constexpr std::size_t constraint_count_for(std::size_t contact_count) { return (contact_count + 1) / 2; }

}  // namespace tavorn2d::dynamics::solver
