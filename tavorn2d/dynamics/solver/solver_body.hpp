// The compact per-body records the velocity solver works on, and the guarded reciprocal every inverse
// mass, projected mass and division by a step length goes through.
#pragma once

#include "quillet2d/math.hpp"

namespace tavorn2d::dynamics::solver {

using quillet2d::Isometry;
using quillet2d::Point2;
using quillet2d::Vector2;

// Near-zero denominators are not errors here: a row with no effective mass simply never acts.
constexpr float inv(float x) { return (x >= -1.0e-20f && x <= 1.0e-20f) ? 0.0f : 1.0f / x; }
// The same with the bounds themselves inverted.
constexpr float inv_open(float x) { return (x > -1.0e-20f && x < 1.0e-20f) ? 0.0f : 1.0f / x; }

// Angular parts live in the square-root-of-inertia space: the stored value is the angular velocity
// divided by the body's inverse_inertia_sqrt, and every angular jacobian is scaled to match.
struct SolverVelocity {
  Vector2 linear;
  float angular = 0.0f;
  constexpr bool operator==(const SolverVelocity&) const = default;
};

// A body as the solver sees it during one step, copied out of the body set so the passes touch only
// compact records.
struct SolverBodyState {
  Isometry position;
  Vector2 effective_inverse_mass;
  Point2 world_com;
  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
  Point2 local_com;
  SolverVelocity summed_velocity;  // damped substep velocities summed over the step
  float inverse_inertia_sqrt = 0.0f;
  float ccd_thickness = 0.0f;
  constexpr bool operator==(const SolverBodyState&) const = default;
};

}  // namespace tavorn2d::dynamics::solver
