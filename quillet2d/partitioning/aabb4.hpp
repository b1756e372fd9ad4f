// Four boxes side by side, one lane per child of a tree node, so that one test covers all four
// children. Each lane is computed on its own with plain float operations in a fixed order; lanes
// never mix except in `to_merged_aabb`.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/query/ray.hpp"

namespace quillet2d {

using Lanes4 = std::array<float, 4>;
using Mask4 = std::array<bool, 4>;

constexpr Lanes4 splat4(float v) { return {v, v, v, v}; }

struct Point4 {
  Lanes4 x{};
  Lanes4 y{};

  static constexpr Point4 splat(Point2 p) { return {splat4(p.x), splat4(p.y)}; }
};

struct Ray4 {
  Point4 origin;
  Point4 dir;

  static constexpr Ray4 splat(const Ray& ray) { return {Point4::splat(ray.origin), Point4::splat(ray.dir)}; }
};

// The lane hit mask and entry times of a four-lane ray cast.
struct RayHits4 {
  Mask4 hit{};
  Lanes4 entry{};
};

struct Aabb4 {
  Lanes4 mins_x{};
  Lanes4 mins_y{};
  Lanes4 maxs_x{};
  Lanes4 maxs_y{};

  // Every lane the empty box.
  static constexpr Aabb4 new_invalid() { return {splat4(MAXF), splat4(MAXF), splat4(-MAXF), splat4(-MAXF)}; }
  static constexpr Aabb4 splat(const Aabb& b) {
    return {splat4(b.mins.x), splat4(b.mins.y), splat4(b.maxs.x), splat4(b.maxs.y)};
  }
  static constexpr Aabb4 from_aabbs(const Aabb& b0, const Aabb& b1, const Aabb& b2, const Aabb& b3) {
    return {{b0.mins.x, b1.mins.x, b2.mins.x, b3.mins.x},
            {b0.mins.y, b1.mins.y, b2.mins.y, b3.mins.y},
            {b0.maxs.x, b1.maxs.x, b2.maxs.x, b3.maxs.x},
            {b0.maxs.y, b1.maxs.y, b2.maxs.y, b3.maxs.y}};
  }
  static Aabb4 from_aabbs(const std::array<Aabb, 4>& boxes) {
    return from_aabbs(boxes[0], boxes[1], boxes[2], boxes[3]);
  }

  // Lane `lane` as a box; a lane above 3 stops the program.
  Aabb extract(uint32_t lane) const;

  // Each lane grows by its own margin on every side.
  void loosen(const Lanes4& margin);
  // Each side of a lane moves out by the factor times the lane's extent on that axis. Only the x
  // axis decides whether a lane is valid, so an empty lane keeps its values.
  void scale_about_center(const Lanes4& factor);
  // Per axis the smallest mins and largest maxs over the four lanes.
  Aabb to_merged_aabb() const;

  // Closed boxes: lanes that only share an edge intersect; a NaN bound meets nothing. Bit i of the
  // answer is lane i. Inline: every walk of a part tree runs it once per node, and with SSE the four
  // lanes are compared at once (comparisons only, so every lane answers as the scalar test would).
  uint32_t intersecting_lanes(const Aabb4& o) const {
#if defined(__SSE__) || defined(_M_X64)
    const auto lanes = [](const Lanes4& l) { return _mm_loadu_ps(l.data()); };
    const __m128 hit = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(lanes(mins_x), lanes(o.maxs_x)),
                                             _mm_cmple_ps(lanes(o.mins_x), lanes(maxs_x))),
                                  _mm_and_ps(_mm_cmple_ps(lanes(mins_y), lanes(o.maxs_y)),
                                             _mm_cmple_ps(lanes(o.mins_y), lanes(maxs_y))));
    return static_cast<uint32_t>(_mm_movemask_ps(hit));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      const bool hit = mins_x[i] <= o.maxs_x[i] && o.mins_x[i] <= maxs_x[i] && mins_y[i] <= o.maxs_y[i] &&
                       o.mins_y[i] <= maxs_y[i];
      bits |= static_cast<uint32_t>(hit) << i;
    }
    return bits;
#endif
  }
  Mask4 intersects(const Aabb4& o) const {
    const uint32_t bits = intersecting_lanes(o);
    return {(bits & 1u) != 0, (bits & 2u) != 0, (bits & 4u) != 0, (bits & 8u) != 0};
  }
  Mask4 contains(const Aabb4& other) const;
  Mask4 contains_local_point(const Point4& p) const;
  // 0 inside or on a lane's box.
  Lanes4 distance_to_local_point(const Point4& p) const;
  // Slab test per lane, clipped to [0, max_toi]; the entry time is 0 for a ray starting inside.
  RayHits4 cast_local_ray(const Ray4& ray, const Lanes4& max_toi) const;

  constexpr bool operator==(const Aabb4&) const = default;
};

}  // namespace quillet2d
