// Ticks per second of the level simulation on every level the game ships: the tutorial and each
// built-in level in play order, each running its reference solution from a fresh simulation to the
// finish. One benchmark per level, named after it, so the slowest level shows at a glance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/parser.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using gameplay_sim::Level;
using gameplay_sim::LevelSim;
using gameplay_sim::Script;

struct LevelRun {
  Level level;
  Script script;
};

std::string read_solution(const std::string& id) {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/tools/leveltool/solutions/" + id + ".txt", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void run_level(benchmark::State& state, const LevelRun& run) {
  int64_t ticks = 0;
  for (auto _ : state) {
    LevelSim sim = LevelSim::new_sim(run.level).value();
    while (sim.tick < 20000) {
      const gameplay_sim::StepResult r = sim.step(run.script);
      if (r.finish || r.crash) break;
    }
    ticks += sim.tick;
    benchmark::DoNotOptimize(sim.tick);
  }
  state.counters["ticks_per_second"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}

const std::vector<LevelRun>& level_runs() {
  static const std::vector<LevelRun> runs = [] {
    std::vector<Level> levels{krlevels::tutorial_level()};
    const krlevels::LevelSet set = krlevels::built_in_levels();
    for (const std::string& id : set.ids) levels.push_back(set.levels.at(id));
    std::vector<LevelRun> out;
    for (Level& level : levels) {
      const gameplay_sim::ScriptReadResult parsed = gameplay_sim::parse_norm_script(read_solution(level.id));
      if (!std::holds_alternative<Script>(parsed)) std::abort();
      out.push_back({std::move(level), std::get<Script>(parsed)});
    }
    return out;
  }();
  return runs;
}

const bool registered = [] {
  for (const LevelRun& run : level_runs()) {
    benchmark::RegisterBenchmark(("BM_level_ticks/" + run.level.name).c_str(),
                                 [&run](benchmark::State& state) { run_level(state, run); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
