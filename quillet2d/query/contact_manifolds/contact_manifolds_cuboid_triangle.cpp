// Cuboid against triangle: the deepest axis of either shape, clipped support features (or the closest
// pair when the features miss each other), the depth cut when normal filters are present, and the
// impulse hand-over.
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"

#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

namespace quillet2d {

// Builds the contacts of a box and a triangle in the box's frame, whichever comes first in the
// pair. The entry function sorts out the order and passes both relative poses on. The shared
// routine tries to refresh the old points first, then takes the best face normal of each shape,
// and a gap beyond the prediction on either ends the work. The winning normal goes through the
// filters before it picks the two features to clip.
std::pair<float, Vector2> cuboid_face_separation_from_triangle(Vector2 half_extents, const Triangle& triangle,
                                                               const Isometry& pos) {
  static constexpr Vector2 NORMALS[4] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
  std::pair<float, Vector2> best{-MAXF, Vector2::zeros()};
  for (int i = 0; i < 4; ++i) {
    const Vector2 n = NORMALS[i];
    // The vertex furthest against n is the one nearest this face. With a half extent of 1 and that
    // vertex at x = 1.5, the +x face gives 0.5; at x = 0.8 it gives -0.2, an overlap.
    const Point2 v = triangle.support_point(pos, -n);
    const float h = i < 2 ? half_extents.x : half_extents.y;
    const float s = n.dot(v) - h;
    if (s > best.first) best = {s, n};
  }
  return best;
}

void contact_manifold_cuboid_triangle(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      const NormalFilter* filter1, const NormalFilter* filter2, float prediction,
                                      ContactManifold& manifold) {
  if (const Cuboid* cuboid = shape1.as_cuboid()) {
    if (const Triangle* triangle = shape2.as_triangle()) {
      contact_manifold_cuboid_triangle_shapes(pos12, pos12.inverse(), *cuboid, *triangle, filter1,
                                              filter2, prediction, manifold, false);
    }
  } else if (const Triangle* triangle = shape1.as_triangle()) {
    if (const Cuboid* cuboid2 = shape2.as_cuboid()) {
      // Here pos12 places the box in the triangle's frame, so its inverse is the pose to pass
      // first; the filters swap along with the shapes.
      contact_manifold_cuboid_triangle_shapes(pos12.inverse(), pos12, *cuboid2, *triangle, filter2,
                                              filter1, prediction, manifold, true);
    }
  }
}

void contact_manifold_cuboid_triangle_shapes(const Isometry& pos, const Isometry& inv, const Cuboid& cuboid,
                                             const Triangle& triangle, const NormalFilter* cuboid_filter,
                                             const NormalFilter* triangle_filter, float prediction,
                                             ContactManifold& manifold, bool flipped) {
  // The stored points are in the manifold's order, so a flipped pair needs the box's pose in the
  // triangle's frame.
  if (contact_manifolds::try_cheap_update(flipped ? inv : pos, manifold)) return;

  const auto [s1, m1] = cuboid_face_separation_from_triangle(cuboid.half_extents(), triangle, pos);
  if (prediction < s1) {
    manifold.points.clear();
    return;
  }
  const auto [s2, m2] = triangle.face_separation_from_cuboid(cuboid.half_extents(), inv);
  if (prediction < s2 || prediction < -MAXF) {
    manifold.points.clear();
    return;
  }

  float best_separation = s1;
  Vector2 best_normal = m1;
  // The larger separation wins: s1 = -0.3 and s2 = -0.1 take the triangle's normal, and a tie
  // keeps the box's. m2 is in the triangle's frame and points out of it, hence the rotation and
  // the sign change.
  if (s1 < s2 && s2 > -MAXF) {
    best_separation = s2;
    best_normal = -(pos.rotation * m2);
  } else if (s1 < -MAXF) {
    best_separation = -MAXF;
    best_normal = {1.0f, 0.0f};
  }

  Vector2 n1 = best_normal;
  Vector2 n2 = -pos.rotation.inverse_transform(n1);
  if (!contact_manifolds::filter_normals(cuboid_filter, triangle_filter, pos, n1, n2)) {
    manifold.points.clear();
    return;
  }

  const PolygonalFeature f1 = cuboid.support_face(n1);
  const PolygonalFeature f2 = triangle.local_support_feature(n2);
  const ContactPoints old = manifold.points;
  manifold.points.clear();
  PolygonalFeature::contacts(pos, inv, n1, n2, f1, f2, manifold, flipped);
  if (manifold.points.empty()) {
    // Features that do not face each other (a corner near a corner, within reach on every face
    // normal): the closest pair along its own direction, as the box pair and the general polygonal
    // generator keep it.
    VoronoiSimplex simplex;
    const GjkResult r = separating_direction_pfm_pfm(pos, cuboid, triangle, prediction, simplex, n1);
    Vector2 m1 = r.normal;
    Vector2 m2 = -pos.rotation.inverse_transform(m1);
    // The new direction has to pass the filters as well; if they refuse it, the manifold stays
    // empty and n1 and n2 keep their earlier values.
    if (r.kind == GjkResult::Kind::ClosestPair &&
        contact_manifolds::filter_normals(cuboid_filter, triangle_filter, pos, m1, m2)) {
      n1 = m1;
      n2 = m2;
      TrackedContact fallback;
      fallback.local_p1 = r.point1;
      fallback.local_p2 = pos.inverse_transform_point(r.point2);
      fallback.dist = (r.point2 - r.point1).dot(r.normal);
      if (flipped) fallback.flip();
      manifold.points.push_back(fallback);
    }
  }

  if (cuboid_filter != nullptr || triangle_filter != nullptr) {
    // best_separation was measured before the filters ran, so it serves as the depth limit for
    // points made along a turned normal.
    contact_manifolds::drop_deep_points(manifold.points, best_separation);
  }

  contact_manifolds::set_normals(manifold, n1, n2, flipped);
  contact_manifolds::carry_contact_data(manifold.points, old);
}

}  // namespace quillet2d
