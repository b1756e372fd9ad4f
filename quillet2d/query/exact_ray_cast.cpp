// Every piece (a disc, a slab box, a polygon's half-planes) gives the stretch of the ray's line inside
// it as lengths along the unit direction from the origin, with the outward normals where the line
// enters and leaves; a convex shape's stretch is the union of its pieces' stretches. Lengths turn
// into times of impact only at the end, so a direction of any size loses nothing.
#include "quillet2d/query/exact_ray_cast.hpp"

#include <cmath>
#include <limits>

namespace quillet2d {

namespace {

struct Stretch {
  bool empty = true;
  float lo = 0.0f;
  float hi = 0.0f;
  Vector2 n_lo;
  Vector2 n_hi;

  // Union with a piece of the same convex shape; on ties the piece taken first keeps its normal.
  void unite(const Stretch& piece) {
    if (piece.empty) return;
    if (empty) {
      *this = piece;
      return;
    }
    if (piece.lo < lo) {
      lo = piece.lo;
      n_lo = piece.n_lo;
    }
    if (piece.hi > hi) {
      hi = piece.hi;
      n_hi = piece.n_hi;
    }
  }
};

// The ray's direction as a unit vector and what turns a length along it into a time of impact. A
// direction whose squared length overflows or underflows is rescaled by a power of two first.
struct UnitRay {
  Point2 origin;
  Vector2 u;
  float length;  // of the (rescaled) direction
  float scale;   // time = length along u / length * scale

