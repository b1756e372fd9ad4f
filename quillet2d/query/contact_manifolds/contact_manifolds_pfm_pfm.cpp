// Two polygonal feature maps: cheap update, separating direction, feature clipping, a fallback point
// when clipping gives none, the border radii, and the impulse hand-over.
#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/query/core_contact.hpp"
#include "quillet2d/query/epa/epa.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"

namespace quillet2d {

namespace {
uint64_t g_separating_direction_runs = 0;

template <typename G1, typename G2>
GjkResult separating_direction(const Isometry& pos12, const G1& pfm1, const G2& pfm2, float max_distance,
                               VoronoiSimplex& simplex, std::optional<Vector2> hint) {
  ++g_separating_direction_runs;
  Vector2 dir{1.0f, 0.0f};
  if (hint) {
    dir = *hint;
  } else if (auto t = try_normalize(pos12.translation); t.ok) {
    dir = t.dir;
  }
  simplex.reset(MinkowskiPoint::new_point(pfm1.local_support_point(dir), gjk::support_point_at(pfm2, pos12, -dir)));

  // The search direction comes from the projected point, as it always has: the rocket's contacts run
  // through here, and a more accurate direction would move their bits. Its known limit: a simplex edge
  // through the origin can end the run at a noise direction (gjk::SegmentDirection::FromProjection has
  // the crossing-segments example, whose manifold gets a normal 0.6 degrees off).
  const GjkResult r = gjk::closest_points_typed(pos12, pfm1, pfm2, max_distance, true, simplex,
                                                gjk::SegmentDirection::FromProjection);
  if (r.kind != GjkResult::Kind::Overlapping) return r;

  EPA epa;
  if (auto found = epa.closest_points_typed(pos12, pfm1, pfm2, simplex)) {
    return GjkResult::closest_pair(found->point1, found->point2, found->normal);
  }
  return GjkResult::separated({1.0f, 0.0f});
}

// The same answer from the cores' corners, exact; through the iteration for a core of unknown corners.
template <typename G1, typename G2>
GjkResult exact_core_direction(const Isometry& pos12, const G1& pfm1, const G2& pfm2, float max_distance,
                               VoronoiSimplex& simplex, std::optional<Vector2> hint) {
  const std::vector<Point2> core1 = core_corners(static_cast<const PolygonalFeatureMap&>(pfm1));
  std::vector<Point2> core2 = core_corners(static_cast<const PolygonalFeatureMap&>(pfm2));
  if (core1.empty() || core2.empty()) return separating_direction(pos12, pfm1, pfm2, max_distance, simplex, hint);
  for (Point2& p : core2) p = pos12.transform_point(p);
  const CoreContact c = core_contact(core1, core2);
  if (c.dist > max_distance) return GjkResult::separated(c.normal);
  return GjkResult::closest_pair(c.point1, c.point2, c.normal);
}

// Everything after the cheap update, for shape types known at compile time (or the interface).
template <typename G1, typename G2>
void full_update(const Isometry& pos12, const G1& pfm1, float border_radius1, const NormalFilter* filter1,
                 const G2& pfm2, float border_radius2, const NormalFilter* filter2, float prediction,
                 std::optional<Vector2> hint, ContactManifold& manifold) {
  VoronoiSimplex simplex;
  const float reach = prediction + border_radius1 + border_radius2;
  // A rounded shape (only capsules have a border, and the level simulation builds none) magnifies the
  // iteration's tolerance into the normal and the depth: its core pair is worked out exactly instead.
  const GjkResult r = border_radius1 != 0.0f || border_radius2 != 0.0f
                          ? exact_core_direction(pos12, pfm1, pfm2, reach, simplex, hint)
                          : separating_direction(pos12, pfm1, pfm2, reach, simplex, hint);
  if (r.kind == GjkResult::Kind::Separated) {
    manifold.points.clear();
    // Kept as the search hint of the next update.
    manifold.local_n1 = r.normal;
    return;
  }
  if (r.kind != GjkResult::Kind::ClosestPair) {
    manifold.points.clear();
    manifold.local_n1 = Vector2::zeros();
    return;
  }
  // Only a pair that gets new points hands the old ones' impulses over.
  const ContactPoints old = manifold.points;
  manifold.points.clear();

  const Point2 p1 = r.point1;
  const Point2 p2 = r.point2;
  const Vector2 n = r.normal;
  Vector2 n1 = n;
  Vector2 n2 = -pos12.rotation.inverse_transform(n1);
  if (!contact_manifolds::filter_normals(filter1, filter2, pos12, n1, n2)) return;

  const float separation = n.dot(p2 - p1);

  const Isometry pos21 = pos12.inverse();
  const PolygonalFeature f1 = pfm1.local_support_feature(n1);
  const PolygonalFeature f2 = pfm2.local_support_feature(n2);
  PolygonalFeature::contacts(pos12, pos21, n1, n2, f1, f2, manifold, false);

  if (manifold.points.empty() && n1.x == n.x && n1.y == n.y) {
    // Clipping found nothing (features that do not face each other): keep GJK's own pair.
    TrackedContact fallback;
    fallback.local_p1 = p1;
    // Into shape 2's frame the way the clipped points go there, so both kinds round alike.
    fallback.local_p2 = pos12.inverse_transform_point(p2);
    fallback.dist = (p2 - p1).dot(n1);
    manifold.points.push_back(fallback);
  }

  if (filter1 != nullptr || filter2 != nullptr) contact_manifolds::drop_deep_points(manifold.points, separation);

  if (border_radius1 != 0.0f || border_radius2 != 0.0f) {
    // Features whose intervals only touch (an end of a rounded shape's core against a corner) clip to
    // one place twice. Only rounded shapes (capsules) have a border, and the level simulation builds
    // none, so here the repeat goes. The borderless pairs keep it: a hull or leg corner meeting a
    // platform segment's end can give the same two points, and the rocket's stored runs replay only
    // with the contacts computed as they always were.
    const float feature_length = max_num((f1.vertices[1] - f1.vertices[0]).norm(), (f2.vertices[1] - f2.vertices[0]).norm());
    contact_manifolds::drop_repeated_point(manifold.points, feature_length);
    for (TrackedContact& pt : manifold.points) {
      pt.local_p1 += n1 * border_radius1;
      pt.local_p2 += n2 * border_radius2;
      pt.dist -= border_radius1 + border_radius2;
    }
  }

  manifold.local_n1 = n1;
  manifold.local_n2 = n2;
  contact_manifolds::carry_contact_data(manifold.points, old);
}

// The level's polygonal shapes, whose support calls are made direct.
enum class PfmClass : uint8_t { ConvexPolygon, Cuboid, Segment, Other };

// A feature map's concrete class among those. A class's own type_info object is looked for first:
// comparing two type_info objects that differ compares their names, a string comparison for every
// miss. Another copy of a class's type_info (one per shared object) still names the same class.
PfmClass pfm_class(const PolygonalFeatureMap& pfm) {
  const std::type_info& type = typeid(pfm);
  PfmClass found = PfmClass::Other;
  if (&type == &typeid(ConvexPolygon)) {
    found = PfmClass::ConvexPolygon;
  } else if (&type == &typeid(Cuboid)) {
    found = PfmClass::Cuboid;
  } else if (&type == &typeid(Segment)) {
    found = PfmClass::Segment;
  } else if (type == typeid(ConvexPolygon)) {
    found = PfmClass::ConvexPolygon;
  } else if (type == typeid(Cuboid)) {
    found = PfmClass::Cuboid;
  } else if (type == typeid(Segment)) {
    found = PfmClass::Segment;
  }
#ifndef NDEBUG
  const PfmClass by_name = type == typeid(ConvexPolygon) ? PfmClass::ConvexPolygon
                           : type == typeid(Cuboid)      ? PfmClass::Cuboid
                           : type == typeid(Segment)     ? PfmClass::Segment
                                                         : PfmClass::Other;
  if (found != by_name) platform::fatal("internal error: a feature map's class was taken for another");
#endif
  return found;
}

// The concrete types of the level's polygonal shapes, so their support calls are direct; any other
// shape goes through the interface.
template <typename G1>
void full_update_with_first(const Isometry& pos12, const G1& pfm1, float border_radius1, const NormalFilter* filter1,
                            const PolygonalFeatureMap& pfm2, float border_radius2, const NormalFilter* filter2,
                            float prediction, std::optional<Vector2> hint, ContactManifold& manifold) {
  const PfmClass class2 = pfm_class(pfm2);
  if (class2 == PfmClass::ConvexPolygon) {
    full_update(pos12, pfm1, border_radius1, filter1, static_cast<const ConvexPolygon&>(pfm2), border_radius2,
                filter2, prediction, hint, manifold);
  } else if (class2 == PfmClass::Cuboid) {
    full_update(pos12, pfm1, border_radius1, filter1, static_cast<const Cuboid&>(pfm2), border_radius2, filter2,
                prediction, hint, manifold);
  } else if (class2 == PfmClass::Segment) {
    full_update(pos12, pfm1, border_radius1, filter1, static_cast<const Segment&>(pfm2), border_radius2, filter2,
                prediction, hint, manifold);
  } else {
    full_update(pos12, static_cast<const PolygonalFeatureMap&>(pfm1), border_radius1, filter1, pfm2, border_radius2,
                filter2, prediction, hint, manifold);
  }
}

}  // namespace

uint64_t separating_direction_pfm_pfm_runs() { return g_separating_direction_runs; }

GjkResult separating_direction_pfm_pfm(const Isometry& pos12, const PolygonalFeatureMap& pfm1,
                                       const PolygonalFeatureMap& pfm2, float max_distance, VoronoiSimplex& simplex,
                                       std::optional<Vector2> hint) {
  return separating_direction(pos12, pfm1, pfm2, max_distance, simplex, hint);
}

namespace {

// The last update's normal, when it has one, as the next search's starting direction.
std::optional<Vector2> search_hint(const ContactManifold& manifold) {
  if (manifold.local_n1.norm_squared() > EPS_SQ_LENGTH) return manifold.local_n1 / manifold.local_n1.norm();
  return std::nullopt;
}

}  // namespace

void contact_manifold_segment_segment(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                      float prediction, ContactManifold& manifold) {
  if (contact_manifolds::try_cheap_update(pos12, manifold)) return;
  full_update(pos12, segment1, 0.0f, nullptr, segment2, 0.0f, nullptr, prediction, search_hint(manifold), manifold);
}

void contact_manifold_pfm_pfm(const Isometry& pos12, const PolygonalFeatureMap& pfm1, float border_radius1,
                              const NormalFilter* filter1, const PolygonalFeatureMap& pfm2, float border_radius2,
                              const NormalFilter* filter2, float prediction, ContactManifold& manifold) {
  if (contact_manifolds::try_cheap_update(pos12, manifold)) return;

  const std::optional<Vector2> hint = search_hint(manifold);

  const PfmClass class1 = pfm_class(pfm1);
  if (class1 == PfmClass::ConvexPolygon) {
    full_update_with_first(pos12, static_cast<const ConvexPolygon&>(pfm1), border_radius1, filter1, pfm2,
                           border_radius2, filter2, prediction, hint, manifold);
  } else if (class1 == PfmClass::Cuboid) {
    full_update_with_first(pos12, static_cast<const Cuboid&>(pfm1), border_radius1, filter1, pfm2, border_radius2,
                           filter2, prediction, hint, manifold);
  } else if (class1 == PfmClass::Segment) {
    full_update_with_first(pos12, static_cast<const Segment&>(pfm1), border_radius1, filter1, pfm2, border_radius2,
                           filter2, prediction, hint, manifold);
  } else {
    full_update(pos12, pfm1, border_radius1, filter1, pfm2, border_radius2, filter2, prediction, hint, manifold);
  }
}

}  // namespace quillet2d
