// Contact manifolds, pair contacts and ray casts of capsules, convex polygons, cuboids and triangles
// against an exact double-precision reference over random cases. Every shape is a convex core (a
// segment or a polygon) grown by a radius. Cores that overlap are apart by their least overlap over
// the edge normals of both (the Minkowski difference of two polygons has no other edge); cores that do
// not are as far apart as their nearest vertex-edge pair. Rays meet the grown core where the line's
// stretch inside the end discs, the side box or the half-planes begins.
//
// Tolerances (shapes of a few metres): distances and times 1e-4 m, normals 1e-3 rad where the
// reference direction is unique (its runner-up at least 1e-3 m worse, or cores at least 1e-3 m apart,
// nearer than that the rounding of the corners turns the direction); two points of one manifold
// closer than 1e-4 m count as one place repeated. Grazing rays (clearance under 1e-4 m) and hits within
// 1e-4 m of a polygon corner are not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quillet2d/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/triangle.hpp"
#include "quillet2d/tests/reference_d2.hpp"
#include "platform/testing/long_runs.hpp"

namespace quillet2d {
namespace {

constexpr int kCases = kr_testing::case_count(20000);
constexpr double kDistTol = 1e-4;
constexpr double kAngleTol = 1e-3;
constexpr double kSamePlace = 1e-4;
constexpr float kPrediction = 0.02f;
constexpr double kPredictionD = static_cast<double>(kPrediction);

using reference::d2;
using reference::D2;
using reference::place;

// A convex core, counter-clockwise when it is a polygon, grown by a radius.
struct Rounded {
  std::vector<D2> core;
  double radius = 0.0;
};

struct Sample {
  std::unique_ptr<Shape> shape;
  Rounded ref;
};

double point_segment(D2 p, D2 a, D2 b, D2* foot = nullptr) {
  const D2 ab = b - a;
  const double l2 = ab.dot(ab);
  const double t = l2 > 0.0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
  const D2 q = a + ab * t;
  if (foot != nullptr) *foot = q;
  return (p - q).norm();
}

std::vector<std::pair<D2, D2>> edges(const std::vector<D2>& core) {
  std::vector<std::pair<D2, D2>> out;
  if (core.size() == 2) out.emplace_back(core[0], core[1]);
  if (core.size() >= 3) {
    for (std::size_t i = 0; i < core.size(); ++i) out.emplace_back(core[i], core[(i + 1) % core.size()]);
  }
  return out;
}

bool inside_polygon(D2 p, const std::vector<D2>& core) {
  if (core.size() < 3) return false;
  for (const auto& [a, b] : edges(core)) {
    if ((b - a).cross(p - a) < 0.0) return false;
  }
  return true;
}

bool segments_meet(D2 a, D2 b, D2 c, D2 d) {
  const double d1 = (b - a).cross(c - a), d2v = (b - a).cross(d - a);
  const double d3 = (d - c).cross(a - c), d4 = (d - c).cross(b - c);
  return ((d1 > 0.0) != (d2v > 0.0) || d1 == 0.0 || d2v == 0.0) && ((d3 > 0.0) != (d4 > 0.0) || d3 == 0.0 || d4 == 0.0) &&
         (d1 != 0.0 || d2v != 0.0);
}

// Signed distance of two rounded cores (both in one frame) with its direction from the first toward
// the second, and how much worse the runner-up direction is (0 when the direction is ambiguous).
struct Separation {
  double dist;
  D2 normal;
  double margin;
};

Separation separation(const Rounded& s1, const std::vector<D2>& core2, double r2) {
  const std::vector<D2>& core1 = s1.core;
  bool overlap = false;
  for (const auto& [a, b] : edges(core1)) {
    for (const auto& [c, d] : edges(core2)) overlap = overlap || segments_meet(a, b, c, d);
  }
  overlap = overlap || inside_polygon(core2[0], core1) || inside_polygon(core1[0], core2);
  const double grow = s1.radius + r2;
  if (!overlap) {
    double best = std::numeric_limits<double>::infinity();
    D2 dir;
    auto consider = [&](D2 p, D2 a, D2 b, double sign) {
      D2 foot;
      const double d = point_segment(p, a, b, &foot);
      if (d < best) {
        best = d;
        dir = (p - foot) * (sign / d);
      }
    };
    for (const auto& [c, d] : edges(core2)) {
      for (const D2& p : core1) consider(p, c, d, -1.0);
    }
    for (const auto& [a, b] : edges(core1)) {
      for (const D2& p : core2) consider(p, a, b, 1.0);
    }
    // The direction between cores this close is only as good as the rounding of their corners.
    return {best - grow, dir, best};
  }
  // Least overlap over the edge normals of both cores, either way round.
  double best = std::numeric_limits<double>::infinity(), second = best;
  D2 dir;
  auto axis = [&](D2 e) {
    const double len = e.norm();
    for (double sign : {1.0, -1.0}) {
      const D2 n{e.y / len * sign, -e.x / len * sign};
      double hi1 = -std::numeric_limits<double>::infinity(), lo2 = std::numeric_limits<double>::infinity();
      for (const D2& p : core1) hi1 = std::max(hi1, p.dot(n));
      for (const D2& p : core2) lo2 = std::min(lo2, p.dot(n));
      const double depth = hi1 - lo2;
      if (depth < best - 1e-12 && (n - dir).norm() > 1e-9) {
        second = best;
        best = depth;
        dir = n;
      } else if (depth < second && (n - dir).norm() > 1e-9) {
        second = depth;
      }
    }
  };
  for (const auto& [a, b] : edges(core1)) axis(b - a);
  for (const auto& [c, d] : edges(core2)) axis(d - c);
  return {-best - grow, dir, second - best};
}

Separation separation_at(const Rounded& s1, const Rounded& s2, const Isometry& pos12) {
  std::vector<D2> core2;
  for (const D2& p : s2.core) core2.push_back(place(pos12, p));
  return separation(s1, core2, s2.radius);
}

double angle_between(D2 a, D2 b) { return std::fabs(std::atan2(a.cross(b), a.dot(b))); }

// --- random shapes -------------------------------------------------------------------------------

struct Random {
  std::mt19937 rng;
  explicit Random(uint32_t seed) : rng(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Point2 point(float extent) { return {uniform(-extent, extent), uniform(-extent, extent)}; }
  Isometry pose(float reach) { return {Rotation::from_angle(uniform(-3.14159f, 3.14159f)), point(reach)}; }

  Sample capsule() {
    const Point2 a = point(2.5f), b = point(2.5f);
    const float r = std::exp(uniform(std::log(0.01f), std::log(2.0f)));
    auto built = Capsule::new_capsule(a, b, r);
    return {std::make_unique<Capsule>(built.value()), {{d2(a), d2(b)}, static_cast<double>(r)}};
  }
  Sample polygon() {
    for (;;) {
      const int n = 3 + static_cast<int>(rng() % 6);
      const float radius = uniform(0.2f, 2.0f);
      std::vector<float> angles(n);
      for (float& a : angles) a = uniform(0.0f, 6.2831853f);
      std::sort(angles.begin(), angles.end());
      std::vector<Point2> points;
      for (float a : angles) points.push_back({radius * std::cos(a), radius * std::sin(a)});
      auto built = ConvexPolygon::try_from_convex_polyline(points);
      if (!built) continue;
      Rounded ref;
      for (const Point2& p : built->points()) ref.core.push_back(d2(p));
      if (ref.core.size() < 3) continue;
      return {std::make_unique<ConvexPolygon>(std::move(built).value()), ref};
    }
  }
  Sample cuboid() {
    const float hx = uniform(0.05f, 2.0f), hy = uniform(0.05f, 2.0f);
    return {std::make_unique<Cuboid>(Cuboid::new_cuboid({hx, hy}).value()),
            {{d2({-hx, -hy}), d2({hx, -hy}), d2({hx, hy}), d2({-hx, hy})}, 0.0}};
  }
  Sample triangle() {
    for (;;) {
      Point2 p[3] = {point(1.0f), point(1.0f), point(1.0f)};
      if ((p[1] - p[0]).perp(p[2] - p[0]) < 0.0f) std::swap(p[1], p[2]);
      auto built = Triangle::new_triangle(p[0], p[1], p[2]);
      if (!built) continue;
      return {std::make_unique<Triangle>(built.value()), {{d2(p[0]), d2(p[1]), d2(p[2])}, 0.0}};
    }
  }
};

// --- manifolds -----------------------------------------------------------------------------------

struct ManifoldCounts {
  int cases = 0;
  int judged = 0;
  int wrong_depth = 0;   // deepest point off the reference distance
  int wrong_normal = 0;  // normal off the unique reference direction
  int missing = 0;       // no point though the shapes are within the prediction
  int repeated = 0;      // two points at one place
};

void judge_manifold(const Shape& s1, const Rounded& r1, const Shape& s2, const Rounded& r2, const Isometry& pos12,
                    ManifoldCounts& counts, std::string* first_failure) {
  const DefaultQueryDispatcher dispatcher;
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;
  ASSERT_TRUE(dispatcher.contact_manifolds(pos12, s1, s2, kPrediction, manifolds, workspace).is_ok());
  ++counts.cases;
  const Separation ref = separation_at(r1, r2, pos12);
  if (ref.dist > kPredictionD - kDistTol) return;
  ++counts.judged;
  auto fail = [&](int& counter, const std::string& what) {
    ++counter;
    if (first_failure->empty()) {
      *first_failure = what + " at pose (" + std::to_string(pos12.rotation.re) + ", " + std::to_string(pos12.rotation.im) +
                       ", " + std::to_string(pos12.translation.x) + ", " + std::to_string(pos12.translation.y) +
                       "), reference " + std::to_string(ref.dist);
    }
  };
  if (manifolds.empty() || manifolds[0].points.empty()) {
    fail(counts.missing, "no point");
    return;
  }
  const ContactManifold& m = manifolds[0];
  double deepest = std::numeric_limits<double>::infinity();
  for (const TrackedContact& c : m.points) deepest = std::min(deepest, static_cast<double>(c.dist));
  // Where two ways out tie within 1e-5 m (two nearly parallel edges of a thin triangle), the clipped
  // feature may be the other one, which can cut the deepest corner away: that is how clipping works.
  if (ref.margin > 1e-5 && std::fabs(deepest - ref.dist) > kDistTol) {
    fail(counts.wrong_depth, "depth " + std::to_string(deepest));
  }
  if (ref.margin > 1e-3 && angle_between(d2(m.local_n1), ref.normal) > kAngleTol) {
    fail(counts.wrong_normal, "normal (" + std::to_string(m.local_n1.x) + ", " + std::to_string(m.local_n1.y) + ")");
  }
  if (m.points.size() == 2 && (d2(m.points[0].local_p1 - m.points[1].local_p1)).norm() < kSamePlace &&
      (d2(m.points[0].local_p2 - m.points[1].local_p2)).norm() < kSamePlace) {
    fail(counts.repeated, "repeated point");
  }
}

template <typename Make1, typename Make2>
ManifoldCounts run_manifolds(uint32_t seed, Make1 make1, Make2 make2, std::string* first_failure) {
  Random random(seed);
  ManifoldCounts counts;
  for (int i = 0; i < kCases; ++i) {
    Sample a = make1(random);
    Sample b = make2(random);
    const Isometry pos12 = random.pose(3.0f);
    judge_manifold(*a.shape, a.ref, *b.shape, b.ref, pos12, counts, first_failure);
  }
  return counts;
}

void expect_clean(const ManifoldCounts& c, const std::string& pair, const std::string& first_failure) {
  SCOPED_TRACE(pair + ": " + std::to_string(c.judged) + " of " + std::to_string(c.cases) + " within reach; " +
               first_failure);
  // Most cases must be within reach, or the comparison says little.
  EXPECT_GT(c.judged, c.cases / 5);
  EXPECT_EQ(c.wrong_depth, 0);
  EXPECT_EQ(c.wrong_normal, 0);
  EXPECT_EQ(c.missing, 0);
  EXPECT_EQ(c.repeated, 0);
}

TEST(RoundedShapesReference, Manifolds) {
  const auto capsule = [](Random& r) { return r.capsule(); };
  const auto polygon = [](Random& r) { return r.polygon(); };
  const auto cuboid = [](Random& r) { return r.cuboid(); };
  const auto triangle = [](Random& r) { return r.triangle(); };
  std::string failure;
  expect_clean(run_manifolds(1, capsule, capsule, &failure), "capsule-capsule", failure);
  failure.clear();
  expect_clean(run_manifolds(2, polygon, capsule, &failure), "polygon-capsule", failure);
  failure.clear();
  expect_clean(run_manifolds(3, capsule, cuboid, &failure), "capsule-cuboid", failure);
  failure.clear();
  expect_clean(run_manifolds(4, cuboid, triangle, &failure), "cuboid-triangle", failure);
  failure.clear();
  expect_clean(run_manifolds(5, triangle, cuboid, &failure), "triangle-cuboid", failure);
}

// --- the pair contact query ----------------------------------------------------------------------

// Signed distance from p to the boundary of a rounded core: 0 on it, negative inside.
double boundary_distance(const Rounded& s, D2 p) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const auto& [a, b] : edges(s.core)) nearest = std::min(nearest, point_segment(p, a, b));
  return (inside_polygon(p, s.core) ? -nearest : nearest) - s.radius;
}

TEST(RoundedShapesReference, PairContacts) {
  // Besides the distance and the normal, each contact point lies on its own shape's boundary, and the
  // points are as far apart along the normal as the distance says.
  const DefaultQueryDispatcher dispatcher;
  struct Pair {
    const char* name;
    uint32_t seed;
    Sample (Random::*make1)();
    Sample (Random::*make2)();
  };
  const Pair pairs[] = {{"capsule-capsule", 11, &Random::capsule, &Random::capsule},
                        {"polygon-capsule", 12, &Random::polygon, &Random::capsule},
                        {"cuboid-capsule", 13, &Random::cuboid, &Random::capsule},
                        {"capsule-cuboid", 14, &Random::capsule, &Random::cuboid}};
  for (const Pair& pair : pairs) {
    Random random(pair.seed);
    int judged = 0, wrong = 0, off_shape = 0;
    std::string first, first_off;
    for (int i = 0; i < kCases; ++i) {
      Sample a = (random.*pair.make1)();
      Sample b = (random.*pair.make2)();
      const Isometry pos12 = random.pose(3.0f);
      const auto contact = dispatcher.contact(pos12, *a.shape, *b.shape, kPrediction);
      ASSERT_TRUE(contact.is_ok());
      const Separation ref = separation_at(a.ref, b.ref, pos12);
      if (std::fabs(ref.dist - kPredictionD) < kDistTol) continue;
      ++judged;
      const bool expected = ref.dist <= kPredictionD;
      bool ok = contact->has_value() == expected;
      if (ok && expected) {
        ok = std::fabs(static_cast<double>((*contact)->dist) - ref.dist) <= kDistTol &&
             (ref.margin <= 1e-3 || angle_between(d2((*contact)->normal1), ref.normal) <= kAngleTol);
      }
      if (!ok) {
        ++wrong;
        if (first.empty()) {
          first = "case " + std::to_string(i) + ": reference " + std::to_string(ref.dist) +
                  (contact->has_value() ? ", got " + std::to_string((*contact)->dist) : ", got none");
        }
      }
      if (contact->has_value()) {
        const Contact& c = **contact;
        const double off1 = std::fabs(boundary_distance(a.ref, d2(c.point1)));
        const double off2 = std::fabs(boundary_distance(b.ref, d2(c.point2)));
        const double gap = (d2(pos12.transform_point(c.point2)) - d2(c.point1)).dot(d2(c.normal1));
        if (off1 > kDistTol || off2 > kDistTol || std::fabs(gap - static_cast<double>(c.dist)) > kDistTol) {
          ++off_shape;
          if (first_off.empty()) {
            first_off = "case " + std::to_string(i) + ": points " + std::to_string(off1) + " and " +
                        std::to_string(off2) + " m off their shapes, depth " + std::to_string(c.dist);
          }
        }
      }
    }
    SCOPED_TRACE(std::string(pair.name) + ": " + first + " " + first_off);
    EXPECT_GT(judged, kCases / 2);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(off_shape, 0);
  }
}

// --- ray casts -----------------------------------------------------------------------------------

// The stretch of the ray's line inside a rounded core, in length along the unit direction, with the
// outward normal where it enters; none when the line misses. `clearance` is how far the line passes
// outside (negative when it goes through).
struct RefRay {
  bool hit = false;
  double enter = 0.0;
  D2 normal;
  double clearance = 0.0;
  double corner = std::numeric_limits<double>::infinity();  // distance from the entry to a polygon corner
};

RefRay reference_ray(const Rounded& s, D2 o, D2 u) {
  RefRay out;
  const D2 v{-u.y, u.x};
  double best = std::numeric_limits<double>::infinity();
  double clearance = std::numeric_limits<double>::infinity();
  auto consider = [&](double t, D2 n) {
    if (t < best) {
      best = t;
      out.normal = n;
    }
  };
  if (s.core.size() == 2) {
    const D2 a = s.core[0], b = s.core[1];
    for (const D2& c : {a, b}) {
      const double q = (o - c).dot(v);
      clearance = std::min(clearance, std::fabs(q) - s.radius);
      if (std::fabs(q) <= s.radius) {
        const double half = std::sqrt(s.radius * s.radius - q * q);
        const double t = -(o - c).dot(u) - half;
        const D2 p = o + u * t;
        consider(t, (p - c) * (1.0 / s.radius));
      }
    }
    const D2 e = b - a;
    const D2 n = D2{e.y, -e.x} * (1.0 / e.norm());
    for (const double side : {1.0, -1.0}) {
      const D2 face = n * side;
      const double den = u.dot(face);
      if (den >= 0.0) continue;
      const double t = (s.radius - (o - a).dot(face)) / den;
      const double along = (o + u * t - a).dot(e) / e.dot(e);
      if (along >= 0.0 && along <= 1.0) consider(t, face);
    }
    // The line's nearest approach to the core, for the clearance.
    const double q = (o - a).dot(v), w = (b - a).dot(v);
    if ((q > 0.0) != (q + w > 0.0)) clearance = -1.0;
    else clearance = std::min(clearance, std::min(std::fabs(q), std::fabs(q + w)) - s.radius);
  } else {
    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    D2 n_lo;
    for (const auto& [a, b] : edges(s.core)) {
      const D2 e = b - a;
      const D2 n = D2{e.y, -e.x} * (1.0 / e.norm());
      const double x0 = (o - a).dot(n), dx = u.dot(n);
      if (dx == 0.0) {
        if (x0 > 0.0) lo = std::numeric_limits<double>::infinity();
        continue;
      }
      const double t = -x0 / dx;
      if (dx < 0.0 && t > lo) lo = t, n_lo = n;
      if (dx > 0.0 && t < hi) hi = t;
    }
    if (lo <= hi) {
      consider(lo, n_lo);
      const D2 p = o + u * lo;
      for (const D2& c : s.core) out.corner = std::min(out.corner, (p - c).norm());
      // Through the polygon: the clearance is how far the line is from leaving it sideways.
      clearance = -std::min(hi - lo, 1.0);
    } else {
      // The line misses: its distance to the polygon is that of the nearest corner.
      for (const D2& c : s.core) clearance = std::min(clearance, std::fabs((c - o).dot(v)));
    }
  }
  out.hit = best < std::numeric_limits<double>::infinity();
  out.enter = best;
  out.clearance = clearance;
  return out;
}

TEST(RoundedShapesReference, RayCasts) {
  for (const bool polygons : {false, true}) {
    Random random(polygons ? 22 : 21);
    int judged = 0, wrong_hit = 0, wrong_time = 0, wrong_normal = 0;
    std::string first;
    for (int i = 0; i < kCases; ++i) {
      Sample s = polygons ? random.polygon() : random.capsule();
      const Point2 origin = random.point(12.0f);
      // Aimed near a point of the shape's box, so that many rays pass close by.
      const Point2 target = random.point(2.5f);
      const Vector2 dir = (target - origin) * random.uniform(0.2f, 3.0f);
      const Ray ray{origin, dir};
      const D2 o = d2(origin);
      const D2 u = d2(dir) * (1.0 / d2(dir).norm());
      if (s.ref.core.size() >= 3 ? inside_polygon(o, s.ref.core)
                                 : point_segment(o, s.ref.core[0], s.ref.core[1]) <= s.ref.radius) {
        continue;  // from inside: the unit tests of each shape cover it
      }
      const RefRay ref = reference_ray(s.ref, o, u);
      if (std::fabs(ref.clearance) < 1e-4 || ref.corner < 1e-4) continue;
      const bool expected = ref.hit && ref.enter >= 0.0;
      const auto hit = s.shape->ray_intersection(ray, MAXF, true);
      ++judged;
      auto note = [&](const std::string& what) {
        if (first.empty()) first = "case " + std::to_string(i) + ": " + what;
      };
      if (hit.has_value() != expected) {
        ++wrong_hit;
        note(expected ? "missed" : "hit a shape it clears by " + std::to_string(ref.clearance));
        continue;
      }
      if (!hit) continue;
      const double length = d2(dir).norm();
      const double toi = static_cast<double>(hit->time_of_impact);
      if (std::fabs(toi * length - ref.enter) > kDistTol * std::max(1.0, ref.enter)) {
        ++wrong_time;
        note("time " + std::to_string(toi * length) + " for " + std::to_string(ref.enter));
      }
      if (angle_between(d2(hit->normal), ref.normal) > kAngleTol) {
        ++wrong_normal;
        note("normal off by " + std::to_string(angle_between(d2(hit->normal), ref.normal)) + " rad");
      }
    }
    SCOPED_TRACE(std::string(polygons ? "polygon" : "capsule") + " rays: " + first);
    EXPECT_GT(judged, kCases / 2);
    EXPECT_EQ(wrong_hit, 0);
    EXPECT_EQ(wrong_time, 0);
    EXPECT_EQ(wrong_normal, 0);
  }
}

}  // namespace
}  // namespace quillet2d

