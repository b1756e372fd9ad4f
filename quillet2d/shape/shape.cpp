// The derived operations shared by every shape: posed forms and the default relations.
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Derives the posed queries and default relations from the local operations that concrete shapes
// supply. Ray tests end in ray_intersection and the distance, containment and within-range tests
// in project_local_point, so overriding a virtual step on the way changes the posed form too.
// Times and distances come back without a transform, because an isometry keeps lengths.
std::optional<float> Shape::cast_local_ray(const Ray& ray, float max_toi, bool solid) const {
  if (auto hit = ray_intersection(ray, max_toi, solid)) return hit->time_of_impact;
  return std::nullopt;
}

bool Shape::intersects_local_ray(const Ray& ray, float max_toi) const {
  // Solid is true so that a ray starting inside counts as a hit even when it cannot reach the
  // boundary within max_toi.
  return cast_local_ray(ray, max_toi, true).has_value();
}

std::optional<float> Shape::cast_ray(const Isometry& pose, const Ray& ray, float max_toi, bool solid) const {
  return cast_local_ray(ray.inverse_transform_by(pose), max_toi, solid);
}

std::optional<RayIntersection> Shape::ray_intersection_at(const Isometry& pose, const Ray& ray, float max_toi,
                                                          bool solid) const {
  if (auto hit = ray_intersection(ray.inverse_transform_by(pose), max_toi, solid)) return hit->transform_by(pose);
  return std::nullopt;
}

bool Shape::intersects_ray(const Isometry& pose, const Ray& ray, float max_toi) const {
  return intersects_local_ray(ray.inverse_transform_by(pose), max_toi);
}

std::optional<PointProjection> Shape::project_local_point_within(Point2 p, bool solid, float max_dist) const {
  // With solid false an inside point is measured to the boundary, so one 3 deep is rejected for a
  // max_dist of 2.
  PointProjection proj = project_local_point(p, solid);
  // A projection at exactly max_dist is kept; a NaN distance (a query out of range) is never within.
  if (!((p - proj.point).norm() <= max_dist)) return std::nullopt;
  return proj;
}

std::optional<PointProjection> Shape::project_point_within(const Isometry& pose, Point2 p, bool solid,
                                                           float max_dist) const {
  if (auto proj = project_local_point_within(pose.inverse_transform_point(p), solid, max_dist)) {
    return proj->transform_by(pose);
  }
  return std::nullopt;
}

float Shape::distance_to_local_point(Point2 p, bool solid) const {
  PointProjection proj = project_local_point(p, solid);
  float d = (p - proj.point).norm();
  // Negative only for an inside point with solid false: 2 units deep gives -2.
  return (solid || !proj.is_inside) ? d : -d;
}

// Solid spares Triangle its nearest-edge search, and a NaN projection there reports not inside.
bool Shape::contains_local_point(Point2 p) const { return project_local_point(p, true).is_inside; }

PointProjection Shape::project_point(const Isometry& pose, Point2 p, bool solid) const {
  return project_local_point(pose.inverse_transform_point(p), solid).transform_by(pose);
}

float Shape::distance_to_point(const Isometry& pose, Point2 p, bool solid) const {
  return distance_to_local_point(pose.inverse_transform_point(p), solid);
}

std::pair<PointProjection, FeatureId> Shape::project_point_with_feature(const Isometry& pose, Point2 p) const {
  auto [proj, feature] = project_local_point_with_feature(pose.inverse_transform_point(p));
  return {proj.transform_by(pose), feature};
}

bool Shape::contains_point(const Isometry& pose, Point2 p) const {
  return contains_local_point(pose.inverse_transform_point(p));
}

BoundingSphere Shape::bounding_sphere(const Isometry& pose) const { return local_bounding_sphere().transform_by(pose); }

std::optional<Vector2> Shape::feature_normal_at_point(FeatureId, Point2) const { return std::nullopt; }

// For a pure translation the merged end boxes hold every pose between, since each point moves
// along a straight line.
Aabb Shape::swept_aabb(const Isometry& start, const Isometry& end) const { return aabb(start).merged(aabb(end)); }

}  // namespace quillet2d
