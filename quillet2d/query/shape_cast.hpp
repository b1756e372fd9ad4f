// The records every shape cast shares: what the caller asks (options) and what a hit reports.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"

namespace quillet2d {

enum class ShapeCastStatus : uint8_t {
  // The impact was found by the iteration.
  Converged = 1,
  // Nonlinear casts only: the iteration ended without resolving the impact.
  Failed = 2,
  // The shapes overlap, or lie within the target distance, at the start.
  PenetratingOrWithinTargetDistance = 3,
};

struct ShapeCastOptions {
  // No hit is reported beyond this time.
  float max_time_of_impact = MAXF;
  // The cast stops when the shapes come this close (0: when they touch).
  float target_distance = 0.0f;
  // Report an impact at time 0 even when the shapes overlap at the start and move apart.
  bool stop_at_penetration = true;
  // For impacts at the start, compute witness points and normals from a contact query.
  bool compute_impact_geometry_on_penetration = true;
};

struct ShapeCastHit {
  // In units of the velocity given (the motion's time for nonlinear casts).
  float time_of_impact = 0.0f;
  Point2 witness1;   // on shape 1, its frame
  Point2 witness2;   // on shape 2, its frame
  Vector2 normal1;   // shape 1's normal at witness1, its frame, toward shape 2
  Vector2 normal2;   // shape 2's normal at witness2, its frame
  ShapeCastStatus status = ShapeCastStatus::Converged;

  // The same hit with the roles of the two shapes exchanged.
  constexpr ShapeCastHit flipped() const { return {time_of_impact, witness2, witness1, normal2, normal1, status}; }
  // Shape 1's side moved by a pose (a part's answer brought into its composite's frame).
  constexpr ShapeCastHit transform1_by(const Isometry& pose) const {
    return {time_of_impact, pose.transform_point(witness1), witness2, pose.transform_vector(normal1), normal2, status};
  }
  constexpr bool operator==(const ShapeCastHit&) const = default;
};

}  // namespace quillet2d
