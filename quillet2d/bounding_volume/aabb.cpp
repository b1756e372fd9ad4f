// Box construction, loosening, rotation, the slab ray test and the point projection with shift.
#include "quillet2d/bounding_volume/aabb.hpp"

#include <cmath>
#include <ostream>

#include "platform/fatal.hpp"
#include "quillet2d/query/ray.hpp"

namespace quillet2d {

Aabb Aabb::from_points(std::span<const Point2> points) {
  if (points.empty()) {
    platform::fatal("Point cloud Aabb construction: the input iterator should yield at least one point.");
  }
  Aabb box{points[0], points[0]};
  for (std::size_t i = 1; i < points.size(); ++i) {
    box.mins = inf(box.mins, points[i]);
    box.maxs = sup(box.maxs, points[i]);
  }
  return box;
}

namespace {

struct SlabTimes {
  float t_in;
  float t_out;
};

// Entry and exit times of the ray through the box, with the entry clamped at 0 and the exit at
// `max_toi`. A NaN `max_toi` leaves the exit at the box's own exit time.
std::optional<SlabTimes> slab_times(const Aabb& box, const Ray& ray, float max_toi) {
  float t_in = 0.0f;
  float t_out = max_toi;
  for (int i = 0; i < 2; ++i) {
    const float o = ray.origin[i];
    const float d = ray.dir[i];
    if (d != 0.0f) {
      const float k = 1.0f / d;
      const float t1 = (box.maxs[i] - o) * k;
      const float t2 = k * (box.mins[i] - o);
      t_in = max_num(t_in, min_num(t1, t2));
      t_out = min_num(t_out, max_num(t1, t2));
      if (t_in > t_out) return std::nullopt;
    } else if (o < box.mins[i] || o > box.maxs[i]) {
      return std::nullopt;
    }
  }
  return SlabTimes{t_in, t_out};
}

}  // namespace

std::optional<float> Aabb::ray_toi(const Ray& ray, float max_toi, bool solid) const {
  const auto times = slab_times(*this, ray, max_toi);
  if (!times) return std::nullopt;
  if (times->t_in != 0.0f) return times->t_in;
  if (solid) return 0.0f;
  // The origin is inside or on the box: a hollow box is hit where the ray leaves it.
  const auto unbounded = slab_times(*this, ray, MAXF);
  if (unbounded && unbounded->t_out <= max_toi) return unbounded->t_out;
  return std::nullopt;
}

namespace {
// v when 0 <= v, else 0 (a NaN gives 0).
float clamp_positive(float v) { return 0.0f <= v ? v : 0.0f; }
}  // namespace

ProjectionWithShift Aabb::project_local_point_and_shift(Point2 p, bool solid) const {
  const Vector2 lo = mins - p;
  const Vector2 hi = p - maxs;
  Vector2 shift{clamp_positive(lo.x) - clamp_positive(hi.x), clamp_positive(lo.y) - clamp_positive(hi.y)};
  if (shift.x != 0.0f || shift.y != 0.0f) return {{p + shift, false}, shift};
  if (solid) return {{p, true}, Vector2::zeros()};

  // Inside: lo and hi are the (non-positive) signed distances to the faces; the largest is the nearest.
  float best = -MAXF;
  bool max_side = true;
  int axis = 0;
  if (hi.x > lo.x && hi.x > best) {
    best = hi.x;
  } else if (lo.x > best) {
    best = lo.x;
    max_side = false;
  }
  const bool y_max_side = hi.y > lo.y;
  const float y_best = y_max_side ? hi.y : lo.y;
  if (y_best > best) {
    best = y_best;
    max_side = y_max_side;
    axis = 1;
  }
  shift = Vector2::zeros();
  shift[axis] = max_side ? -best : best;
  return {{p + shift, true}, shift};
}

std::ostream& operator<<(std::ostream& os, const Aabb& box) {
  return os << "Aabb { mins: [" << box.mins.x << ", " << box.mins.y << "], maxs: [" << box.maxs.x << ", "
            << box.maxs.y << "] }";
}

}  // namespace quillet2d
