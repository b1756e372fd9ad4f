// The two-point shape. It is also every element of a polyline and every edge of a triangle, so its
// ray cast and point projection are shared with those shapes.
#pragma once

#include <cstdint>
#include <utility>

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// Where a point projected on a segment lies: at end 0 (a) or 1 (b), or inside with barycentric weights.
struct SegmentLocation {
  enum class Kind : uint8_t { OnVertex, OnEdge };

  Kind kind = Kind::OnVertex;
  uint32_t end_index = 0;   // OnVertex: 0 = a, 1 = b
  float w[2] = {0.0f, 0.0f};  // OnEdge: (w_a, w_b), summing to 1

  static constexpr SegmentLocation on_vertex(uint32_t end) { return {Kind::OnVertex, end, {0.0f, 0.0f}}; }
  static constexpr SegmentLocation on_edge(float wa, float wb) { return {Kind::OnEdge, 0, {wa, wb}}; }

  // (w_a, w_b). Callers never pass an end index above 1.
  constexpr std::pair<float, float> weights() const {
    if (kind == Kind::OnEdge) return {w[0], w[1]};
    return end_index == 0 ? std::pair{1.0f, 0.0f} : std::pair{0.0f, 1.0f};
  }
};

// The point of segment ab nearest to p and where it lies: the projection of Segment without its
// inside flag, for the GJK simplex, which reduces a segment this way at every step.
inline std::pair<Point2, SegmentLocation> segment_closest_point_and_location(Point2 a, Point2 b, Point2 p) {
  const Vector2 ab = b - a;
  const float t = (p - a).dot(ab);
  if (t <= 0.0f) return {a, SegmentLocation::on_vertex(0)};
  const float sq = ab.norm_squared();
  if (t >= sq) return {b, SegmentLocation::on_vertex(1)};
  // 0 < t < sq rules out a zero-length segment for finite arithmetic. A NaN t (a non-finite point,
  // or one so far away that (p - a) . ab overflows against a zero-length ab) gets here too and
  // gives the NaN projection it deserves, whatever sq is.
  const float u = t / sq;
  return {a + ab * u, SegmentLocation::on_edge(1.0f - u, u)};
}

class Segment final : public Shape, public PolygonalFeatureMap {
 public:
  // Unchecked, for points already known to be finite and in range (a polyline's vertices, a
  // triangle's corners, a simplex). Points from outside go through new_segment.
  Segment(Point2 a, Point2 b) : a_(a), b_(b) {}
  // Refused when an end is not finite or lies beyond MAX_COORDINATE. A zero-length segment is
  // accepted: its projections answer its one point and ray casts miss it.
  static BuildResult<Segment> new_segment(Point2 a, Point2 b);

  Point2 a() const { return a_; }
  Point2 b() const { return b_; }

  // Unit vector from a to b; none for a segment of (near) zero length.
  std::optional<Vector2> unit_direction() const;
  // Unit normal (dy, -dx) / length of a -> b: the side of face 0. None for a (near) zero length.
  std::optional<Vector2> unit_normal() const;
  Segment transform(const Isometry& pose) const { return {pose.transform_point(a_), pose.transform_point(b_)}; }

  // A non-finite point (or one whose offset from a overflows) projects to NaN; never stops.
  std::pair<PointProjection, SegmentLocation> project_local_point_and_get_location(Point2 p) const;
  // The segment's own ray cast (a segment has no inside, so there is no solid flag). A ray that is
  // not finite, starts beyond MAX_COORDINATE, has a zero direction, or meets a segment too short to
  // have a normal is a miss.
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi) const;

  // --- Shape (a query point that is not finite or lies beyond MAX_COORDINATE projects to NaN) ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;

  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  // Inline: a polyline pair's walk boxes every segment it meets, through the final class.
  Aabb aabb(const Isometry& pose) const override {
    const Point2 a = pose.transform_point(a_);
    const Point2 b = pose.transform_point(b_);
    return {inf(a, b), sup(a, b)};
  }
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Segment; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_2; }
  bool is_convex() const override { return true; }
  const SupportMap* as_support_map() const override { return this; }
  std::optional<PolygonalFeatureMapView> as_polygonal_feature_map() const override {
    return PolygonalFeatureMapView{this, 0.0f};
  }
  std::optional<Vector2> feature_normal_at_point(FeatureId feature, Point2 local_point) const override;

  // --- SupportMap / PolygonalFeatureMap ---
  Point2 local_support_point(Vector2 dir) const override { return a_.dot(dir) > b_.dot(dir) ? a_ : b_; }
  // The whole segment whatever the direction: vertex ids 0 and 2, edge id 1.
  PolygonalFeature support_face(Vector2 dir) const;
  PolygonalFeature local_support_feature(Vector2 local_dir) const override { return support_face(local_dir); }

 private:
  Point2 a_;
  Point2 b_;

 private:
  ClassTag class_tag() const final { return ClassTag::Segment; }
};

}  // namespace quillet2d
