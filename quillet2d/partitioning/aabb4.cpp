// Per-lane box tests of the four-lane box. Written as plain loops: each lane runs the same float
// operations in the same order a scalar box test would.
#include "quillet2d/partitioning/aabb4.hpp"

#include <cmath>

#include "platform/fatal.hpp"

namespace quillet2d {

namespace {

constexpr float lane_min(float a, float b) { return a < b ? a : b; }
constexpr float lane_max(float a, float b) { return a > b ? a : b; }

// One axis of the slab test, starting from the interval [entry, exit] left by the previous axis.
// Returns whether the interval is still open.
bool clip_axis(float mins, float maxs, float origin, float dir, float& entry, float& exit) {
  // A direction whose reciprocal is not finite (zero, or too small to invert) moves nothing along
  // this axis: the origin must lie in the slab and the interval comes from the other axis alone.
  // Taking the slab route here would multiply a zero distance by an infinite reciprocal.
  const float inv = dir != 0.0f ? 1.0f / dir : 0.0f;
  if (dir == 0.0f || std::isinf(inv)) return mins <= origin && origin <= maxs;
  const float t1 = (mins - origin) * inv;
  const float t2 = (maxs - origin) * inv;
  entry = lane_max(lane_min(t1, t2), entry);
  exit = lane_min(exit, lane_max(t1, t2));
  // An empty lane (mins above maxs) passes here when the ray moves along this axis. That is kept on
  // purpose: an empty lane has no child to open and no datum, and dropping it would change how many
  // equal-cost nodes wait in the best-first queue, which decides the winner among equal hits.
  return entry <= exit;
}

}  // namespace

Aabb Aabb4::extract(uint32_t lane) const {
  if (lane > 3) platform::fatal("Aabb4::extract: lane index out of range");
  return {{mins_x[lane], mins_y[lane]}, {maxs_x[lane], maxs_y[lane]}};
}

void Aabb4::loosen(const Lanes4& margin) {
  for (int i = 0; i < 4; ++i) {
    mins_x[i] -= margin[i];
    mins_y[i] -= margin[i];
    maxs_x[i] += margin[i];
    maxs_y[i] += margin[i];
  }
}

void Aabb4::scale_about_center(const Lanes4& factor) {
  for (int i = 0; i < 4; ++i) {
    const float f = mins_x[i] <= maxs_x[i] ? factor[i] : 0.0f;
    const float dx = maxs_x[i] * f - mins_x[i] * f;
    mins_x[i] -= dx;
    maxs_x[i] += dx;
    const float dy = maxs_y[i] * f - mins_y[i] * f;
    mins_y[i] -= dy;
    maxs_y[i] += dy;
  }
}

Aabb Aabb4::to_merged_aabb() const {
  Aabb out = extract(0);
  for (uint32_t i = 1; i < 4; ++i) {
    out.mins.x = min_num(out.mins.x, mins_x[i]);
    out.mins.y = min_num(out.mins.y, mins_y[i]);
    out.maxs.x = max_num(out.maxs.x, maxs_x[i]);
    out.maxs.y = max_num(out.maxs.y, maxs_y[i]);
  }
  return out;
}

Mask4 Aabb4::contains(const Aabb4& o) const {
  Mask4 m{};
  for (int i = 0; i < 4; ++i) {
    m[i] = mins_x[i] <= o.mins_x[i] && mins_y[i] <= o.mins_y[i] && o.maxs_x[i] <= maxs_x[i] &&
           o.maxs_y[i] <= maxs_y[i];
  }
  return m;
}

Mask4 Aabb4::contains_local_point(const Point4& p) const {
  Mask4 m{};
  for (int i = 0; i < 4; ++i) {
    m[i] = mins_x[i] <= p.x[i] && p.x[i] <= maxs_x[i] && mins_y[i] <= p.y[i] && p.y[i] <= maxs_y[i];
  }
  return m;
}

Lanes4 Aabb4::distance_to_local_point(const Point4& p) const {
  Lanes4 d{};
  for (int i = 0; i < 4; ++i) {
    float gx = max_num(p.x[i] - maxs_x[i], mins_x[i] - p.x[i]);
    float gy = max_num(p.y[i] - maxs_y[i], mins_y[i] - p.y[i]);
    if (!(gx >= 0.0f)) gx = 0.0f;
    if (!(gy >= 0.0f)) gy = 0.0f;
    d[i] = std::sqrt(gx * gx + gy * gy);
  }
  return d;
}

RayHits4 Aabb4::cast_local_ray(const Ray4& ray, const Lanes4& max_toi) const {
  RayHits4 out;
  for (int i = 0; i < 4; ++i) {
    float entry = 0.0f;
    float exit = max_toi[i];
    const bool x_ok = clip_axis(mins_x[i], maxs_x[i], ray.origin.x[i], ray.dir.x[i], entry, exit);
    const bool y_ok = clip_axis(mins_y[i], maxs_y[i], ray.origin.y[i], ray.dir.y[i], entry, exit);
    out.hit[i] = x_ok && y_ok;
    out.entry[i] = entry;
  }
  return out;
}

}  // namespace quillet2d
