// Distances, closest points and linear shape casts of random convex pairs (balls, cuboids, capsules,
// segments, triangles, convex polygons) against an exact double-precision reference: every shape is
// a convex core (point, segment or polygon) grown by a radius; two cores overlap by the separating
// axis test (polygons) or by crossing edges and contained points, and are otherwise as far apart as
// their nearest vertex-edge pair. Casts are checked against the first root of the reference distance
// along the motion, and by stepping the pose just before and after the reported time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"
#include "quillet2d/tests/reference_d2.hpp"
#include "platform/testing/long_runs.hpp"

// The reference works in double on purpose, and every float widens to it exactly.
#pragma GCC diagnostic ignored "-Wdouble-promotion"

namespace quillet2d {
namespace {

using reference::D2;
using reference::d2;

// A convex core in counter-clockwise order, grown by a radius.
struct RefShape {
  std::vector<D2> core;
  double radius = 0.0;
};

std::vector<D2> placed(const RefShape& s, const Isometry& pose, D2 shift = {}) {
  std::vector<D2> out;
  for (const D2& p : s.core) out.push_back(reference::place(pose, p) + shift);
  return out;
}

double point_segment(D2 p, D2 a, D2 b) {
  const D2 ab = b - a;
  const double l2 = ab.dot(ab);
  const double t = l2 > 0.0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
  return (p - (a + ab * t)).norm();
}

// Distance from a point to a core (0 inside a polygon).
double point_core(D2 p, const std::vector<D2>& core) {
  if (core.size() == 1) return (p - core[0]).norm();
  if (core.size() == 2) return point_segment(p, core[0], core[1]);
  bool inside = true;
  for (std::size_t i = 0; i < core.size(); ++i) {
    if ((core[(i + 1) % core.size()] - core[i]).cross(p - core[i]) < 0.0) inside = false;
  }
  if (inside) return 0.0;
  double best = INFINITY;
  for (std::size_t i = 0; i < core.size(); ++i) best = std::min(best, point_segment(p, core[i], core[(i + 1) % core.size()]));
  return best;
}

// Separating axis test over the edge normals of both polygons.
bool polygons_overlap(const std::vector<D2>& a, const std::vector<D2>& b) {
  for (const auto* poly : {&a, &b}) {
    for (std::size_t i = 0; i < poly->size(); ++i) {
      const D2 e = (*poly)[(i + 1) % poly->size()] - (*poly)[i];
      const D2 n{e.y, -e.x};
      double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
      for (const D2& p : a) amin = std::min(amin, n.dot(p)), amax = std::max(amax, n.dot(p));
      for (const D2& p : b) bmin = std::min(bmin, n.dot(p)), bmax = std::max(bmax, n.dot(p));
      if (amax < bmin || bmax < amin) return false;
    }
  }
  return true;
}

bool segments_cross(D2 a, D2 b, D2 c, D2 d) {
  const double d1 = (b - a).cross(c - a);
  const double d2v = (b - a).cross(d - a);
  const double d3 = (d - c).cross(a - c);
  const double d4 = (d - c).cross(b - c);
  return ((d1 > 0.0) != (d2v > 0.0)) && ((d3 > 0.0) != (d4 > 0.0)) && d1 != 0.0 && d2v != 0.0;
}

std::vector<std::pair<D2, D2>> edges(const std::vector<D2>& core) {
  std::vector<std::pair<D2, D2>> out;
  if (core.size() == 1) out.emplace_back(core[0], core[0]);
  if (core.size() == 2) out.emplace_back(core[0], core[1]);
  if (core.size() >= 3) {
    for (std::size_t i = 0; i < core.size(); ++i) out.emplace_back(core[i], core[(i + 1) % core.size()]);
  }
  return out;
}

double core_distance(const std::vector<D2>& a, const std::vector<D2>& b) {
  if (a.size() >= 3 && b.size() >= 3 && polygons_overlap(a, b)) return 0.0;
  for (const auto& [p, q] : edges(a)) {
    for (const auto& [r, s] : edges(b)) {
      if (segments_cross(p, q, r, s)) return 0.0;
    }
  }
  double best = INFINITY;
  for (const D2& p : a) best = std::min(best, point_core(p, b));
  for (const D2& p : b) best = std::min(best, point_core(p, a));
  return best;
}

double ref_distance(const RefShape& s1, const RefShape& s2, const Isometry& pos12, D2 shift = {}) {
  const double d = core_distance(s1.core, placed(s2, pos12, shift)) - s1.radius - s2.radius;
  return std::max(d, 0.0);
}

struct Pair {
  std::unique_ptr<Shape> shape;
  RefShape ref;
};

class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  // Uniform in [lo, hi), from raw bits so every standard library gives the same numbers.
  float uniform(float lo, float hi) {
    const float u = static_cast<float>(gen_() >> 8) * 0x1p-24f;
    return lo + (hi - lo) * u;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(gen_() % n); }

