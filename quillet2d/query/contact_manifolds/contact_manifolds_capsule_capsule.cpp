// Capsule against capsule on their core segments, grown by the radii at the end. Cores that cross
// have no closest-point direction; there the shallower way out across either core decides.
#include "quillet2d/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "quillet2d/query/clip.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/shape/capsule.hpp"

namespace quillet2d {

namespace {

// cos(pi/8) and sin(pi/8): axes this parallel, and this square to the normal, get a second point.
constexpr float PARALLEL_COS = 0.9238795f;
constexpr float PERPENDICULAR_SIN = 0.38268343f;
// Squared distance below which the first clipped end is taken to repeat the first point.
constexpr float SAME_POINT_SQ = 1.1920929e-05f;

// 0 for x <= 0 or NaN, 1 for x >= 1.
float clamp01(float x) {
  if (!(x > 0.0f)) return 0.0f;
  return x < 1.0f ? x : 1.0f;
}

struct SegmentParam {
  float value;
  // 0 at the first end, 2 at the second, 1 inside.
  uint32_t feature() const { return value == 0.0f ? 0u : (value == 1.0f ? 2u : 1u); }
  std::pair<float, float> weights() const {
    if (value == 0.0f) return {1.0f, 0.0f};
    if (value == 1.0f) return {0.0f, 1.0f};
    return {1.0f - value, value};
  }
};

// Parameters (s on segment 1, t on segment 2) of the closest points of two segments in one frame.
std::pair<SegmentParam, SegmentParam> closest_params(Point2 a1, Point2 b1, Point2 a2, Point2 b2) {
  const Vector2 d1 = b1 - a1;
  const Vector2 d2 = b2 - a2;
  const Vector2 r = a1 - a2;
  const float a = d1.dot(d1);
  const float e = d2.dot(d2);
  const float f = d2.dot(r);
  float s;
  float t;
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
      if (denom > EPS_F32 && !ulps_eq(ae, bb, 4)) {
        s = clamp01((b * f - c * e) / denom);
      } else {
        s = 0.0f;
      }
      t = (b * s + f) / e;
      if (t < 0.0f) {
        t = 0.0f;
        s = clamp01(-c / a);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = clamp01((b - c) / a);
      }
    }
  }
  return {{s}, {t}};
}

Point2 point_at(Point2 a, Point2 b, SegmentParam p) {
  const auto [w0, w1] = p.weights();
  return a * w0 + b * w1;
}

// The closest pair of two cores seen as a contact in shape 1's frame: points on each core, the
// normal from core 1 toward core 2, their distance along it, and which part of each core (0 first
// end, 1 inside, 2 second end).
struct CorePair {
  Point2 p1;
  Point2 p2;
  Vector2 normal;
  float dist;
  uint32_t feature1;
  uint32_t feature2;
};

// Each core's normal, both ways round, is a way out of a crossing, and the one with the largest signed
// separation (the least depth) wins; a negative winner means the cores cross. The other core's end that lies deepest across
// that normal is one point, its foot on the normal's core the other. None when both cores are points.
std::optional<CorePair> deepest_crossing(Point2 a1, Point2 b1, Point2 a2, Point2 b2) {
  std::optional<CorePair> best;
  const std::optional<Vector2> axes[2] = {Segment(a1, b1).unit_normal(), Segment(a2, b2).unit_normal()};
  for (uint32_t owner = 0; owner < 2; ++owner) {
    if (!axes[owner]) continue;
    for (const float sign : {1.0f, -1.0f}) {
      const Vector2 n = *axes[owner] * sign;
      // Core 2's lowest end and core 1's highest end along n.
      const bool a2_lower = n.dot(a2) <= n.dot(b2);
      const bool a1_higher = n.dot(a1) >= n.dot(b1);
      const Point2 low2 = a2_lower ? a2 : b2;
      const Point2 high1 = a1_higher ? a1 : b1;
      const float sep = n.dot(low2) - n.dot(high1);
      if (best && !(sep > best->dist)) continue;
      if (owner == 0) {
        // Across core 1's normal: core 2's end against core 1's side.
        best = CorePair{low2 - n * sep, low2, n, sep, 1u, a2_lower ? 0u : 2u};
      } else {
        best = CorePair{high1, high1 + n * sep, n, sep, a1_higher ? 0u : 2u, 1u};
      }
    }
  }
  return best;
}

