// GJK on the Minkowski difference of two convex shapes seen through their support maps: distance and
// overlap, the ray cast against one support map, and the point projection on a convex shape.
// Everything is in the first shape's frame; pos12 is the pose of the second shape in that frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/fatal.hpp"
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

// The algorithms above, written once for any support-map types. With the interface types
// (SupportMap, PolygonalFeatureMap) every support point is a virtual call, as through the functions
// above, which are these with the interface types. With a concrete shape type the calls are direct and
// can be inlined: the convex-polygon queries and the polygonal manifolds of the common shape pairs use
// that. Either way the float operations and their order are the same, so are the results.
class ConvexPolygon;
class Cuboid;
class Segment;

namespace gjk {

// Shape types whose posed support point is the interface's default form (none overrides it).
template <typename G>
inline constexpr bool has_default_posed_support =
    std::is_same_v<G, ConvexPolygon> || std::is_same_v<G, Cuboid> || std::is_same_v<G, Segment>;

template <typename G>
inline constexpr bool is_support_interface = std::is_same_v<G, SupportMap> || std::is_same_v<G, PolygonalFeatureMap>;

// g's support point along dir with g placed at pose, in the caller's frame.
template <typename G>
Point2 support_point_at(const G& g, const Isometry& pose, Vector2 dir) {
  static_assert(is_support_interface<G> || has_default_posed_support<G>, "a shape type GJK does not know");
  if constexpr (is_support_interface<G>) {
    return g.support_point(pose, dir);
  } else {
    return pose.transform_point(g.local_support_point(pose.inverse_transform_vector(dir)));
  }
}

namespace detail {

// The simplex reduced to the origin's feature, and the origin's projection on it. A segment is only
// kept when the projection falls inside it, so there the projection on its line is the answer; through
// the unit normal it carries no cancellation in its direction.
inline Vector2 reduce(VoronoiSimplex& simplex, SegmentDirection segment_direction) {
  const Vector2 proj = simplex.reduce_to_origin_feature();
  if (segment_direction != SegmentDirection::FromSegmentNormal || simplex.dim() != 1) return proj;
  const Point2 a = simplex.vertex(0).point;
  const Vector2 e = simplex.vertex(1).point - a;
  // Kept vertices are never closer than the duplicate tolerance, so the length is not zero.
  const float len = e.norm();
  const Vector2 normal{-e.y / len, e.x / len};
  return normal * normal.dot(a);
}

}  // namespace detail

template <typename G1, typename G2>
GjkResult closest_points_typed(const Isometry& pos12, const G1& g1, const G2& g2, float max_distance,
                               bool exact_distance, VoronoiSimplex& simplex, SegmentDirection segment_direction) {
  const float eps_rel = std::sqrt(EPS_TOL);

  Vector2 proj = detail::reduce(simplex, segment_direction);
  if (!(proj.norm_squared() > 0.0f)) return GjkResult::overlapping();

  Vector2 old_dir = -proj / proj.norm();
  float max_bound = MAXF;
  uint32_t iterations_left = MAX_ITERATIONS;

  for (;;) {
    if (proj.norm_squared() <= EPS_TOL_SQ) return GjkResult::overlapping();

    const float t = proj.norm();
    const Vector2 dir = -proj / t;

    // No progress: the previous simplex held the best answer.
    if (t >= max_bound) {
      if (exact_distance) {
        auto [p1, p2] = simplex.witness_points(true);
        return GjkResult::closest_pair(p1, p2, old_dir);
      }
      return GjkResult::within_distance(old_dir);
    }

    const MinkowskiPoint s = MinkowskiPoint::new_point(g1.local_support_point(dir), support_point_at(g2, pos12, -dir));
    // -w is a lower bound of the distance, t an upper bound.
    const float w = dir.dot(s.point);
    // Only shapes out of range (built past the checked constructors) get here: there is no answer the
    // arithmetic can carry, so the shapes count as apart, as a pose out of range does.
    if (!std::isfinite(w)) return GjkResult::separated(Vector2(1.0f, 0.0f));

    if (-w > max_distance) return GjkResult::separated(dir);

    const bool converged = eps_rel * t >= t + w;

    if (!exact_distance) {
      if (w < 0.0f && max_distance >= t) return GjkResult::within_distance(old_dir);
      if (converged || !simplex.push_vertex(s)) return GjkResult::within_distance(dir);
    } else if (converged || !simplex.push_vertex(s)) {
      auto [p1, p2] = simplex.witness_points(false);
      return GjkResult::closest_pair(p1, p2, dir);
    }

    old_dir = dir;
    proj = detail::reduce(simplex, segment_direction);

    if (simplex.dim() == 2) {
      // The triangle holds the origin: touching unless the lower bound says the shapes are apart.
      if (w > -EPS_TOL || std::isnan(w)) return GjkResult::overlapping();
      if (exact_distance) {
        auto [p1, p2] = simplex.witness_points(true);
        return GjkResult::closest_pair(p1, p2, dir);
      }
      return GjkResult::within_distance(dir);
    }

    --iterations_left;
    if (iterations_left == 0) return GjkResult::separated(Vector2(1.0f, 0.0f));
    max_bound = t;
  }
}

template <typename G>
std::optional<RayHit> cast_local_ray_typed(const G& shape, VoronoiSimplex& simplex, const Ray& ray,
                                           float max_time_of_impact) {
  const float eps_rel = std::sqrt(EPS_TOL);

  const float len = ray.dir.norm();
  if (len <= EPS_F32) return std::nullopt;  // also len = 0; a NaN or infinite length goes on

  const Vector2 u = ray.dir / len;
  Point2 curr = ray.origin;
  Vector2 ldir = -u;
  float ltoi = 0.0f;
  Point2 support = shape.local_support_point(-u);
  simplex.reset(MinkowskiPoint{support - curr, support, Point2::zeros()});
  Vector2 proj = simplex.reduce_to_origin_feature();
  float max_bound = MAXF;
  bool old_max_bound = false;
  uint32_t iterations_left = MAX_ITERATIONS;

  for (;;) {
    if (proj.norm_squared() <= EPS_TOL_SQ) return RayHit{ltoi / len, ldir};

    const float proj_norm = proj.norm();
    const Vector2 dir = -proj / proj_norm;
    float mb = proj_norm;

    if (proj_norm >= max_bound) {
      if (ltoi > 0.0f) return RayHit{ltoi / len, ldir};
      // No progress before the ray moved: keep the closest point itself as the next vertex.
      support = proj + curr;
      old_max_bound = true;
    } else {
      support = shape.local_support_point(dir);
    }

    const float g = u.dot(dir);
    Vector2 h = support - curr;
    const float step = h.dot(dir) / g;

    if (g == 0.0f || std::fabs(g) <= EPS_F32 || !(step >= 0.0f)) {
      if (g > EPS_TOL || old_max_bound) return std::nullopt;
    } else if (g < 0.0f && step > 0.0f) {
      // The ray can advance up to the support plane.
      ltoi += step;
      if (ltoi / len > max_time_of_impact) return std::nullopt;
      ldir = dir;
      const Vector2 advance = u * step;
      simplex.translate_points(-advance);
      curr += advance;
      old_max_bound = false;
      h = support - curr;
      mb = MAXF;
    } else if (old_max_bound) {
      return std::nullopt;
    }

    const float lb = dir.dot(h);
    // Only a ray or a shape out of range gets here; there is no answer to give.
    if (!std::isfinite(lb)) return std::nullopt;

    // Converged while still apart.
    if (eps_rel * mb >= mb + lb) return std::nullopt;

    simplex.push_vertex(MinkowskiPoint{h, support, Point2::zeros()});
    proj = simplex.reduce_to_origin_feature();

    if (simplex.dim() == 2) {
      if (lb <= -EPS_TOL) return std::nullopt;
      return RayHit{ltoi / len, ldir};
    }

    max_bound = mb;
    --iterations_left;
    if (iterations_left == 0) return std::nullopt;
  }
}

}  // namespace gjk

