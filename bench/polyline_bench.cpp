// Polyline cost: building a 400-segment platform outline with its segment tree, and casting
// 10,000 rays through it (the scene ray and the contact code do this every step).
#include <benchmark/benchmark.h>

#include <vector>

#include "quillet2d/shape/polyline.hpp"

namespace {

using quillet2d::Point2;
using quillet2d::Polyline;
using quillet2d::Ray;

// A bumpy terrain line of `segments` segments over x in [0, segments).
std::vector<Point2> terrain(int segments) {
  std::vector<Point2> v;
  v.reserve(static_cast<std::size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) {
    const float bump = static_cast<float>((i * 37) % 11) * 0.3f;
    v.push_back({static_cast<float>(i), bump + ((i / 20) % 2 == 0 ? 0.0f : 2.0f)});
  }
  return v;
}

// Rays from above and below the terrain aimed at points spread over its box.
std::vector<Ray> rays(int count, int segments) {
  std::vector<Ray> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Point2 from{static_cast<float>((i * 131) % (segments + 40)) - 20.0f, (i % 2 == 0) ? -10.0f : 15.0f};
    const Point2 to{static_cast<float>((i * 17) % segments) + 0.37f, static_cast<float>(i % 7) * 0.7f};
    out.push_back({from, to - from});
  }
  return out;
}

void BM_PolylineBuild400(benchmark::State& state) {
  const std::vector<Point2> vertices = terrain(400);
  for (auto _ : state) {
    auto built = Polyline::new_polyline(vertices);
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_PolylineBuild400);

void BM_PolylineCast10kRays(benchmark::State& state) {
  const Polyline line = std::move(Polyline::new_polyline(terrain(400))).value();
  const std::vector<Ray> all = rays(10000, 400);
  for (auto _ : state) {
    int hits = 0;
    for (const Ray& r : all) {
      if (auto hit = line.ray_intersection(r, 10.0f, true)) {
        benchmark::DoNotOptimize(*hit);
        ++hits;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_PolylineCast10kRays)->Unit(benchmark::kMillisecond);

}  // namespace
