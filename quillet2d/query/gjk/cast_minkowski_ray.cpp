// GJK ray cast from the origin along vel12 against the Minkowski difference shape 1 - shape 2: the
// ray cast of gjk.hpp step for step, with Minkowski points so the hit carries witness points.
#include "quillet2d/query/gjk/cast_minkowski_ray.hpp"

#include <cmath>

#include "quillet2d/query/gjk/gjk.hpp"
#include "quillet2d/query/gjk/minkowski_point.hpp"

namespace quillet2d::gjk {

namespace {

// Keeps a point curr that starts at the origin and jumps along the unit vector u to each support
// plane still ahead of it. The simplex, stored relative to curr, gives the next plane's normal.
template <typename Support>
std::optional<MinkowskiRayHit> cast(Support&& support_toward, Vector2 vel12, VoronoiSimplex& simplex) {
  const float eps_rel = std::sqrt(EPS_TOL);
  const float len = vel12.norm();
  // Also a zero velocity; a velocity whose length overflows has no answer the arithmetic can give.
  if (!(len > EPS_F32) || !std::isfinite(len)) return std::nullopt;

  const Vector2 u = vel12 / len;
  Point2 curr = Point2::zeros();
  Vector2 ldir = -u;
  float ltoi = 0.0f;
  MinkowskiPoint s = support_toward(-u);
  simplex.reset(s);
  Vector2 proj = simplex.reduce_to_origin_feature();
  float max_bound = MAXF;
  bool old_max_bound = false;
  uint32_t iterations_left = MAX_ITERATIONS;

  const auto hit = [&]() {
    // ltoi is a length along u, so 3 at a velocity of length 2 becomes time 1.5.
    MinkowskiRayHit h{ltoi / len, ldir, Point2::zeros(), Point2::zeros()};
    if (h.time_of_impact != 0.0f) {
      const auto [w1, w2] = simplex.witness_points(simplex.dim() == 2);
      h.witness1 = w1;
      h.witness2 = w2;
    }
    return h;
  };

  for (;;) {
    if (proj.norm_squared() <= EPS_TOL_SQ) return hit();

    const float proj_norm = proj.norm();
    const Vector2 dir = -proj / proj_norm;
    float mb = proj_norm;

    if (proj_norm >= max_bound) {
      // proj is relative to curr; adding curr back matches what support_toward returns, because h
      // subtracts it again.
      if (ltoi > 0.0f) return hit();
      // No progress before the ray moved: keep the closest point itself as the next vertex.
      s = MinkowskiPoint{proj + curr, proj + curr, Point2::zeros()};
      old_max_bound = true;
    } else {
      s = support_toward(dir);
    }

    const float g = u.dot(dir);
    Vector2 h = s.point - curr;
    // With u = (1, 0), dir = (-1, 0) and h = (3, 0) this is -3 / -1 = 3. A zero g can give
    // infinity or NaN, which the next test catches.
    const float step = h.dot(dir) / g;

    if (g == 0.0f || std::fabs(g) <= EPS_F32 || !(step >= 0.0f)) {
      if (g > EPS_TOL || old_max_bound) return std::nullopt;
    } else if (g < 0.0f && step > 0.0f) {
      ltoi += step;
      if (ltoi / len > MAXF) return std::nullopt;
      ldir = dir;
      const Vector2 advance = u * step;
      // The vertices must move with curr, or the next reduction would measure from the old
      // position.
      simplex.translate_points(-advance);
      curr += advance;
      old_max_bound = false;
      h = s.point - curr;
      // The old distance bound does not hold from the new position, so the stall and convergence
      // tests start afresh.
      mb = MAXF;
    } else if (old_max_bound) {
      return std::nullopt;
    }

    const float lb = dir.dot(h);
    if (!std::isfinite(lb)) return std::nullopt;
    // mb bounds the distance from above and -lb from below: 2 and 1.999 differ by less than about
    // 0.0011 * 2, so curr has settled clear of the shape.
    if (eps_rel * mb >= mb + lb) return std::nullopt;

    // Only the point is relative to curr; the supports stay unshifted, which leaves witness2 at
    // shape 2's start pose.
    simplex.push_vertex(MinkowskiPoint{h, s.support1, s.support2});
    proj = simplex.reduce_to_origin_feature();

    if (simplex.dim() == 2) {
      if (lb <= -EPS_TOL) return std::nullopt;
      return hit();
    }

    max_bound = mb;
    --iterations_left;
    if (iterations_left == 0) return std::nullopt;
  }
}

}  // namespace

std::optional<MinkowskiRayHit> cast_minkowski_ray(const Isometry& pos12, const SupportMap& g1, const SupportMap& g2,
                                                  Vector2 vel12, VoronoiSimplex& simplex) {
  // The difference's support along d pairs shape 1's along d with shape 2's along -d.
  return cast(
      [&](Vector2 d) { return MinkowskiPoint::new_point(g1.local_support_point(d), g2.support_point(pos12, -d)); },
      vel12, simplex);
}

std::optional<MinkowskiRayHit> cast_minkowski_ray_grown(const Isometry& pos12, const SupportMap& g1, float radius,
                                                        const SupportMap& g2, Vector2 vel12, VoronoiSimplex& simplex) {
  return cast(
      [&](Vector2 d) {
        // Normalized again so that the offset is exactly radius long, up to rounding.
        const Vector2 u = d / d.norm();
        return MinkowskiPoint::new_point(g1.local_support_point_toward(u) + u * radius, g2.support_point(pos12, -d));
      },
      vel12, simplex);
}

}  // namespace quillet2d::gjk
