// Closest points: closed forms for balls, segments and half-spaces, separating axes for a cuboid and
// a triangle, GJK for any two support maps.
#include "quillet2d/query/closest_points/closest_points.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"
#include "quillet2d/query/gjk/gjk.hpp"

namespace quillet2d {

namespace {

// Only a margin that compares below zero stops the program, so a NaN passes and each caller has to
// cope with it.
void require_proximity_margin(float margin) {
  if (margin < 0.0f) platform::fatal("The proximity margin must be positive or null.");
}

// 0 for x <= 0 or NaN, else min(x, 1).
float clamp01(float x) {
  if (!(x > 0.0f)) return 0.0f;
  return x < 1.0f ? x : 1.0f;
}

}  // namespace

// Compares centre distance with the radius sum. Radii 1 and 2 with centres 5 apart leave a gap of
// 2: margin 2 gives points, margin 1 gives Disjoint, and balls that just touch count as
// Intersecting.
ClosestPoints closest_points_ball_ball(const Isometry& pos12, float radius1, float radius2, float margin) {
  require_proximity_margin(margin);
  const Vector2 t = pos12.translation;
  const float d = std::sqrt(t.norm_squared());
  const float r = radius1 + radius2;
  // The negated comparison also sends a NaN distance or margin to Disjoint.
  if (!(r >= d - margin)) return ClosestPoints::disjoint();
  if (r >= d) return ClosestPoints::intersecting();
  const Vector2 n = t / d;
  // Ball 2's point needs only the rotation undone, because its centre is the origin of its own
  // frame.
  return ClosestPoints::within_margin(n * radius1, -pos12.rotation.inverse_transform(n) * radius2);
}

// Minimises the distance between a1 + s * d1 and a2 + t * d2 with s and t held in [0, 1]. The work
// is done in segment 1's frame; p2 is kept in segment 2's frame for the result and q2 is the same
// point in segment 1's.
ClosestPoints closest_points_segment_segment(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                             float margin) {
  const Point2 a1 = segment1.a();
  const Point2 b1 = segment1.b();
  const Point2 a2 = pos12.transform_point(segment2.a());
  const Point2 b2 = pos12.transform_point(segment2.b());
  const Vector2 d1 = b1 - a1;
  const Vector2 d2 = b2 - a2;
  const Vector2 r = a1 - a2;
  const float a = d1.dot(d1);
  const float e = d2.dot(d2);
  const float f = d2.dot(r);

  float s;
  float t;
  // A segment whose squared length is at most EPS_F32 is treated as its first end, which keeps a
  // and e from being divisors near zero.
  if (a <= EPS_F32 && e <= EPS_F32) {
    s = 0.0f;
    t = 0.0f;
  } else if (a <= EPS_F32) {
    s = 0.0f;
    t = clamp01(f / e);
  } else {
    const float c = d1.dot(r);
    if (e <= EPS_F32) {
      t = 0.0f;
      s = clamp01(-c / a);
    } else {
      const float b = d1.dot(d2);
      const float ae = a * e;
      const float bb = b * b;
      const float denom = ae - bb;
      // For parallel segments the denominator vanishes and s is not unique, so s = 0 is taken and
      // t follows from it. With a1 = (0, 0), d1 = (2, 0), a2 = (1, -1), d2 = (0, 2): a = e = 4, b
      // = 0, c = -2, f = 2, so s = 8 / 16 = 0.5 and t = 0.5, both at (1, 0).
      s = (denom <= EPS_F32 || ulps_eq(ae, bb, 4)) ? 0.0f : clamp01((b * f - c * e) / denom);
      t = (b * s + f) / e;
      // Once t is clamped to an end of segment 2, the old s is no longer the best, so that end is
      // projected onto segment 1 again.
      if (t < 0.0f) {
        t = 0.0f;
        s = clamp01(-c / a);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = clamp01((b - c) / a);
      }
    }
  }

  // At parameters 0 and 1 the stored vertex is used as it is, free of interpolation rounding.
  const Point2 p1 = s == 0.0f ? a1 : (s == 1.0f ? b1 : a1 * (1.0f - s) + b1 * s);
  Point2 p2;
  Point2 q2;
  if (t == 0.0f) {
    p2 = segment2.a();
    q2 = a2;
  } else if (t == 1.0f) {
    p2 = segment2.b();
    q2 = b2;
  } else {
    p2 = segment2.a() * (1.0f - t) + segment2.b() * t;
    q2 = pos12.transform_point(p2);
  }
  if ((q2 - p1).norm_squared() <= margin * margin) return ClosestPoints::within_margin(p1, p2);
  return ClosestPoints::disjoint();
}

ClosestPoints closest_points_cuboid_triangle(const Isometry& pos12, const Cuboid& cuboid, const Triangle& triangle,
                                             float margin) {
  const Isometry pos21 = pos12.inverse();
  const Vector2 he = cuboid.half_extents();
  const auto [sep1, axis1] = cuboid_face_separation_from_triangle(he, triangle, pos12);
  if (sep1 > margin) return ClosestPoints::disjoint();
  const auto [sep2, axis2] = triangle.face_separation_from_cuboid(he, pos21);
  if (margin < -MAXF || sep2 > margin) return ClosestPoints::disjoint();
  // Neither shape has a separating face axis; mere touching lands here too.
  if (sep1 <= 0.0f && sep2 <= 0.0f) return ClosestPoints::intersecting();

  // The axis with the larger separation decides, ties going to the cuboid. A NaN separation fails
  // both branches and reaches the fatal call.
  if (sep1 >= -MAXF && sep1 >= sep2) {
    const Vector2 dir = pos21.rotation * -axis1;
    const float da = triangle.a().dot(dir);
    const float db = triangle.b().dot(dir);
    const float dc = triangle.c().dot(dir);
    // On equal projections the later vertex wins.
    const Point2 chosen = da > db ? (da > dc ? triangle.a() : triangle.c()) : (db > dc ? triangle.b() : triangle.c());
    const Point2 v = pos12.transform_point(chosen);
    const Aabb box{-he, he};
    const Point2 p = box.project_local_point_and_shift(v, true).projection.point;
    // Face separation only bounds the distance from below. A vertex 3 and 4 beyond a corner has
    // face separation 4 but lies 5 away, so margin 4.5 passes the cuboid's axis test and fails
    // here.
    if ((v - p).norm_squared() > margin * margin) return ClosestPoints::disjoint();
    return ClosestPoints::within_margin(p, chosen);
  }
  // The mirrored case: a cuboid corner is projected onto the triangle in the triangle's frame.
  if (sep2 >= sep1 && sep2 >= -MAXF) {
    const Point2 corner = cuboid.local_support_point(pos12.rotation * -axis2);
    const Point2 h = pos21.transform_point(corner);
    const Point2 p = triangle.project_local_point_and_get_location(h, true).first.point;
    if ((h - p).norm_squared() > margin * margin) return ClosestPoints::disjoint();
    return ClosestPoints::within_margin(corner, p);
  }
  platform::fatal("internal error: NaN separation in the cuboid-triangle closest points");
}

ClosestPoints closest_points_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal,
                                                   const SupportMap& shape, float margin) {
  require_proximity_margin(margin);
  const Vector2 n = halfspace_normal;
  const Point2 p = shape.support_point(pos12, -n);
  // The normal must be unit length for this to be the signed height of the shape's lowest point.
  const float dist = n.dot(p);
  if (-dist >= 0.0f) return ClosestPoints::intersecting();
  if (dist <= margin) return ClosestPoints::within_margin(p - n * dist, pos12.inverse_transform_point(p));
  return ClosestPoints::disjoint();
}

