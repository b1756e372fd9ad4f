// Ball formulas: everything is a function of the distance to the centre.
#include "quillet2d/shape/ball.hpp"

#include <cmath>

namespace quillet2d {

const Ball* Shape::as_ball() const {
  return class_tag() == ClassTag::Ball ? static_cast<const Ball*>(this) : nullptr;
}

std::optional<RayIntersection> Ball::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  const Point2 o = ray.origin;
  const Vector2 d = ray.dir;
  const float a = o.norm_squared() - radius_ * radius_;  // positive: origin outside
  const float dd = d.norm_squared();

  float t;
  bool entering = false;
  if (dd == 0.0f) {
    // A ray that does not move only hits when it already starts in the ball.
    if (a > 0.0f) return std::nullopt;
    t = 0.0f;
  } else {
    const float b = d.dot(o);
    if (b > 0.0f && a > 0.0f) return std::nullopt;  // outside and moving away
    const float disc = b * b - a * dd;
    if (disc < 0.0f) return std::nullopt;
    const float sq = std::sqrt(disc);
    t = (-b - sq) / dd;
    if (t > 0.0f) {
      entering = true;
    } else if (solid) {
      t = 0.0f;
    } else {
      t = (sq - b) / dd;
    }
  }

  if (!(max_toi >= t)) return std::nullopt;
  const Point2 q = o + d * t;
  const float qn = q.norm();
  const Vector2 normal = entering ? q / qn : -(q / qn);
  return RayIntersection{t, normal, FeatureId::face(0)};
}

PointProjection Ball::project_local_point(Point2 p, bool solid) const {
  const float r2 = radius_ * radius_;
  const bool inside = r2 >= p.norm_squared();
  if (inside && solid) return {p, true};
  return {p * (radius_ / p.norm()), inside};
}

std::pair<PointProjection, FeatureId> Ball::project_local_point_with_feature(Point2 p) const {
  const bool inside = p.norm_squared() <= radius_ * radius_;
  return {{p * (radius_ / p.norm()), inside}, FeatureId::face(0)};
}

float Ball::distance_to_local_point(Point2 p, bool solid) const {
  const float d = p.norm() - radius_;
  if (solid && d < 0.0f) return 0.0f;
  return d;
}

bool Ball::contains_local_point(Point2 p) const { return radius_ * radius_ >= p.norm_squared(); }

Aabb Ball::local_aabb() const { return {{-radius_, -radius_}, {radius_, radius_}}; }

BoundingSphere Ball::local_bounding_sphere() const { return {Point2::zeros(), radius_}; }

std::unique_ptr<Shape> Ball::clone_shape() const { return std::make_unique<Ball>(*this); }

// A ball looks the same in every orientation, so the rotation is ignored.
Aabb Ball::aabb(const Isometry& pose) const {
  const Vector2 r{radius_, radius_};
  return {pose.translation - r, pose.translation + r};
}

BoundingSphere Ball::bounding_sphere(const Isometry& pose) const { return {pose.translation, radius_}; }

MassProperties Ball::mass_properties(float density) const { return MassProperties::from_ball(density, radius_); }

std::optional<Vector2> Ball::feature_normal_at_point(FeatureId, Point2 local_point) const {
  if (auto n = try_normalize(local_point); n.ok) return n.dir;
  return std::nullopt;
}

Point2 Ball::local_support_point(Vector2 dir) const { return (dir * radius_) / dir.norm(); }

Point2 Ball::local_support_point_toward(Vector2 unit_dir) const { return unit_dir * radius_; }

// The direction is used unrotated: rotating it in and the point back out would only add rounding.
Point2 Ball::support_point(const Isometry& pose, Vector2 dir) const {
  return pose.translation + local_support_point(dir);
}

Point2 Ball::support_point_toward(const Isometry& pose, Vector2 unit_dir) const {
  return pose.translation + local_support_point_toward(unit_dir);
}

}  // namespace quillet2d
