// Cuboid against cuboid: the deepest face normal of either box, clipped support faces (or the closest
// pair when the faces miss each other), impulses handed over by feature id.
#include "quillet2d/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"

#include <cmath>

#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/shape/cuboid.hpp"

namespace quillet2d {

namespace {

// The corner of a box with half extents h furthest along dir (sign bits decide, -0 is negative).
Point2 corner_toward(Vector2 h, Vector2 dir) { return {std::copysign(h.x, dir.x), std::copysign(h.y, dir.y)}; }

}  // namespace

std::pair<float, Vector2> cuboid_face_separation_from_cuboid(Vector2 h1, Vector2 h2, const Isometry& pos12) {
  const Vector2 t = pos12.translation;
  const Vector2 nx{std::copysign(1.0f, t.x), 0.0f};
  const Vector2 ny{0.0f, std::copysign(1.0f, t.y)};

  const Point2 wx = corner_toward(h2, -pos12.rotation.inverse_transform(nx));
  const float sx = nx.dot(pos12.transform_point(wx)) - h1.x;
  const Point2 wy = corner_toward(h2, -pos12.rotation.inverse_transform(ny));
  const float sy = ny.dot(pos12.transform_point(wy)) - h1.y;

  std::pair<float, Vector2> best{-MAXF, Vector2::zeros()};
  if (sx > -MAXF) best = {sx, nx};
  if (sy > best.first) best = {sy, ny};
  return best;
}

void contact_manifold_cuboid_cuboid(const Isometry& pos12, const Shape& shape1, const Shape& shape2, float prediction,
                                    ContactManifold& manifold) {
  const Cuboid* cuboid1 = shape1.as_cuboid();
  const Cuboid* cuboid2 = shape2.as_cuboid();
  if (cuboid1 == nullptr || cuboid2 == nullptr) return;
  if (contact_manifolds::try_cheap_update(pos12, manifold)) return;

  const Vector2 h1 = cuboid1->half_extents();
  const Vector2 h2 = cuboid2->half_extents();
  const Isometry pos21 = pos12.inverse();

  const auto [s1, m1] = cuboid_face_separation_from_cuboid(h1, h2, pos12);
  if (prediction < s1) {
    manifold.points.clear();
    return;
  }
  const auto [s2, m2] = cuboid_face_separation_from_cuboid(h2, h1, pos21);
  if (prediction < s2 || prediction < -MAXF) {
    manifold.points.clear();
    return;
  }

  Vector2 best_normal = m1;
  if (s1 < s2 && s2 > -MAXF) {
    best_normal = -(pos12.rotation * m2);
  } else if (s1 < -MAXF) {
    best_normal = {1.0f, 0.0f};
  }

  Vector2 n1 = best_normal;
  Vector2 n2 = -pos12.rotation.inverse_transform(n1);
  const ContactPoints old = manifold.points;
  manifold.points.clear();
  PolygonalFeature::contacts(pos12, pos21, n1, n2, cuboid1->support_face(n1), cuboid2->support_face(n2), manifold,
                             false);
  if (manifold.points.empty()) {
    // Faces that do not face each other (corner near corner, within reach on both face normals): the
    // closest pair along its own direction, the point the general polygonal generator keeps as well.
    VoronoiSimplex simplex;
    const GjkResult r = separating_direction_pfm_pfm(pos12, *cuboid1, *cuboid2, prediction, simplex, n1);
    if (r.kind == GjkResult::Kind::ClosestPair) {
      n1 = r.normal;
      n2 = -pos12.rotation.inverse_transform(n1);
      TrackedContact fallback;
      fallback.local_p1 = r.point1;
      fallback.local_p2 = pos12.inverse_transform_point(r.point2);
      fallback.dist = (r.point2 - r.point1).dot(n1);
      manifold.points.push_back(fallback);
    }
  }
  manifold.local_n1 = n1;
  manifold.local_n2 = n2;
  contact_manifolds::carry_contact_data(manifold.points, old);
}

}  // namespace quillet2d
