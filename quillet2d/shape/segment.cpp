// Segment formulas: projection with location, the segment ray cast, features and bounding volumes.
#include "quillet2d/shape/segment.hpp"

#include <cmath>


namespace quillet2d {

const Segment* Shape::as_segment() const {
  return class_tag() == ClassTag::Segment ? static_cast<const Segment*>(this) : nullptr;
}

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

BuildResult<Segment> Segment::new_segment(Point2 a, Point2 b) {
  if (!in_coordinate_range(a) || !in_coordinate_range(b)) {
    return BuildResult<Segment>::refused(
        "A segment end must be finite and within 2^60 of the origin (larger coordinates overflow when squared).");
  }
  return BuildResult<Segment>::ok(Segment(a, b));
}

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
  const auto [q, location] = segment_closest_point_and_location(a_, b_, p);
  const bool inside = coordinate_eq(q.x, p.x) && coordinate_eq(q.y, p.y);
  return {{q, inside}, location};
}

std::optional<RayIntersection> Segment::ray_intersection(const Ray& ray, float max_toi) const {
  const Point2 o = ray.origin;
  Vector2 d = ray.dir;
  if (!in_coordinate_range(o) || !is_finite(d) || !(max_toi >= 0.0f)) return std::nullopt;

  // Times are in units of dir. A dir whose squared length overflows is scaled down by a power of two
  // (exact), and its times scaled back the same way.
  float l = d.norm_squared();
  float time_scale = 1.0f;
  if (!(l <= MAXF)) {
    d = d * 0x1p-64f;
    l = d.norm_squared();
    time_scale = 0x1p-64f;
  }
  // A ray that does not move meets nothing; a segment too short to have a normal (a duplicated
  // polyline vertex) has no side to report a hit on.
  if (!(l > 0.0f)) return std::nullopt;
  const std::optional<Vector2> unit = unit_normal();
  if (!unit) return std::nullopt;
  const Vector2 normal = *unit;

  // Which side of the ray's line each end lies on. Both are judged against their own rounding error,
  // not a fixed epsilon, so short segments and shallow angles are seen as well as long and steep ones.
  const Vector2 wa = a_ - o;
  const Vector2 wb = b_ - o;
  const float sa = d.perp(wa);
  const float sb = d.perp(wb);
  const float round_a = 4.0f * EPS_F32 * (std::fabs(d.x * wa.y) + std::fabs(d.y * wa.x));
  const float round_b = 4.0f * EPS_F32 * (std::fabs(d.x * wb.y) + std::fabs(d.y * wb.x));
  // Products that overflow leave no side to judge: a ray that far away is a miss.
  if (!std::isfinite(round_a) || !std::isfinite(round_b)) return std::nullopt;

  if (std::fabs(sa) <= round_a && std::fabs(sb) <= round_b) {
    // The segment lies along the ray's line.
    const float ga = d.dot(wa);
    const float gb = d.dot(wb);
    if ((ga >= 0.0f && gb < 0.0f) || (ga < 0.0f && gb >= 0.0f)) {
      return RayIntersection{0.0f, normal, FeatureId::face(0)};
    }
    if (ga >= 0.0f && gb >= 0.0f) {
      const float t = std::min(ga, gb) / l * time_scale;
      if (!std::isfinite(t) || !(max_toi >= t)) return std::nullopt;
      return RayIntersection{t, normal, ga <= gb ? FeatureId::vertex(0) : FeatureId::vertex(1)};
    }
    return std::nullopt;
  }
  if ((sa > 0.0f && sb > 0.0f) || (sa < 0.0f && sb < 0.0f)) return std::nullopt;

  // The ends straddle the ray's line, so sa - sb adds two magnitudes and the crossing parameter is
  // well conditioned however shallow the angle; the time is read off the crossing point itself
  // rather than from a difference of large products.
  const float c = sb - sa;  // cross(d, ab)
  // Ahead of the origin or behind it: the origin's side of the segment's line against the crossing
  // direction. On that line (q = 0) the hit is at the origin.
  const float q = wa.perp(b_ - a_);
  if ((q > 0.0f && c < 0.0f) || (q < 0.0f && c > 0.0f)) return std::nullopt;
  const float s = sa / (sa - sb);
  const Point2 p = a_ + (b_ - a_) * s;
  float t = 0.0f;
  if (q != 0.0f) t = max_num(d.dot(p - o) / l, 0.0f) * time_scale;
  if (!std::isfinite(t) || !(max_toi >= t)) return std::nullopt;
  if (d.dot(normal) > 0.0f) return RayIntersection{t, -normal, FeatureId::face(1)};
  return RayIntersection{t, normal, FeatureId::face(0)};
}

std::optional<RayIntersection> Segment::ray_intersection(const Ray& ray, float max_toi, bool) const {
  return ray_intersection(ray, max_toi);
}

PointProjection Segment::project_local_point(Point2 p, bool) const {
  if (!in_coordinate_range(p)) return {NAN_POINT, false};
  return project_local_point_and_get_location(p).first;
}

std::pair<PointProjection, FeatureId> Segment::project_local_point_with_feature(Point2 p) const {
  if (!in_coordinate_range(p)) return {{NAN_POINT, false}, FeatureId::unknown()};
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
