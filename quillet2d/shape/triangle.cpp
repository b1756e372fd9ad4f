// Triangle formulas: projection with location, edge-by-edge ray cast, bounds, support and the
// separation test against a cuboid.
#include "quillet2d/shape/triangle.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle_support_face.hpp"

namespace quillet2d {

namespace {

using Projected = std::pair<PointProjection, TriangleLocation>;

// On the boundary the query point counts as inside only when it is exactly the projection.
Projected on_boundary(Point2 q, Point2 p, TriangleLocation location) { return {PointProjection{q, q == p}, location}; }

}  // namespace

BuildResult<Triangle> Triangle::new_triangle(Point2 a, Point2 b, Point2 c) {
  if (!in_coordinate_range(a) || !in_coordinate_range(b) || !in_coordinate_range(c)) {
    return BuildResult<Triangle>::refused(
        "A triangle corner must be finite and within 2^60 of the origin (larger coordinates overflow when squared).");
  }
  // Side lengths that square to 2^-46 or less are a repeated corner to every edge formula here.
  const Point2 corners[3] = {a, b, c};
  float longest_sq = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float sq = (corners[(k + 1) % 3] - corners[k]).norm_squared();
    if (!(sq > EPS_SQ_LENGTH)) {
      return BuildResult<Triangle>::refused("Triangle corners " + std::to_string(k) + " and " +
                                            std::to_string((k + 1) % 3) + " coincide (they are " +
                                            number_text(std::sqrt(sq)) + " apart).");
    }
    longest_sq = max_num(longest_sq, sq);
  }
  // Twice the area over the longest side squared is the height over the longest side. Thinner than
  // MIN_TRIANGLE_THINNESS, the sign of the area (which side is inside) is lost in rounding, and with
  // it every inside test and edge normal.
  const float thinness = std::fabs((b - a).perp(c - a)) / longest_sq;
  if (!(thinness > MIN_TRIANGLE_THINNESS)) {
    return BuildResult<Triangle>::refused("A triangle must be wider than 2^-20 of its longest side; this one is " +
                                          number_text(thinness) + " of it.");
  }
  return BuildResult<Triangle>::ok(Triangle(a, b, c));
}