 private:
  std::mt19937 gen_;
};

Pair random_shape(Rng& rng) {
  switch (rng.below(6)) {
    case 0: {
      const float r = rng.uniform(0.1f, 1.0f);
      return {std::make_unique<Ball>(r), {{{0.0, 0.0}}, r}};
    }
    case 1: {
      const float hx = rng.uniform(0.1f, 1.0f);
      const float hy = rng.uniform(0.1f, 1.0f);
      return {std::make_unique<Cuboid>(Cuboid::new_cuboid({hx, hy}).value()),
              {{{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}, 0.0}};
    }
    case 2: {
      const Point2 a{rng.uniform(-1.0f, 1.0f), rng.uniform(-1.0f, 1.0f)};
      const Point2 b{rng.uniform(-1.0f, 1.0f), rng.uniform(-1.0f, 1.0f)};
      const float r = rng.uniform(0.05f, 0.5f);
      return {std::make_unique<Capsule>(a, b, r), {{d2(a), d2(b)}, r}};
    }
    case 3: {
      const Point2 a{rng.uniform(-1.0f, 1.0f), rng.uniform(-1.0f, 1.0f)};
      const Point2 b{rng.uniform(-1.0f, 1.0f), rng.uniform(-1.0f, 1.0f)};
      return {std::make_unique<Segment>(a, b), {{d2(a), d2(b)}, 0.0}};
    }
    case 4:
    default: {
      // Convex polygons (triangles among them): points on a circle at sorted angles.
      const bool triangle = rng.below(6) == 4;
      const uint32_t n = triangle ? 3 : 3 + rng.below(4);
      std::vector<float> angles(n);
      for (float& a : angles) a = rng.uniform(0.0f, 6.2831853f);
      std::sort(angles.begin(), angles.end());
      const float radius = rng.uniform(0.2f, 1.0f);
      std::vector<Point2> points;
      for (float a : angles) points.push_back({radius * std::cos(a), radius * std::sin(a)});
      RefShape ref;
      for (const Point2& p : points) ref.core.push_back(d2(p));
      if (triangle || n == 3) {
        // Well-shaped triangles only (a sliver would make every tolerance meaningless).
        const double area = (ref.core[1] - ref.core[0]).cross(ref.core[2] - ref.core[0]);
        if (area < 0.05) return random_shape(rng);
        return {std::make_unique<Triangle>(points[0], points[1], points[2]), ref};
      }
      auto polygon = ConvexPolygon::from_convex_polyline(points);
      if (!polygon) return random_shape(rng);
      ref.core.clear();
      for (const Point2& p : polygon->points()) ref.core.push_back(d2(p));
      return {std::make_unique<ConvexPolygon>(std::move(*polygon)), ref};
    }
  }
}

Isometry random_pose(Rng& rng, float spread) {
  return {Rotation::from_angle(rng.uniform(-3.14159f, 3.14159f)), {rng.uniform(-spread, spread), rng.uniform(-spread, spread)}};
}

const DefaultQueryDispatcher kDispatcher;
constexpr int kPairs = kr_testing::case_count(3000);
// The cast reference searches the whole path, so fewer casts keep the test fast.
constexpr int kCasts = kr_testing::case_count(1500);
// GJK stops once its two bounds agree to sqrt(1.1920929e-6) (about 1.09e-3) of the distance; single
// precision adds a few ulps of the coordinates (about 1e-6 here).
double tolerance(double distance) { return 1.1e-3 * distance + 2e-5; }

TEST(PairQueriesReference, DistancesAndClosestPoints) {
  Rng rng(20240611);
  int off_reference = 0;
  for (int i = 0; i < kPairs; ++i) {
    Pair a = random_shape(rng);
    Pair b = random_shape(rng);
    const Isometry pos12 = random_pose(rng, 3.0f);
    const double ref = ref_distance(a.ref, b.ref, pos12);
    const auto d = kDispatcher.distance(pos12, *a.shape, *b.shape);
    ASSERT_TRUE(d.is_ok());
    const bool distance_ok = std::fabs(double{*d} - ref) <= tolerance(ref);

    bool points_ok = true;
    const auto cp = kDispatcher.closest_points(pos12, *a.shape, *b.shape, 10.0f);
    ASSERT_TRUE(cp.is_ok());
    if (ref > tolerance(ref)) {
      points_ok = cp->kind == ClosestPoints::Kind::WithinMargin;
      if (points_ok) {
        const D2 p1 = d2(cp->point1);
        const D2 p2 = d2(pos12.transform_point(cp->point2));
        const double on1 = std::fabs(point_core(p1, a.ref.core) - a.ref.radius);
        const double on2 = std::fabs(point_core(p2, placed(b.ref, pos12)) - b.ref.radius);
        points_ok = std::fabs((p1 - p2).norm() - ref) <= tolerance(ref) && on1 <= tolerance(ref) &&
                    on2 <= tolerance(ref);
      }
    } else if (ref == 0.0) {
      // Overlapping (by more than rounding): intersecting, or points no farther apart than rounding.
      points_ok = cp->kind == ClosestPoints::Kind::Intersecting ||
                  (cp->kind == ClosestPoints::Kind::WithinMargin &&
                   double{(cp->point1 - pos12.transform_point(cp->point2)).norm()} <= tolerance(0.0));
    }
    if (!distance_ok || !points_ok) ++off_reference;
  }
  RecordProperty("off_reference", off_reference);
  std::printf("distance and closest points: %d of %d pairs off the reference\n", off_reference, kPairs);
  EXPECT_EQ(off_reference, 0);
}

TEST(PairQueriesReference, LinearShapeCasts) {
  Rng rng(7770001);
  int off_reference = 0;
  int hits = 0;
  int casts = 0;
  const double tmax = 4.0;
  for (int i = 0; i < kCasts; ++i) {
    Pair a = random_shape(rng);
    Pair b = random_shape(rng);
    const Isometry pos12 = random_pose(rng, 4.0f);
    if (ref_distance(a.ref, b.ref, pos12) < 0.05) continue;
    // Aimed roughly at shape 1 so that most casts hit.
    const Vector2 aim = -pos12.translation;
    const Vector2 vel{aim.x + rng.uniform(-1.5f, 1.5f), aim.y + rng.uniform(-1.5f, 1.5f)};
    ++casts;
    const D2 v = d2(vel);
    const auto at = [&](double t) { return ref_distance(a.ref, b.ref, pos12, v * t); };
    // The distance along a translation is convex in time: find its minimum, then its first zero.
    double lo = 0.0;
    double hi = tmax;
    for (int k = 0; k < 100; ++k) {
      const double m1 = lo + (hi - lo) / 3.0;
      const double m2 = hi - (hi - lo) / 3.0;
      if (at(m1) <= at(m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    std::optional<double> ref_toi;
    // On the overlap the reference is 0 up to the rounding of its doubles.
    constexpr double touching = 1e-12;
    if (at(lo) <= touching) {
      double l = 0.0;
      double h = lo;
      for (int k = 0; k < 80; ++k) {
        const double m = 0.5 * (l + h);
        if (at(m) <= touching) {
          h = m;
        } else {
          l = m;
        }
      }
      ref_toi = h;
    }

    ShapeCastOptions options;
    options.max_time_of_impact = static_cast<float>(tmax);
    const auto hit = kDispatcher.cast_shapes(pos12, vel, *a.shape, *b.shape, options);
    ASSERT_TRUE(hit.is_ok());
    const double speed = v.norm();
    const double d0 = at(0.0);
    // A time error worth the distance tolerance at the start, in time units.
    const double time_tol = tolerance(d0) / speed;
    bool ok;
    if (ref_toi && *hit) {
      ++hits;
      const double toi = double{(*hit)->time_of_impact};
      ok = std::fabs(toi - *ref_toi) <= time_tol && (*hit)->status == ShapeCastStatus::Converged;
      // Stepping the pose: apart a little before the reported time, overlapping a little after it
      // (unless the path only grazes shape 1 and leaves it again at once).
      const double step = 4.0 * time_tol;
      ok = ok && at(std::max(toi - step, 0.0)) > touching;
      if (at(std::min(*ref_toi + 2.0 * step, tmax)) <= touching) ok = ok && at(toi + step) <= touching;
    } else if (ref_toi) {
      // Missed: only a graze that is over within the tolerance may be missed.
      ok = at(*ref_toi + time_tol) > touching || *ref_toi > tmax - time_tol;
    } else if (*hit) {
      // A hit the reference does not see: only a near graze within the tolerance.
      ok = at(double{(*hit)->time_of_impact}) <= tolerance(d0);
    } else {
      ok = true;
    }
    if (!ok) ++off_reference;
  }
  std::printf("linear shape casts: %d of %d casts (%d hits) off the reference\n", off_reference, casts, hits);
  EXPECT_EQ(off_reference, 0);
}

}  // namespace
}  // namespace quillet2d
