// Contact of two shapes: analytic forms for balls and half-spaces, point projection for a ball
// against a convex shape, GJK and EPA for two support maps.
#include "quillet2d/query/contact.hpp"

#include <cmath>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/query/core_contact.hpp"
#include "quillet2d/query/epa/epa.hpp"
#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"
#include "quillet2d/query/gjk/voronoi_simplex.hpp"

namespace quillet2d {

// Radii 1 and 2 with centres 2.5 apart give distance -0.5, negative meaning overlap. The normal
// runs from ball 1 to ball 2.
std::optional<Contact> contact_ball_ball(const Isometry& pos12, float radius1, float radius2, float prediction) {
  const Vector2 t = pos12.translation;
  const float p = prediction + radius1 + radius2;
  const float d2 = t.norm_squared();
  // Comparing squares saves the square root on a miss. The test is strict, so a gap equal to the
  // prediction gives no contact.
  if (!(p * p > d2)) return std::nullopt;
  const float d = std::sqrt(d2);
  // Concentric balls have no direction between them; the x axis stands in and avoids a division by
  // zero.
  const Vector2 u = d2 == 0.0f ? Vector2{1.0f, 0.0f} : t / d;
  const Vector2 normal2 = -pos12.rotation.inverse_transform(u);
  return Contact{u * radius1, normal2 * radius2, u, normal2, d - (radius1 + radius2)};
}

// The support point furthest against the normal is the deepest one. At height -0.2 the distance is
// -0.2, and point1 is its foot on the boundary line.
std::optional<Contact> contact_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal,
                                                     const SupportMap& shape, float prediction) {
  const Vector2 n = halfspace_normal;
  const Point2 p = shape.support_point_toward(pos12, -n);
  const float dist = n.dot(p);
  if (!(prediction >= dist)) return std::nullopt;
  return Contact{p - n * dist, pos12.inverse_transform_point(p), n, -pos12.rotation.inverse_transform(n), dist};
}

// The convex shape is shape 1 and the ball shape 2, so the ball's centre in the shape's frame is
// simply the translation.
std::optional<Contact> contact_ball_convex(const Isometry& pos12, const Shape& shape, float radius,
                                           float prediction) {
  const Point2 c = pos12.translation;
  const auto [proj, feature] = shape.project_local_point_with_feature(c);
  const Vector2 v = proj.point - c;
  Vector2 normal1;
  float dist;
  if (v.norm_squared() > EPS_SQ_LENGTH) {
    const float len = v.norm();
    const Vector2 u = v / len;
    // From inside, the vector to the boundary already points outward; from outside it points
    // inward and is negated. With radius 1, a centre 0.3 inside gives -1.3 and one 1.5 outside
    // gives 0.5.
    if (proj.is_inside) {
      normal1 = u;
      dist = -len - radius;
    } else {
      normal1 = -u;
      dist = len - radius;
    }
  } else {
    // The centre lies on the boundary: the shape's own normal there, else the direction from its origin.
    dist = -radius;
    if (auto n = shape.feature_normal_at_point(feature, proj.point)) {
      normal1 = *n;
    } else if (proj.point.norm_squared() > EPS_SQ_LENGTH) {
      normal1 = proj.point / proj.point.norm();
    } else {
      // Last resort when the boundary point also sits at the origin; the normal must still have
      // unit length.
      normal1 = {0.0f, 1.0f};
    }
  }
  if (!(prediction >= dist)) return std::nullopt;
  const Vector2 normal2 = -pos12.rotation.inverse_transform(normal1);
  return Contact{proj.point, normal2 * radius, normal1, normal2, dist};
}

// GJK answers while the shapes are apart. When they overlap, EPA takes over from the simplex GJK
// worked on, so that simplex must not be reset between the two.
std::optional<Contact> contact_support_map_support_map(const Isometry& pos12, const SupportMap& shape1,
                                                       const SupportMap& shape2, float prediction) {
  Vector2 dir{1.0f, 0.0f};
  if (auto t = try_normalize(pos12.translation); t.ok) dir = t.dir;
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(shape1.local_support_point(dir), shape2.support_point(pos12, -dir)));

  Point2 p1;
  Point2 p2;
  Vector2 n;
  const GjkResult r =
      gjk::closest_points(pos12, shape1, shape2, prediction, true, simplex, gjk::SegmentDirection::FromSegmentNormal);
  switch (r.kind) {
    case GjkResult::Kind::ClosestPair:
      p1 = r.point1;
      p2 = r.point2;
      n = r.normal;
      break;
    case GjkResult::Kind::Overlapping: {
      EPA epa;
      const auto found = epa.closest_points(pos12, shape1, shape2, simplex);
      // Shapes overlapping so slightly that EPA cannot tell the direction report no contact.
      if (!found) return std::nullopt;
      p1 = found->point1;
      p2 = found->point2;
      n = found->normal;
      break;
    }
    case GjkResult::Kind::Separated:
      return std::nullopt;
    case GjkResult::Kind::WithinDistance:
    default:
      platform::fatal("internal error: GJK reported a proximity where exact points were asked for");
  }
  // Both points are still in shape 1's frame here. With p1 = (1, 0), p2 = (0.8, 0) and n = (1, 0)
  // the distance is -0.2, an overlap.
  return Contact{p1, pos12.inverse_transform_point(p2), n, -pos12.rotation.inverse_transform(n), (p2 - p1).dot(n)};
}

std::optional<Contact> contact_rounded_convex(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                              float prediction) {
  float radius1 = 0.0f;
  float radius2 = 0.0f;
  const std::vector<Point2> core1 = core_corners(shape1, &radius1);
  std::vector<Point2> core2 = core_corners(shape2, &radius2);
  // Without core corners for both shapes the general support-map contact is used, if both have
  // one.
  if (core1.empty() || core2.empty()) {
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 == nullptr || sm2 == nullptr) return std::nullopt;
    return contact_support_map_support_map(pos12, *sm1, *sm2, prediction);
  }
  // Both cores must share shape 1's frame before they are compared.
  for (Point2& p : core2) p = pos12.transform_point(p);
  const CoreContact c = core_contact(core1, core2);
  // The radii are taken off afterwards: cores 0.5 apart with radii 0.3 and 0.4 overlap by 0.2
  // although the cores do not touch.
  const float dist = c.dist - (radius1 + radius2);
  if (!(dist <= prediction)) return std::nullopt;
  // Each point moves from its core to the rounded surface, towards the other shape.
  const Point2 point1 = c.point1 + c.normal * radius1;
  const Point2 point2 = c.point2 - c.normal * radius2;
  return Contact{point1, pos12.inverse_transform_point(point2), c.normal, -pos12.rotation.inverse_transform(c.normal),
                 dist};
}

}  // namespace quillet2d
