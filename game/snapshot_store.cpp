// Dense recent states, sparse older ones, silent re-stepping in between.
#include "game/snapshot_store.hpp"

#include <algorithm>
#include <iterator>

#include "platform/fatal.hpp"

namespace kestrava::resources {

// Moves each saved state from the dense window to the sparse map or drops it, and rebuilds dropped
// ticks on request. push fills the window, truncate cuts all three containers back to one length,
// and restore_into copies or replays, asking script_at for each replayed tick's script. Both
// limits are raised to at least 1, since the spacing is a divisor.
Snapshots::Snapshots(std::size_t dense, uint32_t spacing)
    : dense_limit_(std::max<std::size_t>(dense, 1)), spacing_(std::max<uint32_t>(spacing, 1)) {}

void Snapshots::push(gameplay_sim::Snapshot snapshot, const gameplay_sim::Script& script) {
  const auto tick = static_cast<uint32_t>(size_);
  if (scripts_.empty() || *scripts_.back().second != script) {
    scripts_.emplace_back(tick, std::make_shared<const gameplay_sim::Script>(script));
  }
  dense_.push_back(std::move(snapshot));
  ++size_;
  // With a limit of 128, the 129th push evicts tick 129 - 129 = 0, which goes to the sparse map;
  // tick 1 is then dropped. Tick 0 is thus the base for every early replay.
  while (dense_.size() > dense_limit_) {
    const auto oldest = static_cast<uint32_t>(size_ - dense_.size());
    if (oldest % spacing_ == 0) sparse_.emplace(oldest, std::move(dense_.front()));
    dense_.pop_front();
  }
}

void Snapshots::truncate(std::size_t n) {
  if (n >= size_) return;
  const std::size_t dense_begin = size_ - dense_.size();
  if (n <= dense_begin) {
    dense_.clear();
  } else {
    dense_.resize(n - dense_begin);
  }
  sparse_.erase(sparse_.lower_bound(static_cast<uint32_t>(n)), sparse_.end());
  while (!scripts_.empty() && scripts_.back().first >= n) scripts_.pop_back();
  size_ = n;
}

const gameplay_sim::Script& Snapshots::script_at(uint32_t tick) const {
  auto it = std::upper_bound(scripts_.begin(), scripts_.end(), tick,
                             [](uint32_t t, const auto& entry) { return t < entry.first; });
  if (it == scripts_.begin()) platform::fatal("no script recorded for a saved tick");
  return *std::prev(it)->second;
}

void Snapshots::restore_into(gameplay_sim::LevelSim& sim, std::size_t t) const {
  if (t >= size_) platform::fatal("restoring a tick that was never saved");
  const std::size_t dense_begin = size_ - dense_.size();
  if (t >= dense_begin) {
    sim.restore(dense_[t - dense_begin]);
    return;
  }
  // For t = 300 with copies at 256 and 512, this finds 512, steps back to 256 and replays ticks
  // 256 to 299.
  auto it = sparse_.upper_bound(static_cast<uint32_t>(t));
  if (it == sparse_.begin()) platform::fatal("no saved state before the tick to restore");
  --it;
  const auto contacts = sim.rocket.contacts;
  sim.restore(it->second);
  for (uint32_t tick = it->first; tick < t; ++tick) sim.step(script_at(tick));
  sim.rocket.contacts = contacts;
}

}  // namespace kestrava::resources
