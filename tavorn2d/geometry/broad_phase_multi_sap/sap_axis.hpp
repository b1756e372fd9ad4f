// One axis of a sweep-and-prune region: the sorted interval ends of the proxies registered in the
// region, kept sorted by insertion sort and reporting pairs whose order changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tavorn2d/geometry/broad_phase_multi_sap/axis_endpoint.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_pair_report.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

class SapProxies;

// Registration bits of a region, indexed by proxy index.
using ProxyBitSet = std::vector<bool>;

struct SapAxis {
  float min_bound = 0.0f;
  float max_bound = 0.0f;
  // Start sentinel, the real ends in non-decreasing value order, end sentinel.
  std::vector<AxisEndpoint> endpoints;
  // The last batch's new ends in sorted order with their final positions.
  std::vector<std::pair<AxisEndpoint, std::size_t>> new_endpoints;

  // Stops the program when min_bound > max_bound.
  static SapAxis new_axis(float min_bound, float max_bound);
  void reset();

  // Merges the given proxies' ends (their boxes' extent on axis `dim`) into the list; with a report,
  // records every pair a new proxy starts overlapping. A box entirely outside the bounds stops the
  // program.
  void insert_batch(int dim, std::span<const uint32_t> ids, const SapProxies& proxies, SapPairReport* report);
  // Moves every end to its proxy's current value, reporting pairs that begin (a start passing an end
  // of an intersecting box) or cease (an end passing a start of a disjoint box) to overlap.
  void resort_endpoints(int dim, const SapProxies& proxies, SapPairReport& report);
  // Unregisters proxies lying wholly below min_bound or above max_bound; returns (removed, removed
  // sub-proper), a proxy counting as sub-proper when `layer_depth` >= its own depth.
  std::pair<std::size_t, std::size_t> drop_out_of_bounds_proxies(const SapProxies& proxies, ProxyBitSet& existing,
                                                                 int8_t layer_depth);
  // Keeps the sentinels and the ends of registered proxies.
  void drop_dead_endpoints(const ProxyBitSet& existing);
  // Removes the ends of proxies carrying the deleted marker; returns how many registered sub-proper
  // proxies it unregistered.
  std::size_t drop_deleted_proxies(const SapProxies& proxies, ProxyBitSet& existing, int8_t layer_depth);

  bool operator==(const SapAxis&) const = default;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
