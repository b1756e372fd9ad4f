// Segment formulas: projection with location, the segment ray cast, features and bounding volumes.
#include "quillet2d/shape/segment.hpp"

#include <cmath>

#include "platform/fatal.hpp"

namespace quillet2d {

const Segment* Shape::as_segment() const { return dynamic_cast<const Segment*>(this); }

namespace {

// One coordinate of a projection equals the query's within an absolute, then a relative, tolerance.
bool coordinate_eq(float q, float p) {
  if (q == p) return true;
  if (std::isinf(q) || std::isinf(p)) return false;
  const float diff = std::fabs(q - p);
  if (diff <= EPS_F32) return true;
  return diff <= std::max(std::fabs(q), std::fabs(p)) * EPS_F32;
}

}  // namespace

std::optional<Vector2> Segment::unit_direction() const {
  if (auto u = try_normalize(b_ - a_); u.ok) return u.dir;
  return std::nullopt;
}

std::optional<Vector2> Segment::unit_normal() const {
  const Vector2 d = b_ - a_;
  if (auto n = try_normalize({d.y, -d.x}); n.ok) return n.dir;
  return std::nullopt;
}

std::pair<PointProjection, SegmentLocation> Segment::project_local_point_and_get_location(Point2 p) const {
  const Vector2 ab = b_ - a_;
  const float t = (p - a_).dot(ab);
  Point2 q;
  SegmentLocation location;
  if (t <= 0.0f) {
    q = a_;
    location = SegmentLocation::on_vertex(0);
  } else {
    const float sq = ab.norm_squared();
    if (t >= sq) {
      q = b_;
      location = SegmentLocation::on_vertex(1);
    } else {
      // 0 < t < sq rules out a zero-length segment here; only a non-finite input gets this far.
      if (sq == 0.0f) platform::fatal("assertion failed: sqnab != 0.0");
      const float u = t / sq;
      q = a_ + ab * u;
      location = SegmentLocation::on_edge(1.0f - u, u);
    }
  }
  const bool inside = coordinate_eq(q.x, p.x) && coordinate_eq(q.y, p.y);
  return {{q, inside}, location};
}

std::optional<RayIntersection> Segment::ray_intersection(const Ray& ray, float max_toi) const {
  const Point2 o = ray.origin;
  const Vector2 d = ray.dir;
  const Vector2 ab = b_ - a_;
  const float l = d.norm_squared();
  const float m = ab.norm_squared();

  // A ray that (almost) does not move, or a segment that is (almost) a point such as a duplicated
  // polyline vertex, is a miss: closest-point parameters alone would report hits on lines that never
  // meet the segment. Both are judged against the parameter tolerance, not the normalisation one.
  if (l <= EPS_F32 || m <= EPS_F32) return std::nullopt;

  const Vector2 ao = o - a_;
  const float s0 = ab.dot(ao);
  const float v = ao.dot(d);
  const float h = d.dot(ab);
  const float ml = m * l;
  const float hh = h * h;
  const float den = ml - hh;
  const Vector2 normal = unit_normal().value_or(Vector2::zeros());

  const bool parallel = den <= EPS_F32 || ulps_eq(ml, hh, 4);
  if (parallel) {
    if (std::fabs(normal.dot(a_ - o)) >= EPS_F32) return std::nullopt;  // parallel lines apart
    const float ga = d.dot(a_ - o);
    const float gb = d.dot(b_ - o);
    if ((ga >= 0.0f && gb < 0.0f) || (ga < 0.0f && gb >= 0.0f)) {
      // The origin lies on the segment. Every hit honours max_toi, this one included.
      if (!(max_toi >= 0.0f)) return std::nullopt;
      return RayIntersection{0.0f, normal, FeatureId::face(0)};
    }
    if (ga >= 0.0f && gb >= 0.0f) {
      const float t = std::min(ga, gb) / l;
      if (!(max_toi >= t)) return std::nullopt;
      return RayIntersection{t, normal, ga <= gb ? FeatureId::vertex(0) : FeatureId::vertex(1)};
    }
    return std::nullopt;
  }

  const float u = (h * s0 - v * m) / den;
  const float s = (h * u + s0) / m;
  if (!(s <= 1.0f)) return std::nullopt;
  if (!(s >= 0.0f && u >= 0.0f && max_toi >= u)) return std::nullopt;
  if (d.dot(normal) > 0.0f) return RayIntersection{u, -normal, FeatureId::face(1)};
  return RayIntersection{u, normal, FeatureId::face(0)};
}

std::optional<RayIntersection> Segment::ray_intersection(const Ray& ray, float max_toi, bool) const {
  return ray_intersection(ray, max_toi);
}

PointProjection Segment::project_local_point(Point2 p, bool) const {
  return project_local_point_and_get_location(p).first;
}

std::pair<PointProjection, FeatureId> Segment::project_local_point_with_feature(Point2 p) const {
  auto [proj, location] = project_local_point_and_get_location(p);
  if (location.kind == SegmentLocation::Kind::OnVertex) return {proj, FeatureId::vertex(location.end_index)};
  const Vector2 e = p - proj.point;
  const Vector2 ab = b_ - a_;
  const float cross = e.x * ab.y - e.y * ab.x;
  return {proj, cross >= 0.0f ? FeatureId::face(0) : FeatureId::face(1)};
}

Aabb Segment::local_aabb() const { return {inf(a_, b_), sup(a_, b_)}; }

BoundingSphere Segment::local_bounding_sphere() const {
  const Point2 c = a_ * 0.5f + b_ * 0.5f;
  float r2 = 0.0f;
  const float da = (c - a_).norm_squared();
  if (da > r2) r2 = da;
  const float db = (c - b_).norm_squared();
  if (db > r2) r2 = db;
  return {c, std::sqrt(r2)};
}

std::unique_ptr<Shape> Segment::clone_shape() const { return std::make_unique<Segment>(*this); }

Aabb Segment::aabb(const Isometry& pose) const {
  const Point2 a = pose.transform_point(a_);
  const Point2 b = pose.transform_point(b_);
  return {inf(a, b), sup(a, b)};
}

MassProperties Segment::mass_properties(float) const { return MassProperties::zero(); }

std::optional<Vector2> Segment::feature_normal_at_point(FeatureId feature, Point2) const {
  const Vector2 ab = b_ - a_;
  const float m = ab.norm_squared();
  if (m <= EPS_SQ_LENGTH) return Vector2{0.0f, 1.0f};
  const Vector2 u = ab / std::sqrt(m);
  switch (feature.kind) {
    case FeatureId::Kind::Face:
      return feature.index == 0 ? Vector2{u.y, -u.x} : Vector2{-u.y, u.x};
    case FeatureId::Kind::Vertex:
      return feature.index == 0 ? u : -u;
    case FeatureId::Kind::Unknown:
      break;
  }
  return std::nullopt;
}

Point2 Segment::local_support_point(Vector2 dir) const { return a_.dot(dir) > b_.dot(dir) ? a_ : b_; }

PolygonalFeature Segment::support_face(Vector2) const {
  PolygonalFeature f;
  f.vertices[0] = a_;
  f.vertices[1] = b_;
  f.vids[0] = FeatureId::pack_vertex(0);
  f.vids[1] = FeatureId::pack_vertex(2);
  f.fid = FeatureId::pack_face(1);
  f.num_vertices = 2;
  return f;
}

}  // namespace quillet2d
