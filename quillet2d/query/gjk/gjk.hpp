// GJK on the Minkowski difference of two convex shapes seen through their support maps: distance and
// overlap, the ray cast against one support map, and the point projection on a convex shape.
// Everything is in the first shape's frame; pos12 is the pose of the second shape in that frame.
#pragma once

#include <cstdint>
#include <optional>

#include "quillet2d/math.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"
#include "quillet2d/query/gjk/voronoi_simplex.hpp"
#include "quillet2d/query/point.hpp"
#include "quillet2d/query/ray.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

struct GjkResult {
  // The second spelling of each value is the one the manifold code uses for the same outcome.
  enum class Kind : uint32_t {
    Overlapping = 0,     // touching or overlapping
    ClosestPair = 1,     // point1, point2, normal
    WithinDistance = 2,  // normal; no farther apart than the maximum distance
    Separated = 3,       // normal; farther apart than the maximum distance
    Overlap = Overlapping,
    Closest = ClosestPair,
    Near = WithinDistance,
    Apart = Separated,
  };

  Kind kind = Kind::Overlapping;
  Point2 point1;  // on the first shape
  Point2 point2;  // on the second shape, in the first shape's frame
  // Unit search direction pointing from the first shape toward the second.
  Vector2 normal;

  static constexpr GjkResult overlapping() { return {}; }
  static constexpr GjkResult closest_pair(Point2 p1, Point2 p2, Vector2 n) { return {Kind::ClosestPair, p1, p2, n}; }
  static constexpr GjkResult within_distance(Vector2 n) { return {Kind::WithinDistance, {}, {}, n}; }
  static constexpr GjkResult separated(Vector2 n) { return {Kind::Separated, {}, {}, n}; }

  constexpr bool operator==(const GjkResult&) const = default;
};

using GjkOutcome = GjkResult;

namespace gjk {

// Where a run takes its next search direction from when the origin projects inside a segment of the
// simplex.
enum class SegmentDirection : uint8_t {
  // -proj / |proj| of the projected point. When the segment runs through (or very near) the origin,
  // the projection is rounding noise and so is the direction: the support point can then repeat a kept
  // vertex and the run stops short, reporting separation for shapes that overlap. Two segments at
  // (0.0496076532, -0.036943201)-(-0.0497278646, 0.0592229627) and (0.182847321, -5.24402761)-
  // (0.931775272, 3.5792985) at pose (cos 0.280893505, sin 0.95973897, (-0.955480218, -0.289931953))
  // cross 0.027 deep, yet the run ends at a distance of 1.2e-5 along a noise direction. The contact
  // manifolds and the ball point projections keep this: stored runs replay only with their bits.
  FromProjection,
  // The segment's own unit normal on the origin's side, with the distance to its line: the same
  // direction in exact arithmetic, without the cancellation (the pair queries outside the simulation).
  FromSegmentNormal,
};

struct RayHit {
  float time_of_impact;
  Vector2 normal;
};

// Duplicate-vertex test on squared distances and inside tests on support values (5 * 2^-22).
inline constexpr float EPS_TOL = 1.1920929e-6f;
static_assert(EPS_TOL == 5.0f * 0x1p-22f);
// A projection whose squared length is at or below this is the origin itself (25 * 2^-44).
inline constexpr float EPS_TOL_SQ = EPS_TOL * EPS_TOL;
static_assert(EPS_TOL_SQ == 25.0f * 0x1p-44f);
inline constexpr uint32_t MAX_ITERATIONS = 10000;

// Distance, overlap or proximity of g1 and g2 (g2 at pos12). The simplex must already hold one vertex
// (reset by the caller) and is left in its final state, which EPA starts from after an overlap.
GjkResult closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2, float max_distance,
                         bool exact_distance, VoronoiSimplex& simplex,
                         SegmentDirection segment_direction = SegmentDirection::FromProjection);

// First time the ray (in the shape's frame, direction of any length) reaches the shape, with the last
// search direction at which it advanced (-dir/|dir| when it starts inside or touching). The simplex is
// reset here.
std::optional<RayHit> cast_local_ray(const SupportMap& shape, VoronoiSimplex& simplex, const Ray& ray,
                                     float max_time_of_impact);

// Projection of a point on a convex shape, in the shape's frame: GJK from outside, EPA from inside
// (unless solid, where an inside point is its own projection).
PointProjection project_local_point(const SupportMap& shape, VoronoiSimplex& simplex, Point2 point, bool solid);

}  // namespace gjk

// The ray intersection of a support-map shape; the feature is always unknown. A non-solid ray that
// starts inside is cast back from beyond the shape to find where it leaves. A ray that is not
// finite, or starts beyond MAX_COORDINATE, misses.
std::optional<RayIntersection> ray_intersection_with_support_map(const SupportMap& shape, VoronoiSimplex& simplex,
                                                                 const Ray& ray, float max_time_of_impact,
                                                                 bool solid);

// Whether two support maps touch or overlap (g2 at pos12). Searches with the segment normals, so a
// simplex edge through the origin does not hide an overlap.
bool intersection_test_support_map_support_map(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2);

}  // namespace quillet2d
