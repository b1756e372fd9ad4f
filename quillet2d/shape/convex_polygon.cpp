// Convex polygon: construction with collinear-vertex removal, support point and face, the feature
// facing a direction, bounds, and the support-map ray and point queries.
#include "quillet2d/shape/convex_polygon.hpp"

#include <cmath>
#include <string>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "quillet2d/query/exact_ray_cast.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/shape/shared_shape.hpp"

namespace quillet2d {

namespace {

[[noreturn]] void index_out_of_bounds(std::size_t len, std::size_t index) {
  platform::fatal("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
                  std::to_string(index));
}

}  // namespace

std::optional<ConvexPolygon> ConvexPolygon::from_convex_polyline(std::vector<Point2> points) {
  BuildResult<ConvexPolygon> built = try_from_convex_polyline(std::move(points));
  if (!built) return std::nullopt;
  return std::move(built).value();
}

BuildResult<ConvexPolygon> ConvexPolygon::try_from_convex_polyline(std::vector<Point2> points) {
  using Result = BuildResult<ConvexPolygon>;
  const std::size_t n = points.size();
  if (n == 0) return Result::refused("A convex polygon needs at least three points; none were given.");
  for (std::size_t i = 0; i < n; ++i) {
    if (!in_coordinate_range(points[i])) {
      return Result::refused("Convex polygon point " + std::to_string(i) +
                             " is not finite or lies beyond 2^60 of the origin (larger coordinates overflow "
                             "when squared).");
    }
  }

  std::vector<Vector2> normals;
  normals.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vector2 d = points[(i + 1) % n] - points[i];
    const float sq = d.norm_squared();
    if (!(sq > EPS_SQ_LENGTH)) {
      return Result::refused("Convex polygon points " + std::to_string(i) + " and " + std::to_string((i + 1) % n) +
                             " coincide.");
    }
    normals.push_back(Vector2(d.y, -d.x) / std::sqrt(sq));
  }

  // A vertex between two edges whose normals nearly agree is dropped: the edge ending at it absorbs the
  // next one and keeps its own normal. Every test reads the normals as first computed; the compaction
  // never overwrites one that is still to be read.
  const float threshold = 1.0f - std::sqrt(EPS_F32);
  Vector2 prev = normals[n - 1];
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Vector2 normal = normals[k];
    const bool removed = normal.dot(prev) > threshold;
    prev = normal;
    if (removed) continue;
    points[kept] = points[k];
    normals[kept] = normal;
    ++kept;
  }
  points.resize(kept);
  normals.resize(kept);
  if (kept <= 2) {
    return Result::refused("A convex polygon needs at least three points that are not on one line; " +
                           std::to_string(kept) + " are left.");
  }
  return Result::ok(ConvexPolygon(std::move(points), std::move(normals)));
}

FeatureId ConvexPolygon::support_feature_id_toward(Vector2 unit_dir) const {
  // Within one degree of a face normal the face is meant, otherwise the vertex.
  const float cos_threshold = platform::dmath::cos(0.017453292f);
  for (std::size_t k = 0; k < normals_.size(); ++k) {
    if (normals_[k].dot(unit_dir) >= cos_threshold) return FeatureId::face(static_cast<uint32_t>(k));
  }
  std::size_t best = 0;
  float best_dot = points_[0].dot(unit_dir);
  for (std::size_t k = 1; k < points_.size(); ++k) {
    const float d = points_[k].dot(unit_dir);
    if (d > best_dot) {
      best_dot = d;
      best = k;
    }
  }
  return FeatureId::vertex(static_cast<uint32_t>(best));
}

PolygonalFeature ConvexPolygon::support_face(Vector2 dir) const {
  const std::size_t n = normals_.size();
  std::size_t i = 0;
  float best_dot = normals_[0].dot(dir);
  for (std::size_t k = 1; k < n; ++k) {
    const float d = normals_[k].dot(dir);
    if (d > best_dot) {
      best_dot = d;
      i = k;
    }
  }
  const std::size_t j = (i + 1) % n;
  PolygonalFeature feature;
  feature.vertices[0] = points_[i];
  feature.vertices[1] = points_[j];
  feature.vids[0] = FeatureId::pack_vertex(static_cast<uint32_t>(2 * i));
  feature.vids[1] = FeatureId::pack_vertex(static_cast<uint32_t>(2 * j));
  feature.fid = FeatureId::pack_face(static_cast<uint32_t>(2 * i + 1));
  feature.num_vertices = 2;
  return feature;
}

