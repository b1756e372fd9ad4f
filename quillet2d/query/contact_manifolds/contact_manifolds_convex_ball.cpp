// Ball against a shape through the shape's point projection, with the ray cast that puts the contact
// back on the surface when a normal filter has turned the normal.
#include "quillet2d/query/contact_manifolds/contact_manifolds_convex_ball.hpp"

#include <limits>

#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/shape/ball.hpp"

namespace quillet2d {

void contact_manifold_convex_ball(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                  const NormalFilter* filter1, const NormalFilter* filter2, float prediction,
                                  ContactManifold& manifold) {
  if (const Ball* ball1 = shape1.as_ball()) {
    contact_manifold_point_query_ball(pos12.inverse(), shape2, ball1->radius(), filter2, filter1, prediction,
                                      manifold, true);
  } else if (const Ball* ball2 = shape2.as_ball()) {
    contact_manifold_point_query_ball(pos12, shape1, ball2->radius(), filter1, filter2, prediction, manifold, false);
  }
}

void contact_manifold_point_query_ball(const Isometry& pos, const Shape& shape, float radius,
                                       const NormalFilter* shape_filter, const NormalFilter* ball_filter,
                                       float prediction, ContactManifold& manifold, bool flipped) {
  const Point2 c = pos.translation;
  auto [proj, feature] = shape.project_local_point_with_feature(c);
  const bool inside = proj.is_inside;
  Point2 q = proj.point;

  const Vector2 v = c - q;
  float d;
  Vector2 n;
  if (v.norm_squared() > 0.0f) {
    d = v.norm();
    n = v / d;
    if (inside) {
      n = -n;
      d = -d;
    }
  } else {
    // The centre lies exactly on the surface. The direction from the shape's origin is the best
    // guess at the outside there; turning it inward like a deep centre would push the ball through.
    d = 0.0f;
    n = c.norm_squared() > 0.0f ? c / c.norm() : Vector2{1.0f, 0.0f};
  }

  if (d > prediction + radius) {
    manifold.points.clear();
    return;
  }

  Vector2 n1 = n;
  Vector2 n2 = -pos.rotation.inverse_transform(n1);
  const Vector2 unfiltered_n2 = n2;
  if (!contact_manifolds::filter_normals(shape_filter, ball_filter, pos, n1, n2)) {
    manifold.points.clear();
    return;
  }

  if (!(n2.x == unfiltered_n2.x && n2.y == unfiltered_n2.y)) {
    // The filter turned the normal: find where the ball's centre meets the surface along it.
    const Vector2 dir = inside ? n1 : -n1;
    const auto hit = shape.ray_intersection(Ray{c, dir}, std::numeric_limits<float>::infinity(), false);
    if (!hit) {
      manifold.points.clear();
      return;
    }
    const float t = hit->time_of_impact;
    q = c + dir * t;
    d = inside ? -t : t;
    feature = hit->feature;
  }

  TrackedContact point;
  point.local_p1 = q;
  point.local_p2 = n2 * radius;
  point.dist = d - radius;
  point.fid1 = FeatureId::pack(feature);
  point.fid2 = FeatureId::pack_face(0);
  if (flipped) point.flip();

  if (manifold.points.size() == 1) {
    point.data = manifold.points[0].data;
    manifold.points[0] = point;
  } else {
    manifold.points.clear();
    manifold.points.push_back(point);
  }

  contact_manifolds::set_normals(manifold, n1, n2, flipped);
}

}  // namespace quillet2d
