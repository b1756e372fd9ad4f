// The disc centred on the origin of its frame: the rocket's feet and the level's sensors.
#pragma once

#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Answers ray, point, bounds and support queries for a disc from its radius alone, which is fixed
// at construction. It is both a Shape and its own SupportMap, so as_support_map hands out this
// object and the pointer lasts only as long as the ball.
class Ball final : public Shape, public SupportMap {
 public:
  explicit Ball(float radius) : radius_(radius) {}

  float radius() const { return radius_; }

  // --- Shape ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;
  // Negative inside the disc unless solid is set, which raises it to 0: for radius 2 and point (1,
  // 0), -1 or 0.
  float distance_to_local_point(Point2 p, bool solid) const override;
  bool contains_local_point(Point2 p) const override;

  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  BoundingSphere bounding_sphere(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Ball; }
  float ccd_thickness() const override { return radius_; }
  float ccd_angular_thickness() const override { return PI; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

  // --- SupportMap ---
  Point2 local_support_point(Vector2 dir) const override;
  Point2 local_support_point_toward(Vector2 unit_dir) const override;
  // dir may have any length but zero, as the result divides by it.
  Point2 support_point(const Isometry& pose, Vector2 dir) const override;
  Point2 support_point_toward(const Isometry& pose, Vector2 unit_dir) const override;

 private:
  float radius_;

 private:
  // Shape::as_ball downcasts on the strength of this tag alone, so no other class may return it.
  ClassTag class_tag() const final { return ClassTag::Ball; }
};

}  // namespace quillet2d
