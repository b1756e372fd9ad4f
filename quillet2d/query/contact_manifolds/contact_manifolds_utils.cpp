// The cheap update, the impulse hand-over, the depth cut and the repeated-point test of the polygonal
// generators.
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

#include <cmath>

namespace quillet2d::contact_manifolds {

bool try_cheap_update(const Isometry& pos12, ContactManifold& manifold) {
  if (manifold.points.empty()) return false;
  const Vector2 n1 = manifold.local_n1;
  // Written so that a NaN alignment refuses the shortcut.
  if (!(n1.dot(pos12.rotation * manifold.local_n2) <= CHEAP_UPDATE_MIN_ALIGNMENT)) return false;

  for (TrackedContact& pt : manifold.points) {
    const Point2 p2 = pos12.transform_point(pt.local_p2);
    const float d = n1.dot(p2 - pt.local_p1);
    if (pt.dist * d < 0.0f) return false;
    const Point2 q = p2 - n1 * d;
    if ((q - pt.local_p1).norm_squared() > CHEAP_UPDATE_MAX_DRIFT_SQ) return false;
    pt.dist = d;
    pt.local_p1 = q;
  }
  return true;
}

void carry_contact_data(ContactPoints& points, const ContactPoints& old) {
  for (TrackedContact& pt : points) {
    for (const TrackedContact& o : old) {
      if (pt.fid1 == o.fid1 && pt.fid2 == o.fid2) pt.data = o.data;
    }
  }
}

void drop_deep_points(ContactPoints& points, float separation) {
  if (separation >= 0.0f) return;
  const float limit = FILTERED_DEPTH_FACTOR * separation;
  ContactPoints kept;
  for (const TrackedContact& pt : points) {
    if (pt.dist >= 0.0f || pt.dist >= limit) kept.push_back(pt);
  }
  points = kept;
}

bool same_place(const TrackedContact& a, const TrackedContact& b, float tolerance) {
  const float sq = tolerance * tolerance;
  return (a.local_p1 - b.local_p1).norm_squared() <= sq && (a.local_p2 - b.local_p2).norm_squared() <= sq;
}

void drop_repeated_point(ContactPoints& points, float feature_length) {
  // Never below a few roundings of the coordinates themselves.
  float scale = max_num(1.0f, feature_length * (FEATURE_PLACE_FRACTION / SAME_PLACE_TOLERANCE));
  for (const TrackedContact& pt : points) {
    for (const Point2 p : {pt.local_p1, pt.local_p2}) scale = max_num(scale, max_num(std::fabs(p.x), std::fabs(p.y)));
  }
  if (points.size() == 2 && same_place(points[0], points[1], SAME_PLACE_TOLERANCE * scale)) points.pop_back();
}

}  // namespace quillet2d::contact_manifolds
