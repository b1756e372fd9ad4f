// The run's saved states, one logical entry per tick since the start, in memory bounded by a constant
// however long the run goes on.
//
// A whole-world copy per tick would grow by 100 copies a second for as long as a run goes on. Only
// the most recent `dense` ticks keep their own copy; older ticks keep one copy every `spacing` ticks
// over the first `early_ticks` of the run, and beyond those at most `late_copies` copies, evenly
// spaced: when one more would not fit, the spacing doubles and every other late copy goes. A tick
// without a copy is rebuilt from the nearest earlier copy by stepping the simulation silently with the
// scripts the run used at those ticks: the simulation is deterministic, so the rebuilt state is bit for
// bit the one the run passed through. Copies held: at most dense + early_ticks / spacing + 1 +
// late_copies. The price of the bound is that a restore far beyond the early ticks re-steps up to the
// late spacing, which grows with the run's length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/script.hpp"

namespace kestrava::resources {

class Snapshots {
 public:
  static constexpr std::size_t default_dense = 128;
  static constexpr uint32_t default_spacing = 256;
  // Five minutes of game time: every edit of a run of that length stays within one frame.
  static constexpr uint32_t default_early_ticks = 30'000;
  static constexpr std::size_t default_late_copies = 512;

  explicit Snapshots(std::size_t dense = default_dense, uint32_t spacing = default_spacing,
                     uint32_t early_ticks = default_early_ticks, std::size_t late_copies = default_late_copies);

  // The logical length: the number of ticks saved, the states at ticks 0 to size() - 1.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Appends the state at tick size() and the script the run steps from it with.
  void push(gameplay_sim::Snapshot snapshot, const gameplay_sim::Script& script);
  // Keeps the first n ticks.
  void truncate(std::size_t n);
  // Puts the state at tick t (below size()) in place of the simulation's: everything a saved state
  // holds, the rocket's side contacts included, is what the run had at tick t.
  void restore_into(gameplay_sim::LevelSim& sim, std::size_t t) const;

  // Copies held now; for the memory figures.
  std::size_t stored_count() const { return dense_.size() + sparse_.size(); }
  // The largest number of silent steps a restore may need now.
  uint32_t max_replay_steps() const { return std::max(spacing_, late_spacing_) - 1; }
  // The spacing of the copies beyond the early ticks.
  uint32_t late_spacing() const { return late_spacing_; }

 private:
  const gameplay_sim::Script& script_at(uint32_t tick) const;
  // Keeps the copy of a tick that leaves the dense window if its region's spacing asks for it.
  void keep_sparse(uint32_t tick, gameplay_sim::Snapshot snapshot);

  std::size_t dense_limit_;
  uint32_t spacing_;
  uint32_t early_ticks_;
  std::size_t late_limit_;
  uint32_t late_spacing_;
  std::size_t size_ = 0;
  // Ticks [size_ - dense_.size(), size_), in order.
  std::deque<gameplay_sim::Snapshot> dense_;
  // Ticks below the dense window: multiples of the spacing below early_ticks, and early_ticks plus
  // multiples of the late spacing from there on.
  std::map<uint32_t, gameplay_sim::Snapshot> sparse_;
  // The script used from each tick on, recorded only when it changed.
  std::vector<std::pair<uint32_t, std::shared_ptr<const gameplay_sim::Script>>> scripts_;
};

}  // namespace kestrava::resources
