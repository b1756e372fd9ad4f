// Half-space ray cast, point projection and its stand-in bounding volumes.
#include "quillet2d/shape/halfspace.hpp"

namespace quillet2d {

const HalfSpace* Shape::as_halfspace() const {
  return class_tag() == ClassTag::HalfSpace ? static_cast<const HalfSpace*>(this) : nullptr;
}

BuildResult<HalfSpace> HalfSpace::new_halfspace(Vector2 normal) {
  if (!is_finite(normal)) return BuildResult<HalfSpace>::refused("half-space normal is not finite");
  const MaybeUnit unit = try_normalize(normal);
  if (!unit.ok) return BuildResult<HalfSpace>::refused("half-space normal is too short to give a direction");
  return BuildResult<HalfSpace>::ok(HalfSpace(unit.dir));
}

std::optional<RayIntersection> HalfSpace::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  // Like every shape: a ray that is not finite or starts beyond MAX_COORDINATE misses.
  if (!in_coordinate_range(ray.origin) || !is_finite(ray.dir)) return std::nullopt;
  const Vector2 n = normal_;
  const float k = -n.dot(ray.origin);
  if (k > 0.0f && solid) {
    if (!(max_toi >= 0.0f)) return std::nullopt;
    return RayIntersection{0.0f, Vector2::zeros(), FeatureId::face(0)};
  }
  const float t = k / n.dot(ray.dir);
  // A NaN t (origin on the line, direction along it) fails both tests.
  if (t >= 0.0f && max_toi >= t) return RayIntersection{t, k > 0.0f ? -n : n, FeatureId::face(0)};
  return std::nullopt;
}

PointProjection HalfSpace::project_local_point(Point2 p, bool solid) const {
  // Like every shape: a point that is not finite or lies beyond MAX_COORDINATE projects to NaN.
  if (!in_coordinate_range(p)) return {NAN_POINT, false};
  const float d = normal_.dot(p);
  const bool inside = d <= 0.0f;
  if (inside && solid) return {p, true};
  return {p - normal_ * d, inside};
}

std::pair<PointProjection, FeatureId> HalfSpace::project_local_point_with_feature(Point2 p) const {
  return {project_local_point(p, false), FeatureId::face(0)};
}

Aabb HalfSpace::local_aabb() const { return {{-EXTENT, -EXTENT}, {EXTENT, EXTENT}}; }

BoundingSphere HalfSpace::local_bounding_sphere() const { return {Point2::zeros(), EXTENT}; }

Aabb HalfSpace::aabb(const Isometry& pose) const {
  const Point2 c = pose.translation;
  return {{c.x - EXTENT, c.y - EXTENT}, {c.x + EXTENT, c.y + EXTENT}};
}

MassProperties HalfSpace::mass_properties(float) const { return MassProperties::zero(); }

std::optional<Vector2> HalfSpace::feature_normal_at_point(FeatureId feature, Point2) const {
  if (feature == FeatureId::face(0)) return normal_;
  return std::nullopt;
}

}  // namespace quillet2d
