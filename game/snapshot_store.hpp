// The run's saved states, one logical entry per tick since the start, in bounded memory.
//
// A whole-world copy per tick would grow by 100 copies a second for as long as a run goes on. Only
// the most recent `dense` ticks keep their own copy; older ticks keep one copy every `spacing` ticks.
// A tick without a copy is rebuilt from the nearest earlier copy by stepping the simulation silently
// with the scripts the run used at those ticks: the simulation is deterministic, so the rebuilt
// state is bit for bit the one the run passed through. Copies held: at most dense + len / spacing + 1.
#pragma once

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

  explicit Snapshots(std::size_t dense = default_dense, uint32_t spacing = default_spacing);

  // The logical length: the number of ticks saved, the states at ticks 0 to size() - 1.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Appends the state at tick size() and the script the run steps from it with.
  void push(gameplay_sim::Snapshot snapshot, const gameplay_sim::Script& script);
  // Keeps the first n ticks.
  void truncate(std::size_t n);
  // Puts the state at tick t (below size()) in place of the simulation's. The rocket's contact slots,
  // which are no part of a saved state, keep the values they had before the call.
  void restore_into(gameplay_sim::LevelSim& sim, std::size_t t) const;

  // Copies held now; for the memory figures.
  std::size_t stored_count() const { return dense_.size() + sparse_.size(); }
  // The largest number of silent steps a restore may need.
  uint32_t max_replay_steps() const { return spacing_ - 1; }

 private:
  const gameplay_sim::Script& script_at(uint32_t tick) const;

  std::size_t dense_limit_;
  uint32_t spacing_;
  std::size_t size_ = 0;
  // Ticks [size_ - dense_.size(), size_), in order.
  std::deque<gameplay_sim::Snapshot> dense_;
  // Ticks below the dense window that are multiples of the spacing.
  std::map<uint32_t, gameplay_sim::Snapshot> sparse_;
  // The script used from each tick on, recorded only when it changed.
  std::vector<std::pair<uint32_t, std::shared_ptr<const gameplay_sim::Script>>> scripts_;
};

}  // namespace kestrava::resources
