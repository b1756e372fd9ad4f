// Cuboid formulas: box projection with features, the two ray casts, support corner and face.
#include "quillet2d/shape/cuboid.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "quillet2d/query/clip.hpp"

namespace quillet2d {

const Cuboid* Shape::as_cuboid() const {
  return class_tag() == ClassTag::Cuboid ? static_cast<const Cuboid*>(this) : nullptr;
}

namespace {

// Corner id: bit 0 is the sign bit of x, bit 1 that of y (so -0 counts as negative).
uint32_t corner_id(Point2 v) { return (std::signbit(v.x) ? 1u : 0u) | (std::signbit(v.y) ? 2u : 0u); }

// Face of the box crossed by the clipped line: +x 0, +y 1, -x 2, -y 3. A clip side of -k is the
// maxs face of axis k - 1 and +k its mins face.
FeatureId face_of_side(int32_t side) {
  switch (side) {
    case -1: return FeatureId::face(0);
    case -2: return FeatureId::face(1);
    case 1: return FeatureId::face(2);
    case 2: return FeatureId::face(3);
    default: return FeatureId::unknown();
  }
}

}  // namespace

// The two ray casts differ for a non-solid ray that starts on the boundary and points inward: this
// slab test counts the origin as inside and reports where the ray leaves, while ray_intersection
// below clips the line and reports the entry at time 0 with the entered face. Both stay as they are:
// this one is exactly the box test of Aabb::ray_toi, so a cuboid and its bounding box give the same
// time-only answers.
std::optional<float> Cuboid::cast_local_ray(const Ray& ray, float max_toi, bool solid) const {
  return box().ray_toi(ray, max_toi, solid);
}

std::optional<RayIntersection> Cuboid::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  const auto clip = clip_aabb_line(box(), ray.origin, ray.dir);
  if (!clip) return std::nullopt;
  const LineClipEnd& entry = clip->entry;
  const LineClipEnd& exit = clip->exit;
  if (entry.param < 0.0f) {
    // The origin is inside: a solid cast stops at once, a hollow one reports where it leaves.
    if (solid) return RayIntersection{0.0f, Vector2::zeros(), face_of_side(exit.side)};
    if (!(max_toi >= exit.param)) return std::nullopt;
    return RayIntersection{exit.param, exit.normal, face_of_side(exit.side)};
  }
  if (!(max_toi >= entry.param)) return std::nullopt;
  return RayIntersection{entry.param, entry.normal, face_of_side(entry.side)};
}

PointProjection Cuboid::project_local_point(Point2 p, bool solid) const {
  return box().project_local_point_and_shift(p, solid).projection;
}

std::pair<PointProjection, FeatureId> Cuboid::project_local_point_with_feature(Point2 p) const {
  const ProjectionWithShift proj = box().project_local_point_and_shift(p, false);
  const PointProjection result = proj.projection;
  const bool shift_x = proj.shift.x != 0.0f;
  const bool shift_y = proj.shift.y != 0.0f;
  if (shift_x && shift_y) {
    const uint32_t vertex = (result.point.x < 0.0f ? 1u : 0u) + (result.point.y < 0.0f ? 2u : 0u);
    return {result, FeatureId::vertex(vertex)};
  }
  if (shift_x || shift_y) {
    const int axis = shift_x ? 0 : 1;
    const uint32_t face = result.point[axis] < 0.0f ? static_cast<uint32_t>(axis) + 2u : static_cast<uint32_t>(axis);
    return {result, FeatureId::face(face)};
  }
  // On the boundary already: name the face it lies on, within a small tolerance.
  const Vector2 h = half_extents_;
  if (p.x > h.x - EPS_F32) return {result, FeatureId::face(0)};
  if (p.x <= EPS_F32 - h.x) return {result, FeatureId::face(2)};
  if (p.y > h.y - EPS_F32) return {result, FeatureId::face(1)};
  if (p.y <= EPS_F32 - h.y) return {result, FeatureId::face(3)};
  return {result, FeatureId::unknown()};
}

