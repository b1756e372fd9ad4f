// A triangle mesh: a vertex list, three vertex indices per triangle and a tree over the triangles.
// Only the manifold code meets it (one manifold per triangle near the other shape); its own shape
// operations answer for the union of its triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

class TriMesh final : public Shape {
 public:
  using Face = std::array<uint32_t, 3>;

  // Refused with a message for no triangle, an index naming no vertex, or a vertex that is not
  // finite or lies beyond MAX_COORDINATE.
  static BuildResult<TriMesh> new_trimesh(std::vector<Point2> vertices, std::vector<Face> indices);

  const std::vector<Point2>& vertices() const { return vertices_; }
  const std::vector<Face>& indices() const { return indices_; }
  uint32_t num_triangles() const { return static_cast<uint32_t>(indices_.size()); }
  // Triangle i; an index out of range stops the program.
  Triangle triangle(uint32_t i) const;
  // Leaf data: triangle indices.
  const Qbvh<uint32_t>& qbvh() const { return qbvh_; }

  // --- Shape: the union of the triangles; the feature is the face numbered by the triangle ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;

  Aabb local_aabb() const override { return qbvh_.root_box; }
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<TriMesh>(*this); }
  Aabb aabb(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::TriMesh; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_4; }
  bool is_convex() const override { return false; }

 private:
  TriMesh(std::vector<Point2> vertices, std::vector<Face> indices);

  std::vector<Point2> vertices_;
  std::vector<Face> indices_;
  Qbvh<uint32_t> qbvh_;

 private:
  ClassTag class_tag() const final { return ClassTag::TriMesh; }
};

}  // namespace quillet2d