template <typename G>
std::optional<RayIntersection> ray_intersection_with_support_map_typed(const G& shape, VoronoiSimplex& simplex,
                                                                       const Ray& ray, float max_time_of_impact,
                                                                       bool solid) {
  // Every hit honours the maximum, the one at time 0 from inside included.
  if (!in_coordinate_range(ray.origin) || !is_finite(ray.dir) || !(max_time_of_impact >= 0.0f)) {
    return std::nullopt;
  }
  // Times are in units of the direction: one whose squared length overflows is scaled down by a
  // power of two (exact) and its times scaled back.
  if (!(ray.dir.norm_squared() <= MAXF)) {
    const float scale = 0x1p-64f;
    auto hit = ray_intersection_with_support_map_typed(shape, simplex, Ray{ray.origin, ray.dir * scale},
                                                       max_time_of_impact / scale, solid);
    if (hit) hit->time_of_impact *= scale;
    return hit;
  }
  const auto hit = gjk::cast_local_ray_typed(shape, simplex, ray, max_time_of_impact);
  if (!hit) return std::nullopt;
  if (solid || hit->time_of_impact != 0.0f) {
    return RayIntersection{hit->time_of_impact, hit->normal, FeatureId::unknown()};
  }

  // The ray starts inside (or on) the shape: cast back from just beyond its support plane along the ray.
  // The shift is a length while times are in units of the ray direction, hence the divisions by its
  // length (no-ops for a unit direction).
  const float len = ray.dir.norm();
  const Vector2 u = ray.dir / len;
  const Point2 s = shape.local_support_point(u);
  const float shift = (s - ray.origin).dot(u) + 0.001f;
  const Ray back{ray.origin + u * shift, -ray.dir};
  const auto back_hit = gjk::cast_local_ray_typed(shape, simplex, back, (shift + 0.001f) / len);
  if (!back_hit) return std::nullopt;
  // Rounding can put the exit of a ray that starts on the boundary a hair behind its origin.
  const float toi = max_num(shift / len - back_hit->time_of_impact, 0.0f);
  if (!(toi <= max_time_of_impact)) return std::nullopt;
  return RayIntersection{toi, -back_hit->normal, FeatureId::unknown()};
}

}  // namespace quillet2d
