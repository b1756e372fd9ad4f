// Cost of our polygon queries beside Box2D 2.4.1 on the same shapes and poses: a fresh manifold of two
// hull-like polygons (overlapping, and apart by less than the contact distance), a box against a
// polygon, and a polygon ray cast. Every benchmark runs both sides in alternating batches and reports
// the time per call of each and their ratio (ours / Box2D) in its counters.
#include <benchmark/benchmark.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_polygon_shape.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/shared_shape.hpp"

namespace {

using quillet2d::ContactManifold;
using quillet2d::DefaultQueryDispatcher;
using quillet2d::Isometry;
using quillet2d::Point2;
using quillet2d::Ray;
using quillet2d::Rotation;
using quillet2d::SharedShape;
using quillet2d::Vector2;
using Clock = std::chrono::steady_clock;

// Box2D keeps contacts within the sum of its polygon skins; ours is given the same distance.
constexpr float kContactDistance = 2.0f * b2_polygonRadius;
constexpr int kBatch = 256;

const std::vector<Point2> kHull{{-0.3f, -0.45f}, {0.3f, -0.45f}, {0.38f, -0.1f}, {0.3f, 0.3f},
                                {0.0f, 0.7f},    {-0.3f, 0.3f}, {-0.38f, -0.1f}};
const std::vector<Point2> kPod{{-0.2f, -0.25f}, {0.22f, -0.2f}, {0.3f, 0.05f},
                               {0.1f, 0.3f},    {-0.15f, 0.28f}, {-0.28f, 0.02f}};

struct Pose {
  float x, y, angle;
  Isometry ours() const { return {Rotation::from_angle(angle), {x, y}}; }
  b2Transform box2d() const { return b2Transform(b2Vec2(x, y), b2Rot(angle)); }
};

b2PolygonShape box2d_polygon(const std::vector<Point2>& points) {
  std::vector<b2Vec2> v;
  for (const Point2& p : points) v.emplace_back(p.x, p.y);
  b2PolygonShape shape;
  shape.Set(v.data(), static_cast<int32>(v.size()));
  return shape;
}

b2PolygonShape box2d_box(float hx, float hy) {
  b2PolygonShape shape;
  shape.SetAsBox(hx, hy);
  return shape;
}

// Times alternate batches of the two sides and puts their per-call times and ratio in the counters.
template <typename Ours, typename Theirs>
void run_side_by_side(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  double ours_ns = 0.0;
  double theirs_ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ours();
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) theirs();
    const auto t2 = Clock::now();
    ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    theirs_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["ours_ns"] = ours_ns / calls;
  state.counters["box2d_ns"] = theirs_ns / calls;
  state.counters["ratio"] = theirs_ns > 0.0 ? ours_ns / theirs_ns : 0.0;
}

// A fresh manifold each call: no points and no normal from a previous update, so the full search runs.
// Shape 2's pose is given relative to shape 1's.
void manifold_side_by_side(benchmark::State& state, const SharedShape& ours1, const b2PolygonShape& theirs1,
                           const SharedShape& ours2, const b2PolygonShape& theirs2, Pose pose1, Pose relative,
                           bool expect_overlap) {
  const DefaultQueryDispatcher dispatcher;
  const Isometry pos1 = pose1.ours();
  const Isometry pos2 = pos1 * relative.ours();
  const b2Transform xf1 = pose1.box2d();
  const b2Transform xf2 = b2Mul(xf1, relative.box2d());

  ContactManifold manifold;
  const auto fresh = [&] {
    manifold.points.clear();
    manifold.local_n1 = Vector2::zeros();
    manifold.local_n2 = Vector2::zeros();
    const Isometry pos12 = pos1.inv_mul(pos2);
    dispatcher.contact_manifold_convex_convex(pos12, *ours1, *ours2, nullptr, nullptr, kContactDistance, manifold);
    benchmark::DoNotOptimize(manifold);
  };
  b2Manifold theirs;
  const auto box2d = [&] {
    b2CollidePolygons(&theirs, &theirs1, xf1, &theirs2, xf2);
    benchmark::DoNotOptimize(theirs);
  };

  // The poses must give what the benchmark's name says, on both sides.
  fresh();
  box2d();
  const bool ours_ok = !manifold.points.empty() && ((manifold.points[0].dist < 0.0f) == expect_overlap);
  if (!ours_ok || theirs.pointCount == 0) {
    state.SkipWithError("the poses do not give the intended contact");
    return;
  }
  run_side_by_side(state, fresh, box2d);
}

