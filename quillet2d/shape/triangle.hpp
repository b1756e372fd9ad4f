// The three-point shape. No level builds one, but the manifold code and the pair queries handle
// triangles, and its point projection with location is what the GJK simplex reduces with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Where a point projected on a triangle lies.
struct TriangleLocation {
  enum class Kind : uint32_t { OnVertex = 0, OnEdge = 1, OnFace = 2, OnSolid = 3 };

  Kind kind = Kind::OnSolid;
  // OnVertex: 0 a, 1 b, 2 c. OnEdge: 0 ab, 1 bc, 2 ca.
  uint32_t index = 0;
  // OnEdge: weights of the edge's ends, (a, b), (b, c) and (a, c) for edges 0, 1, 2; they sum to 1.
  std::array<float, 2> weights{0.0f, 0.0f};

  static constexpr TriangleLocation on_vertex(uint32_t i) { return {Kind::OnVertex, i, {0.0f, 0.0f}}; }
  static constexpr TriangleLocation on_edge(uint32_t i, float w0, float w1) { return {Kind::OnEdge, i, {w0, w1}}; }
  // The point is inside and was kept.
  static constexpr TriangleLocation on_solid() { return {Kind::OnSolid, 0, {0.0f, 0.0f}}; }

  constexpr bool operator==(const TriangleLocation&) const = default;
};

// The least height over longest side new_triangle accepts.
inline constexpr float MIN_TRIANGLE_THINNESS = 0x1p-20f;

// Either orientation is accepted. Features: vertex 0 a, 1 b, 2 c; face i is edge i (ab, bc, ca).
class Triangle final : public Shape, public PolygonalFeatureMap {
 public:
  // Unchecked, for points already known to be finite and in range (a simplex). Points from outside
  // go through new_triangle.
  Triangle(Point2 a, Point2 b, Point2 c) : a_(a), b_(b), c_(c) {}
  // Refused when a point is not finite or lies beyond MAX_COORDINATE, when two corners (nearly)
  // coincide, or when the triangle is too thin to tell its inside at its scale: its height over its
  // longest side at or below MIN_TRIANGLE_THINNESS (flat triangles included).
  static BuildResult<Triangle> new_triangle(Point2 a, Point2 b, Point2 c);

  Point2 a() const { return a_; }
  Point2 b() const { return b_; }
  Point2 c() const { return c_; }

  // A point that is not finite or lies beyond MAX_COORDINATE projects to NaN (on edge 0 with NaN
  // weights), not inside.
  std::pair<PointProjection, TriangleLocation> project_local_point_and_get_location(Point2 p, bool solid) const;
  // Largest separation of a cuboid (half extents, pose in the triangle frame) along the triangle's edge
  // normals, with that normal; (-MAXF, (0, 0)) when every edge is degenerate.
  std::pair<float, Vector2> face_separation_from_cuboid(Vector2 half_extents, const Isometry& cuboid_pose) const;

  // --- support map and polygonal features ---
  Point2 local_support_point(Vector2 dir) const override;
  PolygonalFeature local_support_feature(Vector2 local_dir) const override;

  // --- ray casts (a ray that is not finite, or starts beyond MAX_COORDINATE, misses) ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;

  // --- point queries ---
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;

  // --- the shape's own operations ---
  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Triangle; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_2; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const override {
    return PolygonalFeatureMapView{this, 0.0f};
  }
  // A face gives the outward normal of its edge; vertices, unknown features and degenerate edges none.
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

 private:
  // Twice the signed area: positive counter-clockwise, zero when flat.
  float ab_cross_ac() const { return (b_ - a_).perp(c_ - a_); }

  Point2 a_;
  Point2 b_;
  Point2 c_;

 private:
  ClassTag class_tag() const final { return ClassTag::Triangle; }
};

}  // namespace quillet2d