namespace quillet2d {
namespace {

// Cases the comparison once found, worked out alone.
TEST(RoundedShapesReference, WorkedCases) {
  const DefaultQueryDispatcher dispatcher;

  // Nearly parallel crossing cores: the way out is across the long core, 0.376 deep.
  {
    const Capsule a({1.58112955f, 0.210055709f}, {-1.81987178f, -0.260941893f}, 0.202152118f);
    const Capsule b({2.9569838f, 1.64543724f}, {-2.74124599f, -1.70850849f}, 0.0971971154f);
    const Isometry pos12{Rotation{-0.888532281f, 0.458814055f}, {0.00469235051f, -0.16465582f}};
    ContactManifold m;
    contact_manifold_capsule_capsule(pos12, a, b, 0.02f, m);
    ASSERT_FALSE(m.points.empty());
    float deepest = MAXF;
    for (const TrackedContact& c : m.points) deepest = min_num(deepest, c.dist);
    EXPECT_NEAR(deepest, -0.376f, 1e-3f);
    EXPECT_NEAR(m.local_n1.x, 0.0553f, 1e-3f);
    EXPECT_NEAR(m.local_n1.y, -0.9985f, 1e-3f);
  }

  // Penetrating capsules through the pair query.
  {
    const Capsule a({0.723954618f, -0.342070103f}, {-0.5251019f, 0.413717955f}, 1.03872359f);
    const Capsule b({-2.44629622f, -1.45695829f}, {1.30286431f, 2.60132265f}, 3.10204029f);
    const Isometry pos12{Rotation{-0.989668727f, -0.143372998f}, {-6.55463123f, -0.587842047f}};
    const auto contact = dispatcher.contact(pos12, a, b, 0.0f);
    ASSERT_TRUE(contact.is_ok() && contact->has_value());
    EXPECT_NEAR((*contact)->dist, -0.2423f, 1e-4f);
  }

  // A box corner near a triangle corner, 0.0114 apart: a speculative point within the prediction.
  {
    const Cuboid box = Cuboid::new_cuboid({0.0752206296f, 0.0500000007f}).value();
    const Triangle tri = Triangle::new_triangle({0.184872776f, 0.418159366f}, {-0.496155292f, -0.262532711f},
                                                {0.145464301f, -0.506035745f})
                             .value();
    const Isometry pos12{Rotation{0.365130097f, 0.930956483f}, {0.40574348f, -0.382172197f}};
    for (const bool flipped : {false, true}) {
      ContactManifold m;
      if (flipped) {
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(pos12.inverse(), tri, box, nullptr, nullptr, 0.02f, m).is_ok());
      } else {
        ASSERT_TRUE(dispatcher.contact_manifold_convex_convex(pos12, box, tri, nullptr, nullptr, 0.02f, m).is_ok());
      }
      ASSERT_EQ(m.points.size(), 1u) << flipped;
      EXPECT_NEAR(m.points[0].dist, 0.0114f, 1e-4f) << flipped;
    }
  }

  // A ray that clears a capsule by 9.6e-4 misses it; the same ray at a capsule 1e-3 wider hits.
  {
    const Ray ray{{10.3594952f, -0.147043884f}, {-7.67626667f, 3.7973032f}};
    const D2 o = d2(ray.origin);
    const D2 u = d2(ray.dir) * (1.0 / d2(ray.dir).norm());
    const D2 v{-u.y, u.x};
    // The core's ends lie on one side of the line, the nearer 2 m below it.
    const Point2 a{0.0f, 0.0f}, b{1.0f, -0.5f};
    const double gap = std::min(std::fabs((d2(a) - o).dot(v)), std::fabs((d2(b) - o).dot(v)));
    const auto radius = static_cast<float>(gap - 9.6e-4);
    EXPECT_FALSE(Capsule(a, b, radius).ray_intersection(ray, MAXF, true).has_value());
    EXPECT_TRUE(Capsule(a, b, radius + 2e-3f).ray_intersection(ray, MAXF, true).has_value());
  }
}

}  // namespace
}  // namespace quillet2d
