// GJK distance iteration, the GJK ray cast, the support-map ray intersection and the overlap test.
#include "quillet2d/query/gjk/gjk.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "quillet2d/query/epa/epa.hpp"
#include "quillet2d/query/gjk/constant_origin.hpp"

namespace quillet2d::gjk {

namespace {

// The simplex reduced to the origin's feature, and the origin's projection on it. A segment is only
// kept when the projection falls inside it, so there the projection on its line is the answer; through
// the unit normal it carries no cancellation in its direction.
Vector2 reduce(VoronoiSimplex& simplex, SegmentDirection segment_direction) {
  const Vector2 proj = simplex.reduce_to_origin_feature();
  if (segment_direction != SegmentDirection::FromSegmentNormal || simplex.dim() != 1) return proj;
  const Point2 a = simplex.vertex(0).point;
  const Vector2 e = simplex.vertex(1).point - a;
  // Kept vertices are never closer than the duplicate tolerance, so the length is not zero.
  const float len = e.norm();
  const Vector2 normal{-e.y / len, e.x / len};
  return normal * normal.dot(a);
}

}  // namespace

GjkResult closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2, float max_distance,
                         bool exact_distance, VoronoiSimplex& simplex, SegmentDirection segment_direction) {
  const float eps_rel = std::sqrt(EPS_TOL);

  Vector2 proj = reduce(simplex, segment_direction);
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

    const MinkowskiPoint s = MinkowskiPoint::new_point(g1.local_support_point(dir), g2.support_point(pos12, -dir));
    // -w is a lower bound of the distance, t an upper bound.
    const float w = dir.dot(s.point);
    if (!std::isfinite(w)) platform::fatal("assertion failed: min_bound.is_finite()");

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
    proj = reduce(simplex, segment_direction);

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

std::optional<RayHit> cast_local_ray(const SupportMap& shape, VoronoiSimplex& simplex, const Ray& ray,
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

PointProjection project_local_point(const SupportMap& shape, VoronoiSimplex& simplex, Point2 point, bool solid) {
  const MaybeUnit unit = try_normalize(point);
  const Vector2 dir = unit.ok ? unit.dir : Vector2(1.0f, 0.0f);
  // The query point is a second shape placed at `point`.
  const Isometry point_pose = Isometry::translation_of(point.x, point.y);
  const ConstantOrigin query_point;
  simplex.reset(MinkowskiPoint::new_point(shape.local_support_point(dir), point));
  // Direction from the projected point, with its limit (SegmentDirection::FromProjection): the
  // sensor balls and the rocket's balls reach convex polygons through this projection.
  const GjkResult r = closest_points(point_pose, shape, query_point, MAXF, true, simplex);
  switch (r.kind) {
    case GjkResult::Kind::ClosestPair:
      return {r.point1, false};
    case GjkResult::Kind::Overlapping: {
      if (solid) return {point, true};
      EPA epa;
      const auto boundary =
          epa.project_origin(Isometry::translation_of(-point.x, -point.y), shape, simplex);
      return {boundary ? *boundary : point, true};
    }
    case GjkResult::Kind::Separated:
      // Only the iteration limit gets here (the distance is unbounded); the simplex still holds the
      // closest pair found so far.
      return {simplex.witness_points(false).first, false};
    default:
      platform::fatal("internal error: proximity-only answer from an exact point projection");
  }
}

}  // namespace quillet2d::gjk

namespace quillet2d {

std::optional<RayIntersection> ray_intersection_with_support_map(const SupportMap& shape, VoronoiSimplex& simplex,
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
    auto hit = ray_intersection_with_support_map(shape, simplex, Ray{ray.origin, ray.dir * scale},
                                                 max_time_of_impact / scale, solid);
    if (hit) hit->time_of_impact *= scale;
    return hit;
  }
  const auto hit = gjk::cast_local_ray(shape, simplex, ray, max_time_of_impact);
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
  const auto back_hit = gjk::cast_local_ray(shape, simplex, back, (shift + 0.001f) / len);
  if (!back_hit) return std::nullopt;
  // Rounding can put the exit of a ray that starts on the boundary a hair behind its origin.
  const float toi = max_num(shift / len - back_hit->time_of_impact, 0.0f);
  if (!(toi <= max_time_of_impact)) return std::nullopt;
  return RayIntersection{toi, -back_hit->normal, FeatureId::unknown()};
}

bool intersection_test_support_map_support_map(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2) {
  const MaybeUnit unit = try_normalize(pos12.translation);
  const Vector2 dir = unit.ok ? unit.dir : Vector2(1.0f, 0.0f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(g1.local_support_point(dir), g2.support_point(pos12, -dir)));
  const GjkResult r =
      gjk::closest_points(pos12, g1, g2, 0.0f, false, simplex, gjk::SegmentDirection::FromSegmentNormal);
  switch (r.kind) {
    case GjkResult::Kind::Overlapping:
      return true;
    case GjkResult::Kind::WithinDistance:
    case GjkResult::Kind::Separated:
      return false;
    default:
      platform::fatal("internal error: a closest pair from a test without exact distance");
  }
}

}  // namespace quillet2d
