// A convex polygon given by its vertices in counter-clockwise order and the outward normals of its
// edges: the rocket's hull. Its ray and point queries are the generic support-map ones (GJK, EPA);
// its own logic is the constructor, the support point and face, and the feature facing a direction.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"
#include "quillet2d/utils/point_cloud_support_point.hpp"

namespace quillet2d {

// Feature numbering: point queries and feature normals use vertex i = points[i] and face i = the edge
// from points[i] to points[i + 1]; the packed ids of support_face count vertex i as 2i and edge i as
// 2i + 1.
class ConvexPolygon final : public Shape, public PolygonalFeatureMap {
 public:
  // Computes the edge normals and drops vertices where two edges are (nearly) collinear. None for an
  // empty list, a repeated consecutive point (the last equal to the first included) or fewer than three
  // vertices left. Neither convexity nor orientation is checked: a clockwise list is accepted as given
  // and its normals then point inward; a non-convex list is stored unchanged.
  static std::optional<ConvexPolygon> from_convex_polyline(std::vector<Point2> points);
  // The same, with the reason for a refusal. Also refused: a point that is not finite or lies
  // beyond MAX_COORDINATE (the edge lengths are squared).
  static BuildResult<ConvexPolygon> try_from_convex_polyline(std::vector<Point2> points);

  const std::vector<Point2>& points() const { return points_; }
  const std::vector<Vector2>& normals() const { return normals_; }

  // The face whose normal lies within one degree of `unit_dir`, else the vertex farthest along it.
  FeatureId support_feature_id_toward(Vector2 unit_dir) const;
  // The edge whose normal is most aligned with `dir` (lowest index on ties), with packed ids.
  PolygonalFeature support_face(Vector2 dir) const;

  // --- support map and polygonal features ---
  Point2 local_support_point(Vector2 dir) const override { return point_cloud_support_point(points_, dir); }
  PolygonalFeature local_support_feature(Vector2 local_dir) const override { return support_face(local_dir); }

  // --- ray casts (a ray that is not finite, or starts beyond MAX_COORDINATE, misses) ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;

  // --- point queries (a point that is not finite or lies beyond MAX_COORDINATE projects to NaN) ---
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;

  // --- the shape's own operations ---
  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::ConvexPolygon; }
  float ccd_thickness() const override;
  float ccd_angular_thickness() const override { return FRAC_PI_4; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const override {
    return PolygonalFeatureMapView{this, 0.0f};
  }
  // Face i: its normal; vertex i: the normalised sum of the normals of the two edges meeting there.
  // Stops the program on an index out of range.
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

 private:
  ConvexPolygon(std::vector<Point2> points, std::vector<Vector2> normals)
      : points_(std::move(points)), normals_(std::move(normals)) {}

  std::vector<Point2> points_;
  std::vector<Vector2> normals_;
};

}  // namespace quillet2d
