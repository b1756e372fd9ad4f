// Capsule formulas: everything rests on the projection onto the core segment.
#include "quillet2d/shape/capsule.hpp"

#include <cmath>

#include "quillet2d/query/exact_ray_cast.hpp"

namespace quillet2d {

const Capsule* Shape::as_capsule() const {
  return class_tag() == ClassTag::Capsule ? static_cast<const Capsule*>(this) : nullptr;
}

BuildResult<Capsule> Capsule::new_capsule(Point2 a, Point2 b, float radius) {
  if (!in_coordinate_range(a) || !in_coordinate_range(b)) {
    return BuildResult<Capsule>::refused(
        "A capsule end must be finite and within 2^60 of the origin (larger coordinates overflow when squared).");
  }
  if (!(radius >= 0.0f && radius <= MAX_COORDINATE)) {
    return BuildResult<Capsule>::refused("A capsule radius must be a finite number from 0 to 2^60.");
  }
  return BuildResult<Capsule>::ok(Capsule(a, b, radius));
}

PointProjection Capsule::project_local_point(Point2 p, bool solid) const {
  // NaN would take the on-the-core branch below and report the point inside.
  if (!in_coordinate_range(p)) return {NAN_POINT, false};
  const Point2 q = segment_.project_local_point_and_get_location(p).first.point;
  const Vector2 e = p - q;
  const float d2 = e.norm_squared();
  if (d2 > EPS_SQ_LENGTH) {
    const float d = std::sqrt(d2);
    const bool inside = d <= radius_;
    if (inside && solid) return {p, true};
    return {(e / d) * radius_ + q, inside};
  }
  if (solid) return {p, true};
  // On the core segment every direction is as near as any other; take the segment's face 0 side.
  if (auto n = segment_.unit_normal()) return {q + *n * radius_, true};
  return {q + Vector2{0.0f, radius_}, true};
}

std::pair<PointProjection, FeatureId> Capsule::project_local_point_with_feature(Point2 p) const {
  return {project_local_point(p, false), FeatureId::face(0)};
}

bool Capsule::contains_local_point(Point2 p) const {
  if (!in_coordinate_range(p)) return false;
  const Point2 q = segment_.project_local_point_and_get_location(p).first.point;
  const float d2 = (p - q).norm_squared();
  if (d2 > EPS_SQ_LENGTH) return std::sqrt(d2) <= radius_;
  return true;
}

// In closed form: the end discs and the box between them. (The support-map iteration converges only to
// within a millimetre or so, and a ray that clears the capsule by less hit it.)
std::optional<RayIntersection> Capsule::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  return capsule_ray_intersection(segment_.a(), segment_.b(), radius_, ray, max_toi, solid);
}

Aabb Capsule::local_aabb() const {
  const Vector2 r{radius_, radius_};
  const Point2 a = segment_.a();
  const Point2 b = segment_.b();
  return {inf(a, b) - r, sup(a, b) + r};
}

BoundingSphere Capsule::local_bounding_sphere() const {
  const Point2 a = segment_.a();
  const Point2 b = segment_.b();
  return {(a + b) * 0.5f, (b - a).norm() * 0.5f + radius_};
}

std::unique_ptr<Shape> Capsule::clone_shape() const { return std::make_unique<Capsule>(*this); }

Aabb Capsule::aabb(const Isometry& pose) const {
  const Vector2 r{radius_, radius_};
  const Point2 a = pose.transform_point(segment_.a());
  const Point2 b = pose.transform_point(segment_.b());
  return {inf(a, b) - r, sup(a, b) + r};
}

MassProperties Capsule::mass_properties(float density) const {
  return MassProperties::from_capsule(density, segment_.a(), segment_.b(), radius_);
}

Point2 Capsule::local_support_point(Vector2 dir) const {
  Vector2 n{0.0f, 1.0f};
  if (dir.norm_squared() > 0.0f) n = dir / dir.norm();
  return local_support_point_toward(n);
}

Point2 Capsule::local_support_point_toward(Vector2 unit_dir) const {
  const Point2 a = segment_.a();
  const Point2 b = segment_.b();
  const Point2 end = a.dot(unit_dir) > b.dot(unit_dir) ? a : b;
  return end + unit_dir * radius_;
}

}  // namespace quillet2d