float largest_coordinate(Point2 a1, Point2 b1, Point2 a2, Point2 b2) {
  float m = 1.0f;
  for (const Point2 p : {a1, b1, a2, b2}) m = max_num(m, max_num(std::fabs(p.x), std::fabs(p.y)));
  return m;
}

}  // namespace

void contact_manifold_capsule_capsule(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      float prediction, ContactManifold& manifold) {
  const Capsule* capsule1 = shape1.as_capsule();
  const Capsule* capsule2 = shape2.as_capsule();
  if (capsule1 == nullptr || capsule2 == nullptr) return;
  const float r1 = capsule1->radius();
  const float r2 = capsule2->radius();
  const Point2 a1 = capsule1->segment().a();
  const Point2 b1 = capsule1->segment().b();
  const Segment seg2 = capsule2->segment().transform(pos12);
  const Point2 a2 = seg2.a();
  const Point2 b2 = seg2.b();

  const auto [s, t] = closest_params(a1, b1, a2, b2);
  CorePair core{point_at(a1, b1, s), point_at(a2, b2, t), {0.0f, 1.0f}, 0.0f, s.feature(), t.feature()};
  const Vector2 delta = core.p2 - core.p1;
  // Cores that overlap on all four normal axes cross (the closest points of nearly parallel cores can
  // miss that by far more than any rounding); closest points that meet up to a few roundings of the
  // coordinates touch. Either way the least overlap gives the way out.
  const float tolerance = contact_manifolds::SAME_PLACE_TOLERANCE * largest_coordinate(a1, b1, a2, b2);
  std::optional<CorePair> crossing = deepest_crossing(a1, b1, a2, b2);
  if (crossing && !(crossing->dist < 0.0f) && delta.norm_squared() > tolerance * tolerance) crossing.reset();
  if (crossing) {
    core = *crossing;
  } else if (delta.norm_squared() > EPS_SQ_LENGTH) {
    core.normal = delta / delta.norm();
    core.dist = delta.dot(core.normal);
  } else {
    // Two point cores at one place: any direction is as good as another.
    core.dist = delta.dot(core.normal);
  }
  const Point2 p1 = core.p1;
  const Vector2 n = core.normal;

  const ContactPoints old = manifold.points;
  manifold.points.clear();
  if (core.dist > prediction + r1 + r2) return;

  TrackedContact first;
  first.local_p1 = p1;
  first.local_p2 = pos12.inverse_transform_point(core.p2);
  first.dist = core.dist;
  first.fid1 = FeatureId::pack_face(core.feature1);
  first.fid2 = FeatureId::pack_face(core.feature2);
  manifold.points.push_back(first);
  manifold.local_n1 = n;
  manifold.local_n2 = pos12.rotation.inverse_transform(-n);

  const auto u1 = Segment(a1, b1).unit_direction();
  const auto u2 = seg2.unit_direction();
  if (u1 && u2 && std::fabs(u1->dot(*u2)) >= PARALLEL_COS && std::fabs(u1->dot(n)) < PERPENDICULAR_SIN) {
    SegmentPoints clip1{a1, b1};
    SegmentPoints clip2{a2, b2};
    auto apart_from_first = [&](const ClippedPoints& c) { return (c.point1 - p1).norm_squared() > SAME_POINT_SQ; };
    auto clip = clip_segments(clip1, clip2, n);
    // Intervals that only touch clip to one place twice, the place of the first point: nothing to add.
    if (clip && (apart_from_first(clip->start) || apart_from_first(clip->end))) {
      const ClippedPoints& c = apart_from_first(clip->start) ? clip->start : clip->end;
      TrackedContact second;
      second.local_p1 = c.point1;
      second.local_p2 = pos12.inverse_transform_point(c.point2);
      second.fid1 = FeatureId::pack_face(c.feature1);
      second.fid2 = FeatureId::pack_face(c.feature2);
      second.dist = (c.point2 - c.point1).dot(n);
      manifold.points.push_back(second);
    }
  }

  for (TrackedContact& pt : manifold.points) {
    pt.local_p1 += manifold.local_n1 * r1;
    pt.local_p2 += manifold.local_n2 * r2;
    pt.dist -= r1 + r2;
  }
  contact_manifolds::carry_contact_data(manifold.points, old);
}

}  // namespace quillet2d
