// Contact constraints between two moving bodies of one island with equal effective dominance; both
// bodies' velocities change. The formulas follow the one-body constraint with body 1 moving as well.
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

struct TwoBodyConstraintRow {
  float angular_jacobian1 = 0.0f;
  float angular_jacobian2 = 0.0f;
  float target = 0.0f;
  float target_without_bias = 0.0f;
  float impulse = 0.0f;
  float impulse_sum = 0.0f;
  float inv_projected_mass = 0.0f;
  constexpr bool operator==(const TwoBodyConstraintRow&) const = default;
};

struct TwoBodyConstraintElement {
  float block_inverse[2] = {0.0f, 0.0f};
  TwoBodyConstraintRow normal_row;
  TwoBodyConstraintRow tangent_row;
  constexpr bool operator==(const TwoBodyConstraintElement&) const = default;
};

struct TwoBodyConstraint {
  TwoBodyConstraintElement elements[2];
  Vector2 dir1;  // the negated manifold normal
  // Each body's effective inverse mass times the normal and the tangent, formed once at generation
  // because every pass over the constraint needs them.
  Vector2 im1_dir;
  Vector2 im2_dir;
  Vector2 im1_tangent;
  Vector2 im2_tangent;
  std::size_t vel_index1 = 0;
  std::size_t vel_index2 = 0;
  std::size_t manifold_index = 0;
  float cfm_scale = 0.0f;
  float friction = 0.0f;
  uint8_t contact_ids[2] = {0, 0};
  uint8_t contact_count = 0;

  Vector2 tangent() const { return {-dir1.y, dir1.x}; }

  void warm_start(std::span<SolverVelocity> velocities) const;
  void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;
  void remove_bias();

  constexpr bool operator==(const TwoBodyConstraint&) const = default;
};

struct TwoBodyConstraintAnchors {
  ContactAnchor anchors[2];

  // Both bodies must be given; the manifold's relative dominance must be 0.
  static void generate(std::size_t manifold_index, const quillet2d::ContactManifold& manifold,
                       const ContactBody* manifold_body1, const ContactBody* manifold_body2,
                       std::span<TwoBodyConstraintAnchors> anchors, std::span<TwoBodyConstraint> constraints);

  void update(const IntegrationParameters& params, float solved_time, const Isometry& pose1, const Isometry& pose2,
              TwoBodyConstraint& constraint) const;
  // The same with the substep's softness and limits worked out once for a whole list.
  void update(const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
              SubstepLimits& limits, const Isometry& pose1, const Isometry& pose2, TwoBodyConstraint& constraint) const;

  constexpr bool operator==(const TwoBodyConstraintAnchors&) const = default;
};

// One substep's update of a list (constraints[i] from anchors[i] and its bodies' current poses). With
// `warm_start`, each constraint then applies its carried impulses to `velocities` right after its own
// update: an update reads only poses, so the warm starts see the same velocities, in the same order,
// as in a separate pass after all the updates.
void update_rows(std::span<const TwoBodyConstraintAnchors> anchors, std::span<TwoBodyConstraint> constraints,
                 const IntegrationParameters& params, float solved_time, const ContactSoftness& soft,
                 SubstepLimits& limits, std::span<const SolverBodyState> bodies,
                 std::span<SolverVelocity> velocities, bool warm_start);

// One pass over a list: the normal rows, or the tangent rows, of every constraint in list order, each
// exactly as TwoBodyConstraint::solve would solve it. With `remove_bias`, each constraint drops its
// position bias just before its rows are solved, which gives the rows a separate removal pass would.
void solve_normal_rows(std::span<TwoBodyConstraint> constraints, std::span<SolverVelocity> velocities,
                       bool remove_bias = false);
void solve_tangent_rows(std::span<TwoBodyConstraint> constraints, std::span<SolverVelocity> velocities);

}  // namespace tavorn2d::dynamics::solver
