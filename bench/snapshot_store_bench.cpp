// The run's saved states in bounded memory: bytes held after 1, 10 and 60 minutes of run time with the
// rocket resting, against one copy per tick; and the worst restore (nearest earlier copy plus the
// silent re-steps) at tick 30 000 and in flight.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <variant>

#include "game/snapshot_store.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using gameplay_sim::LevelSim;
using gameplay_sim::Script;
using kestrava::resources::Snapshots;

// Runs `ticks` ticks under `script`, saving every tick as the play loop does.
void record(LevelSim& sim, Snapshots& store, const Script& script, uint32_t ticks) {
  while (sim.tick < ticks && sim.is_rocket_alive()) {
    store.push(sim.snapshot(), script);
    sim.step(script);
  }
}

void BM_snapshot_memory(benchmark::State& state) {
  const auto minutes = static_cast<uint32_t>(state.range(0));
  const uint32_t ticks = minutes * 60 * 100;
  const Script rest;  // engines off: the rocket settles on its pad and stays
  for (auto _ : state) {
    LevelSim sim = LevelSim::new_sim(krlevels::tutorial_level()).value();
    const std::size_t one_before = mallinfo2().uordblks;
    const gameplay_sim::Snapshot probe = sim.snapshot();
    const std::size_t one_copy = mallinfo2().uordblks - one_before + sizeof(gameplay_sim::Snapshot);
    const std::size_t before = mallinfo2().uordblks;
    Snapshots store;
    record(sim, store, rest, ticks);
    const std::size_t held = mallinfo2().uordblks - before;
    state.counters["ticks"] = static_cast<double>(store.size());
    state.counters["copies_held"] = static_cast<double>(store.stored_count());
    state.counters["bytes_held"] = static_cast<double>(held);
    state.counters["bytes_one_copy_per_tick"] = static_cast<double>(one_copy) * static_cast<double>(store.size());
    benchmark::DoNotOptimize(probe);
  }
}
BENCHMARK(BM_snapshot_memory)->Arg(1)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// The slowest restore near tick 30 000: the tick just below a sparse copy's successor, so the restore
// re-steps spacing - 1 ticks.
void BM_worst_restore_at_30000(benchmark::State& state) {
  LevelSim sim = LevelSim::new_sim(krlevels::tutorial_level()).value();
  Snapshots store;
  record(sim, store, Script(), 30'001);
  if (store.size() < 30'001) {
    state.SkipWithError("the rocket did not last 30 000 ticks");
    return;
  }
  const std::size_t dense_begin = store.size() - Snapshots::default_dense;
  std::size_t target = (dense_begin / Snapshots::default_spacing) * Snapshots::default_spacing - 1;
  for (auto _ : state) {
    store.restore_into(sim, target);
    benchmark::ClobberMemory();
  }
  state.counters["target_tick"] = static_cast<double>(target);
  state.counters["silent_steps"] = static_cast<double>(store.max_replay_steps());
}
BENCHMARK(BM_worst_restore_at_30000)->Unit(benchmark::kMillisecond);

// The same worst case with the rocket in flight along a built-in level's reference script, where every
// re-step does full contact work.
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