ClosestPoints closest_points_support_map_halfspace(const Isometry& pos12, const SupportMap& shape,
                                                   Vector2 halfspace_normal, float margin) {
  // Inverting the pose makes the half-space shape 1; flipping the result restores the caller's
  // order.
  return closest_points_halfspace_support_map(pos12.inverse(), halfspace_normal, shape, margin).flipped();
}

ClosestPoints closest_points_support_map_support_map(const Isometry& pos12, const SupportMap& shape1,
                                                     const SupportMap& shape2, float margin) {
  const MaybeUnit unit = try_normalize(pos12.translation);
  const Vector2 dir = unit.ok ? -unit.dir : Vector2(1.0f, 0.0f);
  VoronoiSimplex simplex;
  // GJK continues from this simplex, so it must be seeded with one point before the call.
  // Coincident origins give no direction and fall back to the x axis.
  simplex.reset(MinkowskiPoint::new_point(shape1.local_support_point(dir), shape2.support_point(pos12, -dir)));
  const GjkResult r =
      gjk::closest_points(pos12, shape1, shape2, margin, true, simplex, gjk::SegmentDirection::FromSegmentNormal);
  switch (r.kind) {
    case GjkResult::Kind::Overlapping:
      return ClosestPoints::intersecting();
    case GjkResult::Kind::ClosestPair:
      return ClosestPoints::within_margin(r.point1, pos12.inverse_transform_point(r.point2));
    case GjkResult::Kind::Separated:
      return ClosestPoints::disjoint();
    default:
      platform::fatal("internal error: GJK reported a proximity where exact points were asked for");
  }
}

}  // namespace quillet2d
