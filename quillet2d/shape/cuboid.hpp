// The axis-aligned box centred on the origin of its frame: the level's platforms.
#pragma once

#include <cmath>

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Features: vertex i has bit 0 set for negative x and bit 1 for negative y, so (+,+) 0, (-,+) 1,
// (+,-) 2, (-,-) 3; face i is the axis (0 x, 1 y) plus 2 on the negative side, so +x 0, +y 1, -x 2,
// -y 3. Contacts are matched from step to step by these numbers.
class Cuboid final : public Shape, public PolygonalFeatureMap {
 public:
  // Refused, with the value in the message, when a half extent is negative, not finite or above
  // 2^60. Zero is accepted: a box of no width or height is a line (or a point), as levels may hold.
  // The only way to make a box: a negative one would turn every pose it touches into NaN.
  static BuildResult<Cuboid> new_cuboid(Vector2 half_extents);

  Vector2 half_extents() const { return half_extents_; }

  // --- Shape ---
  std::optional<float> cast_local_ray(const Ray& ray, float max_toi, bool solid) const override;
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;
  float distance_to_local_point(Point2 p, bool solid) const override;
  bool contains_local_point(Point2 p) const override;

  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  BoundingSphere bounding_sphere(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Cuboid; }
  float ccd_thickness() const override;
  float ccd_angular_thickness() const override { return FRAC_PI_2; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const override {
    return PolygonalFeatureMapView{this, 0.0f};
  }
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

  // --- SupportMap / PolygonalFeatureMap ---
  // The corner on the side of each direction component's sign bit (-0 counts as negative).
  Point2 local_support_point(Vector2 dir) const override {
    return {std::copysign(half_extents_.x, dir.x), std::copysign(half_extents_.y, dir.y)};
  }
  // The two-vertex face most aligned with `dir`; a tie between the axes picks the y face.
  PolygonalFeature support_face(Vector2 dir) const;
  PolygonalFeature local_support_feature(Vector2 local_dir) const override { return support_face(local_dir); }

 private:
  explicit Cuboid(Vector2 half_extents) : half_extents_(half_extents) {}

  Aabb box() const { return {-half_extents_, half_extents_}; }

  Vector2 half_extents_;

 private:
  ClassTag class_tag() const final { return ClassTag::Cuboid; }
};

}  // namespace quillet2d
