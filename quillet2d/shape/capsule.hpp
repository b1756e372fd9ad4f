// A segment grown by a radius: every point within the radius of the core segment.
#pragma once

#include "quillet2d/shape/segment.hpp"

namespace quillet2d {

class Capsule final : public Shape, public SupportMap {
 public:
  // Unchecked, for values already known to be sound. Values from outside go through new_capsule.
  Capsule(Point2 a, Point2 b, float radius) : segment_(a, b), radius_(radius) {}
  Capsule(const Segment& segment, float radius) : segment_(segment), radius_(radius) {}
  // Refused when an end is not finite or lies beyond MAX_COORDINATE, or the radius is negative, not
  // finite or beyond MAX_COORDINATE.
  static BuildResult<Capsule> new_capsule(Point2 a, Point2 b, float radius);

  const Segment& segment() const { return segment_; }
  float radius() const { return radius_; }

  // --- Shape ---
  // Query points out of range (not finite, or beyond MAX_COORDINATE) project to NaN, are not
  // contained, and rays from there miss.
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;
  bool contains_local_point(Point2 p) const override;

  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Capsule; }
  float ccd_thickness() const override { return radius_; }
  float ccd_angular_thickness() const override { return FRAC_PI_2; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  // Contacts are clipped on the core segment and pushed out by the radius.
  std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const override {
    return PolygonalFeatureMapView{&segment_, radius_};
  }

  // --- SupportMap ---
  Point2 local_support_point(Vector2 dir) const override;
  Point2 local_support_point_toward(Vector2 unit_dir) const override;

 private:
  Segment segment_;
  float radius_;

 private:
  ClassTag class_tag() const final { return ClassTag::Capsule; }
};

}  // namespace quillet2d