// A slab test over the edges' half-planes: exact where the support-map iteration stopped within its
// tolerance and could tilt the normal at a corner by a radian. Only effects and scene queries cast
// rays at the hull; no contact goes through here.
std::optional<RayIntersection> ConvexPolygon::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  return convex_polygon_ray_intersection(points_, normals_, ray, max_toi, solid);
}

PointProjection ConvexPolygon::project_local_point(Point2 p, bool solid) const {
  // GJK's support values would overflow (or be NaN) and stop it.
  if (!in_coordinate_range(p)) return {NAN_POINT, false};
  VoronoiSimplex simplex;
  return gjk::project_local_point(*this, simplex, p, solid);
}

std::pair<PointProjection, FeatureId> ConvexPolygon::project_local_point_with_feature(Point2 p) const {
  const PointProjection proj = project_local_point(p, false);
  // From the boundary point outward.
  Vector2 v = p - proj.point;
  if (proj.is_inside) v = -v;
  const MaybeUnit unit = try_normalize(v);
  if (!unit.ok) return {proj, FeatureId::unknown()};
  return {proj, support_feature_id_toward(unit.dir)};
}

Aabb ConvexPolygon::local_aabb() const { return Aabb::from_points(points_); }

BoundingSphere ConvexPolygon::local_bounding_sphere() const { return BoundingSphere::from_points(points_); }

std::unique_ptr<Shape> ConvexPolygon::clone_shape() const {
  return std::unique_ptr<Shape>(new ConvexPolygon(points_, normals_));
}

Aabb ConvexPolygon::aabb(const Isometry& pose) const {
  // The point-cloud box of the moved vertices, without building the moved list. Every broad-phase
  // move of a polygon collider comes here, so the loop is a plain select per coordinate: with a
  // non-NaN running bound, `p < lo ? p : lo` is exactly min_num(lo, p) (a NaN p or a tie keeps lo,
  // so the first of equal values stays), and the compilers emit one min/max instruction for it.
  // A running bound is NaN only when the first vertex's coordinate is, and then it stays NaN to
  // the end; that rare box is redone by the min_num rules, which take the next number instead.
  const Point2* pts = points_.data();
  const std::size_t n = points_.size();
  const Point2 first = pose.transform_point(pts[0]);
  float lo_x = first.x, lo_y = first.y, hi_x = first.x, hi_y = first.y;
  for (std::size_t i = 1; i < n; ++i) {
    const Point2 p = pose.transform_point(pts[i]);
    lo_x = p.x < lo_x ? p.x : lo_x;
    lo_y = p.y < lo_y ? p.y : lo_y;
    hi_x = p.x > hi_x ? p.x : hi_x;
    hi_y = p.y > hi_y ? p.y : hi_y;
  }
  if (first.x != first.x || first.y != first.y) [[unlikely]] {
    Aabb box{first, first};
    for (std::size_t i = 1; i < n; ++i) {
      const Point2 p = pose.transform_point(pts[i]);
      box.mins = inf(box.mins, p);
      box.maxs = sup(box.maxs, p);
    }
    return box;
  }
  return {{lo_x, lo_y}, {hi_x, hi_y}};
}

MassProperties ConvexPolygon::mass_properties(float density) const {
  return MassProperties::from_convex_polygon(density, points_);
}

float ConvexPolygon::ccd_thickness() const {
  const Vector2 half = local_aabb().half_extents();
  return min_num(half.x, half.y);
}

std::optional<Vector2> ConvexPolygon::feature_normal_at_point(FeatureId feature, Point2) const {
  const std::size_t n = normals_.size();
  switch (feature.kind) {
    case FeatureId::Kind::Face:
      if (feature.index >= n) index_out_of_bounds(n, feature.index);
      return normals_[feature.index];
    case FeatureId::Kind::Vertex: {
      if (feature.index >= n) index_out_of_bounds(n, feature.index);
      const std::size_t prev = feature.index == 0 ? n - 1 : feature.index - 1;
      const Vector2 sum = normals_[prev] + normals_[feature.index];
      return sum / sum.norm();
    }
    default:
      return std::nullopt;
  }
}

std::optional<SharedShape> SharedShape::convex_polyline(std::span<const Point2> points) {
  auto polygon = ConvexPolygon::from_convex_polyline(std::vector<Point2>(points.begin(), points.end()));
  if (!polygon) return std::nullopt;
  return SharedShape(std::make_shared<const ConvexPolygon>(std::move(*polygon)));
}

}  // namespace quillet2d
