// GJK distance iteration, the GJK ray cast, the support-map ray intersection and the overlap test.
#include "quillet2d/query/gjk/gjk.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "quillet2d/query/epa/epa.hpp"
#include "quillet2d/query/gjk/constant_origin.hpp"

namespace quillet2d::gjk {

GjkResult closest_points(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2, float max_distance,
                         bool exact_distance, VoronoiSimplex& simplex, SegmentDirection segment_direction) {
  return closest_points_typed(pos12, g1, g2, max_distance, exact_distance, simplex, segment_direction);
}

std::optional<RayHit> cast_local_ray(const SupportMap& shape, VoronoiSimplex& simplex, const Ray& ray,
                                     float max_time_of_impact) {
  return cast_local_ray_typed(shape, simplex, ray, max_time_of_impact);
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
  return ray_intersection_with_support_map_typed(shape, simplex, ray, max_time_of_impact, solid);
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
