// The half-space: every point p with dot(normal, p) <= 0, bounded by the line through the origin of
// its frame; the normal points out of the solid. No collider of the game is one; the pair queries and
// the manifolds handle it for whoever builds on the library.
#pragma once

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

class HalfSpace final : public Shape {
 public:
  // Unchecked: the normal must already be of unit length.
  explicit HalfSpace(Vector2 unit_normal) : normal_(unit_normal) {}
  // Normalises the given normal; refused when it is not finite or too short to give a direction.
  static BuildResult<HalfSpace> new_halfspace(Vector2 normal);

  Vector2 normal() const { return normal_; }

  // A solid ray starting strictly inside hits at time 0 with a zero normal; a ray leaving the solid
  // reports the negated normal; an origin on the line with a direction along it misses.
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  // The boundary line is face 0.
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;
  bool contains_local_point(Point2 p) const override { return in_coordinate_range(p) && normal_.dot(p) <= 0.0f; }

  // The solid is unbounded; its box is a finite stand-in far beyond every coordinate the geometry
  // carries (MAX_COORDINATE), so arithmetic on it (centres, extents, growth) stays finite.
  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<HalfSpace>(*this); }
  Aabb aabb(const Isometry& pose) const override;
  // An unbounded solid has no finite mass: the zero record.
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::HalfSpace; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_2; }
  bool is_convex() const override { return true; }
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

  // Half-extent of the stand-in box.
  static constexpr float EXTENT = 0x1p100f;

 private:
  Vector2 normal_;

 private:
  ClassTag class_tag() const final { return ClassTag::HalfSpace; }
};

}  // namespace quillet2d