Projected Triangle::project_local_point_and_get_location(Point2 p, bool solid) const {
  // Every region test fails on NaN, which would leave the point "inside"; beyond the range the dot
  // products overflow into NaN the same way.
  if (!in_coordinate_range(p)) return {PointProjection{NAN_POINT, false}, TriangleLocation::on_edge(0, NAN_POINT.x, NAN_POINT.y)};
  const Vector2 ab = b_ - a_;
  const Vector2 ac = c_ - a_;
  const Vector2 ap = p - a_;

  const float d1 = ab.dot(ap);
  const float d2 = ac.dot(ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return on_boundary(a_, p, TriangleLocation::on_vertex(0));

  const Vector2 bp = p - b_;
  const float d3 = ab.dot(bp);
  const float d4 = ac.dot(bp);
  if (d3 >= 0.0f && d3 >= d4) return on_boundary(b_, p, TriangleLocation::on_vertex(1));

  const Vector2 cp = p - c_;
  const float d5 = ab.dot(cp);
  const float d6 = ac.dot(cp);
  if (d6 >= 0.0f && d6 >= d5) return on_boundary(c_, p, TriangleLocation::on_vertex(2));

  // The edge tests ask for p strictly on the far side of the edge from the third vertex, so a flat
  // triangle (n = 0) never takes them and treats everything past its vertex regions as inside.
  const float n = ab.perp(ac);
  if (d3 <= 0.0f && d1 >= 0.0f && ab.perp(ap) * n < 0.0f) {
    const float t = d1 / ab.norm_squared();
    return on_boundary(a_ + ab * t, p, TriangleLocation::on_edge(0, 1.0f - t, t));
  }
  if (d6 <= 0.0f && d2 >= 0.0f && ac.perp(cp) * -n < 0.0f) {
    const float t = d2 / ac.norm_squared();
    return on_boundary(a_ + ac * t, p, TriangleLocation::on_edge(2, 1.0f - t, t));
  }
  const Vector2 bc = c_ - b_;
  if (d5 - d6 >= 0.0f && d4 - d3 >= 0.0f && n * bc.perp(bp) < 0.0f) {
    const float t = bp.dot(bc) / bc.norm_squared();
    return on_boundary(b_ + bc * t, p, TriangleLocation::on_edge(1, 1.0f - t, t));
  }

  if (solid) return {PointProjection{p, true}, TriangleLocation::on_solid()};

  // Inside, projected on the boundary: the nearest edge line by squared distance.
  const float t_ab = d1 / (d1 - d3);
  const float dist_ab = ap.norm_squared() - ab.norm_squared() * (t_ab * t_ab);
  const float t_ca = d2 / (d2 - d6);
  const float dist_ca = ap.norm_squared() - ac.norm_squared() * (t_ca * t_ca);
  const float t_bc = (d4 - d3) / ((d4 - d3) + (d5 - d6));
  const float dist_bc = bp.norm_squared() - bc.norm_squared() * (t_bc * t_bc);
  // An edge whose parameter is not finite is never the nearest, or the projection would be too. A flat
  // triangle with two equal corners has an edge of no length whose parameter is 0 / 0; on a long
  // sliver (1e14 m), the dot products of its short edge cancel and that edge's parameter can be x / 0
  // (its squared distance then comes out -inf).
  const auto edge_distance = [](float d, float t) {
    return d != d || !std::isfinite(t) ? std::numeric_limits<float>::infinity() : d;
  };
  const float near_ab = edge_distance(dist_ab, t_ab);
  const float near_ca = edge_distance(dist_ca, t_ca);
  const float near_bc = edge_distance(dist_bc, t_bc);

  if (near_ab < near_ca && near_ab < near_bc) {
    return {PointProjection{a_ + ab * t_ab, true}, TriangleLocation::on_edge(0, 1.0f - t_ab, t_ab)};
  }
  if (near_ca <= near_ab && near_ca < near_bc) {
    return {PointProjection{a_ + ac * t_ca, true}, TriangleLocation::on_edge(2, 1.0f - t_ca, t_ca)};
  }
  return {PointProjection{b_ + bc * t_bc, true}, TriangleLocation::on_edge(1, 1.0f - t_bc, t_bc)};
}

std::pair<float, Vector2> Triangle::face_separation_from_cuboid(Vector2 half_extents,
                                                                const Isometry& cuboid_pose) const {
  float best = -MAXF;
  Vector2 best_normal = Vector2::zeros();
  // Either winding is accepted, so the outward side of (d.y, -d.x) depends on it (a flat triangle
  // keeps the counter-clockwise form).
  const float outward = ab_cross_ac() < 0.0f ? -1.0f : 1.0f;
  const Point2 starts[3] = {a_, b_, c_};
  const Point2 ends[3] = {b_, c_, a_};
  for (int k = 0; k < 3; ++k) {
    const Vector2 d = ends[k] - starts[k];
    const float sq = d.norm_squared();
    if (!(sq > EPS_SQ_LENGTH)) continue;
    const Vector2 normal = Vector2(d.y, -d.x) / std::sqrt(sq) * outward;
    const Point2 vertex = local_support_point(normal);
    // The cuboid corner deepest along -normal, picked by sign bits in the cuboid frame.
    const Vector2 local_dir = cuboid_pose.inverse_transform_vector(-normal);
    const Point2 corner = cuboid_pose.transform_point(
        {std::copysign(half_extents.x, local_dir.x), std::copysign(half_extents.y, local_dir.y)});
    const float separation = normal.dot(corner - vertex);
    if (separation > best) {
      best = separation;
      best_normal = normal;
    }
  }
  return {best, best_normal};
}

Point2 Triangle::local_support_point(Vector2 dir) const {
  const float da = a_.dot(dir);
  const float db = b_.dot(dir);
  const float dc = c_.dot(dir);
  // Ties go to the later vertex.
  if (da > db && da > dc) return a_;
  if (db > dc) return b_;
  return c_;
}

PolygonalFeature Triangle::local_support_feature(Vector2 local_dir) const {
  return triangle_support_face(a_, b_, c_, local_dir);
}

std::optional<RayIntersection> Triangle::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  // The inside test below takes a NaN origin as inside (all three signs false).
  // Every hit honours max_toi, the one at time 0 from inside included.
  if (!in_coordinate_range(ray.origin) || !is_finite(ray.dir) || !(max_toi >= 0.0f)) return std::nullopt;
  // A flat triangle has no inside: the sign test would take every origin on its line (or anywhere, for
  // three equal points) as inside, so only a triangle with area gets the shortcut.
  if (solid && ab_cross_ac() != 0.0f) {
    const bool s0 = (b_ - a_).perp(ray.origin - a_) > 0.0f;
    const bool s1 = (c_ - b_).perp(ray.origin - b_) > 0.0f;
    const bool s2 = (a_ - c_).perp(ray.origin - c_) > 0.0f;
    if (s0 == s1 && s1 == s2) return RayIntersection{0.0f, Vector2(0.0f, 1.0f), FeatureId::face(0)};
  }

  // The hit is reported as the edge's own segment cast gave it (its feature names the segment's side).
  std::optional<RayIntersection> best;
  float best_toi = MAXF;
  const Segment edges[3] = {Segment(a_, b_), Segment(b_, c_), Segment(c_, a_)};
  for (const Segment& edge : edges) {
    if (auto hit = edge.ray_intersection(ray, max_toi)) {
      if (hit->time_of_impact < best_toi) {
        best_toi = hit->time_of_impact;
        best = hit;
      }
    }
  }
  return best;
}

