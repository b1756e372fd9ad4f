// The cheap update, the impulse hand-over, the depth cut and the repeated-point test of the polygonal
// generators.
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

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

void PartWalkMemo::record(uint64_t tree_serial, const Qbvh<uint32_t>& tree, const Aabb& box,
                          std::vector<uint32_t>& stack) {
  tree_ = tree_serial;
  parts_.clear();
  constexpr float INF = std::numeric_limits<float>::infinity();
  const auto keep = [&](uint32_t part) { parts_.push_back(part); };
  // The bounds a side is tested against, in the order of the sides.
  const auto bounds = [](const Aabb4& lanes) {
    return std::array<const Lanes4*, 4>{&lanes.maxs_x, &lanes.maxs_y, &lanes.mins_x, &lanes.mins_y};
  };
  const std::array<float, 4> sides{box.mins.x, box.mins.y, box.maxs.x, box.maxs.y};
  // Per side and lane until the end: the largest bound below the side and the smallest bound above
  // it, where a bound equal to the side counts on the side of its test's answer. Only comparisons
  // and selections: no bound is rounded. A NaN bound fails whatever the side and is left out.
#if defined(__SSE__) || defined(_M_X64)
  __m128 lo[4];
  __m128 hi[4];
  __m128 side[4];
  for (int k = 0; k < 4; ++k) {
    lo[k] = _mm_set1_ps(-INF);
    hi[k] = _mm_set1_ps(INF);
    side[k] = _mm_set1_ps(sides[k]);
  }
  const __m128 minus_inf = _mm_set1_ps(-INF);
  const __m128 plus_inf = _mm_set1_ps(INF);
  const auto select = [](__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  };
  const auto on_node = [&](const Aabb4& lanes) {
    const std::array<const Lanes4*, 4> bound = bounds(lanes);
    for (int k = 0; k < 4; ++k) {
      const __m128 b = _mm_loadu_ps(bound[k]->data());
      // Lower sides pass below their bound, upper sides above it. The maximum and the minimum
      // answer their second operand when the first is NaN, which keeps NaN bounds out.
      if (k < 2) {
        const __m128 pass = _mm_cmple_ps(side[k], b);
        lo[k] = _mm_max_ps(select(pass, minus_inf, b), lo[k]);
        hi[k] = _mm_min_ps(select(pass, b, plus_inf), hi[k]);
      } else {
        const __m128 pass = _mm_cmple_ps(b, side[k]);
        lo[k] = _mm_max_ps(select(pass, b, minus_inf), lo[k]);
        hi[k] = _mm_min_ps(select(pass, plus_inf, b), hi[k]);
      }
    }
  };
  visit_parts_intersecting(tree, box, &stack, keep, on_node);
  for (int k = 0; k < 4; ++k) {
    Lanes4 l;
    Lanes4 h;
    _mm_storeu_ps(l.data(), lo[k]);
    _mm_storeu_ps(h.data(), hi[k]);
    lo_[k] = std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
    hi_[k] = std::min(std::min(h[0], h[1]), std::min(h[2], h[3]));
  }
#else
  lo_ = {-INF, -INF, -INF, -INF};
  hi_ = {INF, INF, INF, INF};
  const auto on_node = [&](const Aabb4& lanes) {
    const std::array<const Lanes4*, 4> bound = bounds(lanes);
    for (int k = 0; k < 4; ++k) {
      for (const float b : *bound[k]) {
        if (b != b) continue;
        const bool below = k < 2 ? !(sides[k] <= b) : b <= sides[k];
        if (below) {
          lo_[k] = std::max(lo_[k], b);
        } else {
          hi_[k] = std::min(hi_[k], b);
        }
      }
    }
  };
  visit_parts_intersecting(tree, box, &stack, keep, on_node);
#endif
}

}  // namespace quillet2d::contact_manifolds
