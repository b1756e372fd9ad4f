// The GJK ray cast run on the Minkowski difference of two shapes: when does shape 2, translating
// with vel12 relative to shape 1, first touch it. The core of the linear shape casts of support maps.
#pragma once

#include <optional>

#include "quillet2d/math.hpp"
#include "quillet2d/query/gjk/voronoi_simplex.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d::gjk {

struct MinkowskiRayHit {
  float time_of_impact = 0.0f;  // in units of vel12
  Vector2 normal;               // the last search direction at which the ray advanced
  Point2 witness1;              // on shape 1, its frame
  Point2 witness2;              // on shape 2 at its start pose, in shape 1's frame
};

// pos12: shape 2's pose in shape 1's frame; vel12 in shape 1's frame. The simplex is reset here.
// A velocity of length 2^-23 or less, 10000 iterations without a decision, or support values the
// arithmetic cannot carry give none. Shapes overlapping at the start hit at time 0 with the normal
// -vel12 / |vel12| and both witness points at the origin.
std::optional<MinkowskiRayHit> cast_minkowski_ray(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
                                                  Vector2 vel12, VoronoiSimplex& simplex);
// The same with shape 1 grown by `radius` (its support point moved out by radius along the unit
// direction): the cast that stops at a target distance.
std::optional<MinkowskiRayHit> cast_minkowski_ray_grown(const Isometry& pos12, const SupportMap& g1, float radius,
                                                        const SupportMap& g2, Vector2 vel12, VoronoiSimplex& simplex);

}  // namespace quillet2d::gjk
