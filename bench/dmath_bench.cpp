// Throughput of the deterministic trigonometry on typical simulation angles and on huge
// arguments (the integer reduction path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/dmath/dmath.hpp"

namespace dm = platform::dmath;

namespace {

// Precomputes 4096 pseudo-random floats from a fixed seed, so each run measures the same arguments
// and generating them stays outside the timed loops. Every iteration then evaluates one entry and
// steps the index, wrapping with a mask that works because the size is a power of two.
std::vector<float> inputs(float lo, float hi) {
  std::vector<float> xs(4096);
  std::uint32_t s = 12345u;
  for (float& x : xs) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; scaling by 2^-24 maps them to [0, 1).
    x = lo + (hi - lo) * static_cast<float>(s >> 8) * 0x1p-24f;
  }
  return xs;
}

template <float (*F)(float)>
void unary(benchmark::State& state, float lo, float hi) {
  const std::vector<float> xs = inputs(lo, hi);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(xs[i]));
    i = (i + 1) & (xs.size() - 1);
  }
}

void BM_sin_small(benchmark::State& state) { unary<dm::sin>(state, -3.2f, 3.2f); }
void BM_sin_medium(benchmark::State& state) { unary<dm::sin>(state, -400.0f, 400.0f); }
// Values are spread linearly, so about 99% of them lie above 1e28.
void BM_sin_huge(benchmark::State& state) { unary<dm::sin>(state, 1e6f, 1e30f); }
void BM_cos_small(benchmark::State& state) { unary<dm::cos>(state, -3.2f, 3.2f); }
void BM_atan(benchmark::State& state) { unary<dm::atan>(state, -8.0f, 8.0f); }

void BM_sin_cos_small(benchmark::State& state) {
  const std::vector<float> xs = inputs(-3.2f, 3.2f);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dm::sin_cos(xs[i]));
    i = (i + 1) & (xs.size() - 1);
  }
}

void BM_atan2(benchmark::State& state) {
  const std::vector<float> ys = inputs(-5.0f, 5.0f);
  const std::vector<float> xs = inputs(-7.0f, 7.0f);
  std::size_t i = 0;
  for (auto _ : state) {
    // Both tables come from the same seed, so equal indices would give a nearly constant ratio of
    // 5/7. Stepping x by 7, which is odd, breaks that and still visits every entry: i = 1000 reads
    // x at 2904.
    benchmark::DoNotOptimize(dm::atan2(ys[i], xs[(i * 7) & (xs.size() - 1)]));
    i = (i + 1) & (xs.size() - 1);
  }
}

}  // namespace

BENCHMARK(BM_sin_small);
BENCHMARK(BM_sin_medium);
BENCHMARK(BM_sin_huge);
BENCHMARK(BM_cos_small);
BENCHMARK(BM_sin_cos_small);
BENCHMARK(BM_atan);
BENCHMARK(BM_atan2);