  float time(float s) const { return s / length * scale; }
};

std::optional<UnitRay> unit_ray(const Ray& ray) {
  Vector2 d = ray.dir;
  float scale = 1.0f;
  if (!(d.norm_squared() <= MAXF)) {
    d = d * 0x1p-64f;
    scale = 0x1p-64f;
  } else if (d.norm_squared() < 0x1p-100f) {
    d = d * 0x1p64f;
    scale = 0x1p64f;
  }
  const float len = d.norm();
  if (!(len > 0.0f)) return std::nullopt;
  return UnitRay{ray.origin, d / len, len, scale};
}

// The line o + s u inside the disc of centre c and radius r.
Stretch disc_stretch(Point2 c, float r, const UnitRay& ray) {
  const Vector2 w = ray.origin - c;
  const Vector2 v{-ray.u.y, ray.u.x};
  // Offset of the line from the centre, and the length from the origin to the foot of the centre.
  const float q = w.dot(v);
  const float foot = -w.dot(ray.u);
  if (!(std::fabs(q) <= r)) return {};
  const float half = std::sqrt((r - q) * (r + q));
  Stretch s;
  s.empty = false;
  s.lo = foot - half;
  s.hi = foot + half;
  const MaybeUnit n_lo = try_normalize(v * q - ray.u * half, 0.0f);
  const MaybeUnit n_hi = try_normalize(v * q + ray.u * half, 0.0f);
  s.n_lo = n_lo.ok ? n_lo.dir : -ray.u;
  s.n_hi = n_hi.ok ? n_hi.dir : ray.u;
  return s;
}

// Narrows `s` to the slab lo_bound <= x <= hi_bound of the coordinate x = o_x + s d_x along a unit
// axis (outward normals -axis and +axis).
void clip_to_slab(Stretch& s, float o_x, float d_x, float lo_bound, float hi_bound, Vector2 axis) {
  if (s.empty) return;
  if (d_x == 0.0f) {
    if (!(o_x >= lo_bound && o_x <= hi_bound)) s.empty = true;
    return;
  }
  const float t_lo = (lo_bound - o_x) / d_x;
  const float t_hi = (hi_bound - o_x) / d_x;
  const float enter = d_x > 0.0f ? t_lo : t_hi;
  const float leave = d_x > 0.0f ? t_hi : t_lo;
  const Vector2 n_enter = d_x > 0.0f ? -axis : axis;
  if (enter > s.lo) {
    s.lo = enter;
    s.n_lo = n_enter;
  }
  if (leave < s.hi) {
    s.hi = leave;
    s.n_hi = -n_enter;
  }
  if (!(s.lo <= s.hi)) s.empty = true;
}

Stretch unbounded() {
  Stretch s;
  s.empty = false;
  s.lo = -std::numeric_limits<float>::infinity();
  s.hi = std::numeric_limits<float>::infinity();
  return s;
}

std::optional<RayIntersection> finish(const Stretch& s, const UnitRay& ray, float max_toi, bool solid) {
  if (s.empty || !(s.hi >= 0.0f)) return std::nullopt;
  if (s.lo >= 0.0f) {
    const float toi = ray.time(s.lo);
    if (!(toi <= max_toi)) return std::nullopt;
    return RayIntersection{toi, s.n_lo, FeatureId::unknown()};
  }
  if (solid) return RayIntersection{0.0f, -ray.u, FeatureId::unknown()};
  const float toi = ray.time(s.hi);
  if (!(toi <= max_toi)) return std::nullopt;
  return RayIntersection{toi, -s.n_hi, FeatureId::unknown()};
}

bool valid_query(const Ray& ray, float max_toi) {
  return in_coordinate_range(ray.origin) && is_finite(ray.dir) && max_toi >= 0.0f;
}

}  // namespace

std::optional<RayIntersection> capsule_ray_intersection(Point2 a, Point2 b, float radius, const Ray& ray, float max_toi,
                                                        bool solid) {
  if (!valid_query(ray, max_toi)) return std::nullopt;
  const Vector2 e = b - a;
  const MaybeUnit axis = try_normalize(e);
  const std::optional<UnitRay> unit = unit_ray(ray);
  if (!unit) return std::nullopt;
  Stretch s = disc_stretch(a, radius, *unit);
  s.unite(disc_stretch(b, radius, *unit));
  if (axis.ok) {
    // A flat side is a supporting line of the capsule: where the line crosses it between the core's
    // ends, that is where it enters (or leaves), and its normal is exact. Only past the ends do the
    // discs decide, so a near tie at the seam never picks the disc's ill-conditioned normal.
    const Vector2 t = axis.dir;
    const Vector2 n{t.y, -t.x};
    const Vector2 w = unit->origin - a;
    const float oq = w.dot(n), dq = unit->u.dot(n);
    const float os = w.dot(t), ds = unit->u.dot(t);
    if (dq != 0.0f) {
      const float side_in = dq > 0.0f ? -1.0f : 1.0f;
      const float t_in = (side_in * radius - oq) / dq;
      const float t_out = (-side_in * radius - oq) / dq;
      const auto between_ends = [&](float time) {
        const float along = os + time * ds;
        return along >= 0.0f && along <= axis.norm;
      };
      if (between_ends(t_in)) {
        if (s.empty) s = Stretch{false, t_in, t_out, n * side_in, -n * side_in};
        s.lo = t_in;
        s.n_lo = n * side_in;
      }
      if (between_ends(t_out) && !s.empty) {
        s.hi = t_out;
        s.n_hi = -n * side_in;
      }
    }
  }
  return finish(s, *unit, max_toi, solid);
}

std::optional<RayIntersection> convex_polygon_ray_intersection(std::span<const Point2> points,
                                                               std::span<const Vector2> normals, const Ray& ray,
                                                               float max_toi, bool solid) {
  if (!valid_query(ray, max_toi) || points.size() < 3 || normals.size() != points.size()) return std::nullopt;
  // A clockwise polygon stores inward normals: turn them out. The third vertex is off the first
  // edge's line (the constructor drops collinear vertices).
  const float outward = normals[0].dot(points[2] - points[0]) > 0.0f ? -1.0f : 1.0f;
  const std::optional<UnitRay> unit = unit_ray(ray);
  if (!unit) return std::nullopt;
  Stretch s = unbounded();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vector2 n = normals[i] * outward;
    // How far inside this edge's half-plane the origin lies.
    const float depth = n.dot(points[i] - ray.origin);
    clip_to_slab(s, -depth, unit->u.dot(n), -std::numeric_limits<float>::infinity(), 0.0f, n);
  }
  return finish(s, *unit, max_toi, solid);
}

}  // namespace quillet2d
