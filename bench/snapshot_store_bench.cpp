// The run's saved states in bounded memory: copies and bytes held after 1 minute, 1 hour and 8 hours
// of a run that never ends (a rocket flying off for good; 100 ticks a second), against one copy per
// tick; and the worst restore (nearest earlier copy plus the silent re-steps, in CPU time) in the first
// 30 000 ticks and beyond them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <variant>

#include "game/play/snapshot_store.hpp"
#include "krlevels/built_in_levels.hpp"

namespace {

using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using kestrava::resources::Snapshots;

// Runs up to `ticks` ticks under `script`, saving every tick as the play loop does.
void record(LevelSim& sim, Snapshots& store, const Script& script, uint32_t ticks) {
  while (sim.tick < ticks && sim.is_rocket_alive()) {
    store.push(sim.snapshot(), script);
    sim.step(script);
  }
}

// Thread CPU milliseconds: the machine's other load does not count, only the restore's own work.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Milliseconds of CPU of the slowest of a few restores of tick t.
double restore_ms(const Snapshots& store, LevelSim& sim, std::size_t t) {
  double worst = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double start = cpu_ms();
    store.restore_into(sim, t);
    benchmark::ClobberMemory();
    worst = std::max(worst, cpu_ms() - start);
  }
  return worst;
}

// The tick whose restore re-steps the most in a region of copies `spacing` apart: just below its
// last copy under `below`.
std::size_t worst_tick_below(std::size_t below, std::size_t region_start, uint32_t spacing) {
  const std::size_t last_copy = region_start + ((below - region_start) / spacing) * spacing;
  return last_copy - 1;
}

// A run that never ends: in Ancient ruins both engines for 3 s, then the rocket drifts off for good
// (the player's `vv300` that grew the game's memory without bound).
void BM_endless_run(benchmark::State& state) {
  const auto minutes = static_cast<uint32_t>(state.range(0));
  const uint32_t ticks = minutes * 60 * 100;
  const Script script = std::get<Script>(Script::from_step_string("vv300"));
  const gameplay_sim::Level level = krlevels::built_in_levels().levels.at("3l41ID4ekQfH4KpXNr0R9y");
  for (auto _ : state) {
    LevelSim sim = LevelSim::new_sim(level).value();
    const std::size_t one_before = mallinfo2().uordblks;
    gameplay_sim::Snapshot probe = sim.snapshot();
    const std::size_t one_copy = mallinfo2().uordblks - one_before + sizeof(gameplay_sim::Snapshot);
    benchmark::DoNotOptimize(probe);
    const std::size_t before = mallinfo2().uordblks;
    Snapshots store;
    record(sim, store, script, ticks);
    const std::size_t held = mallinfo2().uordblks - before;
    if (store.size() < ticks) {
      state.SkipWithError("the run ended");
      return;
    }
    state.counters["ticks"] = static_cast<double>(store.size());
    state.counters["copies_held"] = static_cast<double>(store.stored_count());
    state.counters["MB_held"] = static_cast<double>(held) / 1e6;
    state.counters["MB_one_copy_per_tick"] = static_cast<double>(one_copy) * static_cast<double>(store.size()) / 1e6;
    state.counters["late_spacing"] = static_cast<double>(store.late_spacing());

    // Worst restores: in the first 30 000 ticks (a copy every 256), and beyond them.
    const std::size_t dense_begin = store.size() - Snapshots::default_dense;
    const std::size_t early_end = std::min<std::size_t>(dense_begin, Snapshots::default_early_ticks);
    state.counters["worst_restore_cpu_ms_early"] =
        restore_ms(store, sim, worst_tick_below(early_end, 0, Snapshots::default_spacing));
    if (dense_begin > Snapshots::default_early_ticks + store.late_spacing()) {
      state.counters["worst_restore_cpu_ms_late"] = restore_ms(
          store, sim, worst_tick_below(dense_begin, Snapshots::default_early_ticks, store.late_spacing()));
    }
  }
}
BENCHMARK(BM_endless_run)->Arg(1)->Arg(60)->Arg(480)->Iterations(1)->Unit(benchmark::kSecond);

// The slowest restore in the early ticks with the rocket in flight along a built-in level's reference
// script, where every re-step does full contact work.
void BM_worst_restore_in_flight(benchmark::State& state) {
  const std::string id(krlevels::built_in_level_ids()[0]);
  const Script script = std::get<Script>(Script::from_norm_string("!100ab57ab195ab50ab150ab25b18ab17a10a17ab12a120ab30"));
  LevelSim sim = LevelSim::new_sim(krlevels::built_in_levels().levels.at(id)).value();
  Snapshots store(8, Snapshots::default_spacing);
  record(sim, store, script, 1400);
  const std::size_t target = 2 * Snapshots::default_spacing + Snapshots::default_spacing - 1;
  if (store.size() <= target + 8) {
    state.SkipWithError("the run ended too early");
    return;
  }
  for (auto _ : state) {
    store.restore_into(sim, target);
    benchmark::ClobberMemory();
  }
  state.counters["silent_steps"] = static_cast<double>(store.max_replay_steps());
}
BENCHMARK(BM_worst_restore_in_flight)->Unit(benchmark::kMillisecond);

}  // namespace
