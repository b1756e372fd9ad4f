// Time per broad-phase update in a level-like scene: a few hundred fixed boxes and a few dozen
// moving colliders that travel along circles and so keep crossing boxes and region borders.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/dmath/dmath.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace bp = tavorn2d::geometry::broad_phase_multi_sap;
using quillet2d::Isometry;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::geometry::ColliderChangeFlags;
using tavorn2d::geometry::ColliderHandle;

namespace {

// Fills a collider set with fixed boxes and balls, runs one untimed update so the broad phase
// already knows them, then times updates in which only the balls have moved. Setup and timed loop
// share the pass lambda, which empties the event list, updates, and resets the change flags of the
// handles it was given. Moving the balls is inside the timed loop too, so its cost is part of the
// result.
void BM_broad_phase_update(benchmark::State& state) {
  const int fixed_count = static_cast<int>(state.range(0));
  const int moving_count = static_cast<int>(state.range(1));
  tavorn2d::geometry::ColliderSet colliders;
  tavorn2d::dynamics::RigidBodySet bodies;
  bp::BroadPhaseMultiSap broad_phase;
  std::vector<bp::BroadPhasePairEvent> events;

  for (int i = 0; i < fixed_count; ++i) {
    // Platforms of mixed sizes on a 20-wide grid.
    ColliderBuilder b = ColliderBuilder::cuboid(0.5f + static_cast<float>(i % 7), 0.25f + static_cast<float>(i % 3)).value();
    // Columns and rows are 6 apart while half-widths run from 0.5 to 6.5, so wide neighbours in a
    // row overlap.
    b.position = Isometry::translation_of(static_cast<float>(i % 20) * 6.0f, static_cast<float>(i / 20) * 6.0f);
    colliders.insert(b.build());
  }
  std::vector<ColliderHandle> moving;
  for (int i = 0; i < moving_count; ++i) moving.push_back(colliders.insert(ColliderBuilder::ball(0.3f + 0.1f * static_cast<float>(i % 4)).value().build()));

  auto pass = [&](const std::vector<ColliderHandle>& modified) {
    events.clear();
    broad_phase.update(0.01f, 0.002f, colliders, bodies, modified, {}, events);
    for (ColliderHandle h : modified) colliders[h].changes = 0;
  };
  pass(colliders.modified_colliders());
  // Cleared only after the pass, which still walks this same list to reset flags.
  colliders.modified_colliders().clear();

  float t = 0.0f;
  std::size_t event_count = 0;
  for (auto _ : state) {
    t += 0.01f;
    for (int i = 0; i < moving_count; ++i) {
      const float phase = t + static_cast<float>(i) * 0.37f;
      // The remainders give the balls different circles: i = 10 has radius 15 around (60, 44). A
      // step of 0.01 rad then moves a ball 0.1 to 0.5 units per update.
      const float radius = 10.0f + static_cast<float>(i % 9) * 5.0f;
      const float cx = 60.0f + static_cast<float>(i % 5) * 4.0f;
      const float cy = 40.0f + static_cast<float>(i % 3) * 4.0f;
      colliders[moving[static_cast<std::size_t>(i)]].position =
          Isometry::translation_of(cx + radius * platform::dmath::cos(phase), cy + radius * platform::dmath::sin(phase));
      // The previous pass zeroed the flags, so they are set again for each move.
      colliders[moving[static_cast<std::size_t>(i)]].changes = ColliderChangeFlags::MODIFIED | ColliderChangeFlags::POSE;
    }
    pass(moving);
    event_count += events.size();
  }
  state.counters["events_per_update"] =
      benchmark::Counter(static_cast<double>(event_count) / static_cast<double>(state.iterations()));
}

// Arguments are fixed count, then moving count. With 600 boxes the rows reach y = 174 but the
// circles stop at 98, so many added boxes are never touched.
BENCHMARK(BM_broad_phase_update)->Args({300, 40})->Args({600, 60})->Unit(benchmark::kMicrosecond);

}  // namespace
