// Dense recent states, sparse older ones, silent re-stepping in between.
#include "game/play/snapshot_store.hpp"

#include <algorithm>
#include <iterator>

#include "platform/fatal.hpp"

namespace kestrava::resources {

Snapshots::Snapshots(std::size_t dense, uint32_t spacing, uint32_t early_ticks, std::size_t late_copies)
    : dense_limit_(std::max<std::size_t>(dense, 1)),
      spacing_(std::max<uint32_t>(spacing, 1)),
      early_ticks_(early_ticks),
      late_limit_(std::max<std::size_t>(late_copies, 2)),
      late_spacing_(spacing_) {}

void Snapshots::push(gameplay_sim::Snapshot snapshot, const gameplay_sim::Script& script) {
  const auto tick = static_cast<uint32_t>(size_);
  if (scripts_.empty() || *scripts_.back().second != script) {
    scripts_.emplace_back(tick, std::make_shared<const gameplay_sim::Script>(script));
  }
  dense_.push_back(std::move(snapshot));
  ++size_;
  while (dense_.size() > dense_limit_) {
    const auto oldest = static_cast<uint32_t>(size_ - dense_.size());
    keep_sparse(oldest, std::move(dense_.front()));
    dense_.pop_front();
  }
}

void Snapshots::keep_sparse(uint32_t tick, gameplay_sim::Snapshot snapshot) {
  if (tick < early_ticks_) {
    if (tick % spacing_ == 0) sparse_.emplace(tick, std::move(snapshot));
    return;
  }
  if ((tick - early_ticks_) % late_spacing_ != 0) return;
  sparse_.emplace(tick, std::move(snapshot));
  const auto late_begin = sparse_.lower_bound(early_ticks_);
  if (static_cast<std::size_t>(std::distance(late_begin, sparse_.end())) <= late_limit_) return;
  // Full: twice the spacing keeps every other copy, the first late one (at early_ticks_) among them.
  late_spacing_ *= 2;
  for (auto it = late_begin; it != sparse_.end();) {
    it = (it->first - early_ticks_) % late_spacing_ != 0 ? sparse_.erase(it) : std::next(it);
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
  // With no late copy left, every saved tick beyond the early ones is a dense copy, so the late
  // copies start over at the early spacing. Any late copy kept stands on the current late spacing,
  // which must then stay.
  if (sparse_.lower_bound(early_ticks_) == sparse_.end()) late_spacing_ = spacing_;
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
  auto it = sparse_.upper_bound(static_cast<uint32_t>(t));
  if (it == sparse_.begin()) platform::fatal("no saved state before the tick to restore");
  --it;
  sim.restore(it->second);
  // The re-stepped state is the one the run passed through, side contacts included.
  for (uint32_t tick = it->first; tick < t; ++tick) sim.step(script_at(tick));
}

}  // namespace kestrava::resources
