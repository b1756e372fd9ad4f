// The level simulation's costs that decide how the game rewinds: ticks per second of the tutorial's
// reference run, and the size of one snapshot with the time to take it and to put it back (the game
// keeps one snapshot per tick).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include "gameplay_sim/level_sim.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using gameplay_sim::Snapshot;

Script reference_script() {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/tools/kestrava_sim/examples/tutorial.txt");
  std::string text;
  std::getline(in, text);
  gameplay_sim::ScriptReadResult r = Script::from_step_string(text);
  if (!std::holds_alternative<Script>(r)) std::abort();
  return std::get<Script>(r);
}

// The tutorial run to its finish, from a fresh simulation each time.
void BM_tutorial_run(benchmark::State& state) {
  const gameplay_sim::Level level = krlevels::tutorial_level();
  const Script script = reference_script();
  int64_t ticks = 0;
  for (auto _ : state) {
    LevelSim sim = LevelSim::new_sim(level).value();
    while (sim.tick < 5000 && !sim.step(script).finish) {
    }
    ticks += sim.tick;
    benchmark::DoNotOptimize(sim.tick);
  }
  state.SetItemsProcessed(ticks);
  state.counters["ticks_per_second"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_tutorial_run)->Unit(benchmark::kMillisecond);

// The tutorial halfway through its reference run, the rocket in flight with the crystal still there.
LevelSim mid_run() {
  const Script script = reference_script();
  LevelSim sim = LevelSim::new_sim(krlevels::tutorial_level()).value();
  while (sim.tick < 250) sim.step(script);
  return sim;
}

void BM_snapshot_take(benchmark::State& state) {
  const LevelSim sim = mid_run();
  // What one snapshot keeps on the heap (collider shapes are shared with the live world and do not
  // count), read from the allocator's bytes in use.
  const std::size_t before = mallinfo2().uordblks;
  const Snapshot probe = sim.snapshot();
  const std::size_t after = mallinfo2().uordblks;
  state.counters["heap_bytes"] = static_cast<double>(after - before);
  state.counters["inline_bytes"] = static_cast<double>(sizeof(Snapshot));
  for (auto _ : state) {
    Snapshot s = sim.snapshot();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_snapshot_take)->Unit(benchmark::kMicrosecond);

void BM_snapshot_restore(benchmark::State& state) {
  LevelSim sim = mid_run();
  const Snapshot saved = sim.snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    Snapshot copy = saved;
    state.ResumeTiming();
    sim.restore(std::move(copy));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_snapshot_restore)->Unit(benchmark::kMicrosecond);

}  // namespace