const Pose kHullPose{1.5f, -0.75f, 0.2f};
// The pod sunk 27 mm into the hull's upper flank, or resting 6 mm above its apex.
const Pose kPodOverlap{0.45f, 0.5f, 0.3f};
const Pose kPodApart{0.05f, 0.938f, 0.0f};

void BM_PolygonPolygonManifold(benchmark::State& state) {
  const bool overlap = state.range(0) == 1;
  manifold_side_by_side(state, *SharedShape::convex_polyline(kHull), box2d_polygon(kHull),
                        *SharedShape::convex_polyline(kPod), box2d_polygon(kPod), kHullPose,
                        overlap ? kPodOverlap : kPodApart, overlap);
}
BENCHMARK(BM_PolygonPolygonManifold)->ArgName("overlap")->Arg(1)->Arg(0);

// A platform box under the hull: the hull's foot sunk 44 mm into its top, or hovering 6 mm above it.
void BM_CuboidPolygonManifold(benchmark::State& state) {
  const bool overlap = state.range(0) == 1;
  const Pose box{-0.4f, 1.1f, -0.1f};
  const Pose hull = overlap ? Pose{0.3f, 0.62f, 0.05f} : Pose{0.3f, 0.656f, 0.0f};
  manifold_side_by_side(state, SharedShape::cuboid(1.5f, 0.2f).value(), box2d_box(1.5f, 0.2f),
                        *SharedShape::convex_polyline(kHull), box2d_polygon(kHull), box, hull, overlap);
}
BENCHMARK(BM_CuboidPolygonManifold)->ArgName("overlap")->Arg(1)->Arg(0);

// Rays fanned at the posed hull from a ring around it, most hitting it, some passing by.
void BM_PolygonRayCast(benchmark::State& state) {
  const SharedShape ours = *SharedShape::convex_polyline(kHull);
  const b2PolygonShape theirs = box2d_polygon(kHull);
  const Pose pose = kHullPose;
  const Isometry pos = pose.ours();
  const b2Transform xf = pose.box2d();

  constexpr int kRays = 64;
  std::vector<Ray> rays;
  std::vector<b2RayCastInput> inputs;
  for (int i = 0; i < kRays; ++i) {
    const Rotation around = Rotation::from_angle(0.0982f * static_cast<float>(i));
    const Point2 from = pos.translation + around * Vector2{2.0f, 0.0f};
    const Point2 aim = pos.translation + Vector2{0.013f * static_cast<float>(i % 11) - 0.07f, 0.09f * static_cast<float>(i % 13) - 0.6f};
    const Vector2 dir = aim - from;
    rays.push_back(Ray{from, dir});
    b2RayCastInput in;
    in.p1.Set(from.x, from.y);
    in.p2.Set(from.x + dir.x, from.y + dir.y);
    in.maxFraction = 2.0f;
    inputs.push_back(in);
  }

  int next = 0;
  const auto cast = [&] {
    auto hit = ours->ray_intersection_at(pos, rays[static_cast<std::size_t>(next)], 2.0f, true);
    benchmark::DoNotOptimize(hit);
    next = next + 1 == kRays ? 0 : next + 1;
  };
  int next_theirs = 0;
  const auto box2d = [&] {
    b2RayCastOutput out;
    bool hit = theirs.RayCast(&out, inputs[static_cast<std::size_t>(next_theirs)], xf, 0);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(out);
    next_theirs = next_theirs + 1 == kRays ? 0 : next_theirs + 1;
  };

  // Both sides must agree on which rays hit, or they are not doing the same work.
  int ours_hits = 0;
  int theirs_hits = 0;
  for (int i = 0; i < kRays; ++i) {
    if (ours->ray_intersection_at(pos, rays[static_cast<std::size_t>(i)], 2.0f, true)) ++ours_hits;
    b2RayCastOutput out;
    if (theirs.RayCast(&out, inputs[static_cast<std::size_t>(i)], xf, 0)) ++theirs_hits;
  }
  if (ours_hits != theirs_hits || ours_hits == 0 || ours_hits == kRays) {
    state.SkipWithError(("the rays do not hit alike: ours " + std::to_string(ours_hits) + ", Box2D " +
                         std::to_string(theirs_hits))
                            .c_str());
    return;
  }
  state.counters["hits"] = ours_hits;
  run_side_by_side(state, cast, box2d);
}
BENCHMARK(BM_PolygonRayCast);

}  // namespace