float Cuboid::distance_to_local_point(Point2 p, bool solid) const {
  const Vector2 h = half_extents_;
  const Vector2 e{std::max(std::max(p.x - h.x, -h.x - p.x), 0.0f), std::max(std::max(p.y - h.y, -h.y - p.y), 0.0f)};
  if (solid || e.x != 0.0f || e.y != 0.0f) return e.norm();
  return -(p - project_local_point(p, false).point).norm();
}

bool Cuboid::contains_local_point(Point2 p) const {
  const Vector2 h = half_extents_;
  return -h.x <= p.x && p.x <= h.x && -h.y <= p.y && p.y <= h.y;
}

Aabb Cuboid::local_aabb() const { return box(); }

BoundingSphere Cuboid::local_bounding_sphere() const { return {Point2::zeros(), half_extents_.norm()}; }

std::unique_ptr<Shape> Cuboid::clone_shape() const { return std::make_unique<Cuboid>(*this); }

Aabb Cuboid::aabb(const Isometry& pose) const {
  const float c = std::fabs(pose.rotation.re);
  const float s = std::fabs(pose.rotation.im);
  const Vector2 h = half_extents_;
  const Vector2 ext{c * h.x + s * h.y, s * h.x + c * h.y};
  return {pose.translation - ext, pose.translation + ext};
}

BoundingSphere Cuboid::bounding_sphere(const Isometry& pose) const {
  return {pose.translation, half_extents_.norm()};
}

MassProperties Cuboid::mass_properties(float density) const {
  return MassProperties::from_cuboid(density, half_extents_);
}

float Cuboid::ccd_thickness() const { return std::min(half_extents_.x, half_extents_.y); }

std::optional<Vector2> Cuboid::feature_normal_at_point(FeatureId feature, Point2) const {
  switch (feature.kind) {
    case FeatureId::Kind::Face:
      switch (feature.index) {
        case 0: return Vector2{1.0f, 0.0f};
        case 1: return Vector2{0.0f, 1.0f};
        case 2: return Vector2{-1.0f, 0.0f};
        case 3: return Vector2{0.0f, -1.0f};
        default: return std::nullopt;  // no face of this box carries a higher index
      }
    case FeatureId::Kind::Vertex: {
      if (feature.index > 3) return std::nullopt;
      const Vector2 v{(feature.index & 1u) ? -1.0f : 1.0f, (feature.index & 2u) ? -1.0f : 1.0f};
      return v / v.norm();
    }
    case FeatureId::Kind::Unknown:
      break;
  }
  return std::nullopt;
}

PolygonalFeature Cuboid::support_face(Vector2 dir) const {
  const int k = std::fabs(dir.x) > std::fabs(dir.y) ? 0 : 1;  // face axis; a tie picks y
  const int j = 1 - k;                                         // along the face
  const Vector2 h = half_extents_;
  Point2 v;
  v[j] = h[j];
  v[k] = std::copysign(h[k], dir[k]);
  Point2 w = v;
  w[j] = -h[j];

  const uint32_t id_v = corner_id(v);
  const uint32_t id_w = corner_id(w);
  PolygonalFeature f;
  f.vertices[0] = v;
  f.vertices[1] = w;
  f.vids[0] = FeatureId::pack_vertex(id_v);
  f.vids[1] = FeatureId::pack_vertex(id_w);
  f.fid = FeatureId::pack_face(48u + std::min(id_v, id_w) + 4u * std::max(id_v, id_w));
  f.num_vertices = 2;
  return f;
}

BuildResult<Cuboid> Cuboid::new_cuboid(Vector2 half_extents) {
  for (const auto& [name, v] : {std::pair{"width", half_extents.x}, std::pair{"height", half_extents.y}}) {
    if (!(v >= 0.0f && v <= MAX_COORDINATE)) {
      return BuildResult<Cuboid>::refused(std::string("A cuboid half ") + name +
                                          " must be a finite number from 0 to 2^60; " + number_text(v) +
                                          " was given.");
    }
  }
  return BuildResult<Cuboid>::ok(Cuboid(half_extents));
}

}  // namespace quillet2d