PointProjection Triangle::project_local_point(Point2 p, bool solid) const {
  return project_local_point_and_get_location(p, solid).first;
}

std::pair<PointProjection, FeatureId> Triangle::project_local_point_with_feature(Point2 p) const {
  auto [proj, location] = project_local_point_and_get_location(p, false);
  switch (location.kind) {
    case TriangleLocation::Kind::OnVertex:
      return {proj, FeatureId::vertex(location.index)};
    case TriangleLocation::Kind::OnEdge:
      return {proj, FeatureId::face(location.index)};
    default:
      return {proj, FeatureId::face(0)};
  }
}

Aabb Triangle::local_aabb() const { return {inf(inf(a_, b_), c_), sup(sup(a_, b_), c_)}; }

BoundingSphere Triangle::local_bounding_sphere() const {
  const float w = 0.33333334f;
  const Point2 center = c_ * w + (b_ * w + a_ * w);
  float radius_sq = max_num(0.0f, (center - a_).norm_squared());
  radius_sq = max_num(radius_sq, (center - b_).norm_squared());
  radius_sq = max_num(radius_sq, (center - c_).norm_squared());
  return {center, std::sqrt(radius_sq)};
}

std::unique_ptr<Shape> Triangle::clone_shape() const { return std::make_unique<Triangle>(a_, b_, c_); }

Aabb Triangle::aabb(const Isometry& pose) const {
  const Point2 pa = pose.transform_point(a_);
  const Point2 pb = pose.transform_point(b_);
  const Point2 pc = pose.transform_point(c_);
  return {inf(inf(pa, pb), pc), sup(sup(pa, pb), pc)};
}

MassProperties Triangle::mass_properties(float density) const {
  return MassProperties::from_triangle(density, a_, b_, c_);
}

std::optional<Vector2> Triangle::feature_normal_at_point(FeatureId feature, Point2) const {
  if (feature.kind != FeatureId::Kind::Face || feature.index > 2) return std::nullopt;
  const float orientation = ab_cross_ac();
  if (orientation == 0.0f) return std::nullopt;
  const Point2 starts[3] = {a_, b_, c_};
  const Point2 ends[3] = {b_, c_, a_};
  const Vector2 e = ends[feature.index] - starts[feature.index];
  const MaybeUnit n = try_normalize(Vector2(e.y, -e.x));
  if (!n.ok) return std::nullopt;
  // (e.y, -e.x) points out of a counter-clockwise triangle.
  return orientation > 0.0f ? n.dir : -n.dir;
}

const Triangle* Shape::as_triangle() const {
  return class_tag() == ClassTag::Triangle ? static_cast<const Triangle*>(this) : nullptr;
}

}  // namespace quillet2d
