// Distances: separating axes for two cuboids, the deepest point for a half-space, GJK otherwise.
#include "quillet2d/query/distance/distance.hpp"

#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"
#include "quillet2d/query/gjk/gjk.hpp"

namespace quillet2d {

// Measures the gap between two shapes placed by pos12, with 0 for overlap or touching. The cuboid
// routine tests the face axes of each box in that box's own frame and follows the larger
// separation; the half-space routine needs a single support point; the general routine seeds a
// simplex and lets GJK refine it. The routines share no state.
float distance_cuboid_cuboid(const Isometry& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2) {
  const Isometry pos21 = pos12.inverse();
  const Vector2 h1 = cuboid1.half_extents();
  const Vector2 h2 = cuboid2.half_extents();
  const auto [sep1, axis1] = cuboid_face_separation_from_cuboid(h1, h2, pos12);
  if (sep1 > MAXF) return 0.0f;
  const auto [sep2, axis2] = cuboid_face_separation_from_cuboid(h2, h1, pos21);
  if (sep2 > MAXF) return 0.0f;
  // Separations of exactly 0 count as touching. A NaN in either value fails this test and both
  // comparisons below, so it ends in the fatal call.
  if (sep1 <= 0.0f && sep2 <= 0.0f) return 0.0f;

  if (sep1 >= -MAXF && sep1 >= sep2) {
    const Point2 corner = cuboid2.support_point(pos12, -axis1);
    const Point2 p = Aabb{-h1, h1}.project_local_point_and_shift(corner, true).projection.point;
    return (corner - p).norm();
  }
  if (sep2 >= sep1 && sep2 >= -MAXF) {
    // Roles swap here: pos21 brings cuboid 1's corner into cuboid 2's frame, where that box is
    // axis-aligned.
    const Point2 corner = cuboid1.support_point(pos21, -axis2);
    const Point2 p = Aabb{-h2, h2}.project_local_point_and_shift(corner, true).projection.point;
    return (pos12.transform_point(p) - pos12.transform_point(corner)).norm();
  }
  platform::fatal("internal error: NaN separation in the cuboid-cuboid distance");
}

float distance_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal, const SupportMap& shape) {
  const Point2 p = shape.support_point_toward(pos12, -halfspace_normal);
  // The boundary passes through the origin, so the dot product is a signed height: with normal (0,
  // 1), a deepest point at y = 2 gives 2 and one at y = -0.5 gives 0.
  return max_num(halfspace_normal.dot(p), 0.0f);
}

float distance_support_map_support_map(const Isometry& pos12, const SupportMap& shape1, const SupportMap& shape2) {
  const MaybeUnit unit = try_normalize(pos12.translation);
  // GJK needs a starting vertex; a translation without a usable direction falls back to the x
  // axis.
  const Vector2 dir = unit.ok ? -unit.dir : Vector2(1.0f, 0.0f);
  VoronoiSimplex simplex;
  simplex.reset(MinkowskiPoint::new_point(shape1.local_support_point(dir), shape2.support_point(pos12, -dir)));
  const GjkResult r =
      gjk::closest_points(pos12, shape1, shape2, MAXF, true, simplex, gjk::SegmentDirection::FromSegmentNormal);
  switch (r.kind) {
    case GjkResult::Kind::ClosestPair:
      return (r.point1 - r.point2).norm();
    case GjkResult::Kind::Overlapping:
    case GjkResult::Kind::Separated:
      return 0.0f;
    default:
      platform::fatal("internal error: GJK reported a proximity where exact points were asked for");
  }
}

}  // namespace quillet2d
