// Triangle-mesh construction and its shape operations over its triangles.
#include "quillet2d/shape/trimesh.hpp"

#include <string>

#include "platform/fatal.hpp"

namespace quillet2d {

// Builds an indexed triangle mesh and answers ray, point and bounding queries over the union of
// its triangles. Construction goes through new_trimesh, which checks both lists before the private
// constructor reads vertices through the indices to fill the tree. The ray and projection queries
// rebuild each triangle from the lists in index order and keep the best answer so far. Where a
// feature is reported, it is the face numbered by the winning triangle.
const TriMesh* Shape::as_trimesh() const {
  return class_tag() == ClassTag::TriMesh ? static_cast<const TriMesh*>(this) : nullptr;
}

BuildResult<TriMesh> TriMesh::new_trimesh(std::vector<Point2> vertices, std::vector<Face> indices) {
  using R = BuildResult<TriMesh>;
  if (indices.empty()) return R::refused("a triangle mesh needs at least one triangle");
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (!in_coordinate_range(vertices[i])) {
      return R::refused("vertex " + std::to_string(i) + " is not finite or lies out of range");
    }
  }
  for (std::size_t t = 0; t < indices.size(); ++t) {
    for (uint32_t v : indices[t]) {
      if (v >= vertices.size()) return R::refused("triangle " + std::to_string(t) + " names a missing vertex");
    }
  }
  // Both checks must come first: the constructor calls triangle(), which bounds-checks the
  // triangle index but not the three vertex indices it then follows.
  return R::ok(TriMesh(std::move(vertices), std::move(indices)));
}

TriMesh::TriMesh(std::vector<Point2> vertices, std::vector<Face> indices)
    : vertices_(std::move(vertices)), indices_(std::move(indices)) {
  qbvh_.rebuild_from(indices_.size(), [&](auto&& emit) {
    for (uint32_t i = 0; i < num_triangles(); ++i) emit(i, triangle(i).local_aabb());
  }, 0.0f);
}

Triangle TriMesh::triangle(uint32_t i) const {
  if (i >= indices_.size()) platform::fatal("index out of bounds: TriMesh::triangle");
  const Face& f = indices_[i];
  return {vertices_[f[0]], vertices_[f[1]], vertices_[f[2]]};
}

std::optional<RayIntersection> TriMesh::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  std::optional<RayIntersection> best;
  for (uint32_t i = 0; i < num_triangles(); ++i) {
    // The best time so far becomes the limit for the remaining triangles. The strict comparison
    // below keeps the lowest index on a tie: hits at 2.0 on triangles 0 and 3 report face 0.
    const auto hit = triangle(i).ray_intersection(ray, best ? best->time_of_impact : max_toi, solid);
    if (hit && (!best || hit->time_of_impact < best->time_of_impact)) {
      best = *hit;
      best->feature = FeatureId::face(i);
    }
  }
  return best;
}

PointProjection TriMesh::project_local_point(Point2 p, bool solid) const {
  std::optional<PointProjection> best;
  float best_d2 = 0.0f;
  for (uint32_t i = 0; i < num_triangles(); ++i) {
    const PointProjection proj = triangle(i).project_local_point(p, solid);
    const float d2 = (p - proj.point).norm_squared();
    // A point inside any triangle is inside the mesh.
    if (proj.is_inside && solid) return proj;
    // At equal distance an inside answer replaces an outside one, so the order of the triangles
    // does not decide the flag.
    if (!best || d2 < best_d2 || (proj.is_inside && d2 == best_d2)) {
      best = proj;
      best_d2 = d2;
    }
  }
  return best ? *best : PointProjection{NAN_POINT, false};
}

std::pair<PointProjection, FeatureId> TriMesh::project_local_point_with_feature(Point2 p) const {
  std::optional<std::pair<PointProjection, FeatureId>> best;
  float best_d2 = 0.0f;
  for (uint32_t i = 0; i < num_triangles(); ++i) {
    const PointProjection proj = triangle(i).project_local_point(p, false);
    const float d2 = (p - proj.point).norm_squared();
    if (!best || d2 < best_d2) {
      best.emplace(proj, FeatureId::face(i));
      best_d2 = d2;
    }
  }
  return best ? *best : std::pair{PointProjection{NAN_POINT, false}, FeatureId::unknown()};
}

BoundingSphere TriMesh::local_bounding_sphere() const {
  // The circle runs through the box corners, so it may be larger than needed: half extents (2, 1)
  // give radius sqrt(5).
  const Aabb box = local_aabb();
  return {box.center(), box.half_extents().norm()};
}

Aabb TriMesh::aabb(const Isometry& pose) const {
  std::vector<Point2> moved;
  moved.reserve(vertices_.size());
  // Moving each vertex fits tighter under rotation than turning the local box would, at the cost
  // of a pass over all vertices.
  for (const Point2& v : vertices_) moved.push_back(pose.transform_point(v));
  return Aabb::from_points(moved);
}

MassProperties TriMesh::mass_properties(float) const { return MassProperties::zero(); }

}  // namespace quillet2d
