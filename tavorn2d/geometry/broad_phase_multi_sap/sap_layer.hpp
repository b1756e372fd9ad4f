// One size class of the broad phase: a grid of square regions of one width, linked to the next
// smaller and larger layers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "platform/containers/insertion_ordered_map.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/grid.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

struct SapLayer {
  int8_t depth = 0;
  uint8_t layer_id = 0;
  std::optional<uint8_t> smaller_layer;
  std::optional<uint8_t> larger_layer;
  float region_width = 1.0f;
  // Cell -> region proxy index; removal moves the last entry into the gap.
  platform::InsertionOrderedMap<Cell, uint32_t, CellHash> regions;
  // Region proxies made since their last registration in the larger layer.
  std::vector<uint32_t> new_regions;
  // Cells whose region may have become empty.
  std::vector<Cell> removal_candidates;

  static SapLayer new_layer(int8_t depth, uint8_t layer_id, std::optional<uint8_t> smaller,
                            std::optional<uint8_t> larger);

  // The region proxy of `cell`, made (from the pool when possible) when missing. Inline: a moved
  // box looks up every cell it covers, and the region is almost always there.
  uint32_t ensure_region(Cell cell, SapProxies& proxies, std::vector<SapRegion>& pool) {
    if (const uint32_t* existing = regions.find(cell)) return *existing;
    return add_region(cell, proxies, pool);
  }
  // Registers a collider proxy in every region `box_to_cover` overlaps (`cells` is its cell range in
  // this layer); a region that `actual_box` misses only re-sorts, so that its next update drops the
  // proxy. Answers the region proxy of the range's last cell.
  uint32_t preupdate_collider_proxy(uint32_t proxy, const quillet2d::Aabb& box_to_cover, const CellRange& cells,
                                    const std::optional<quillet2d::Aabb>& actual_box, SapProxies& proxies,
                                    std::vector<SapRegion>& pool);
  // The same for a range of one cell whose region proxy the caller already knows.
  void preupdate_collider_proxy_in(uint32_t region_proxy, uint32_t proxy, const quillet2d::Aabb& box_to_cover,
                                   const std::optional<quillet2d::Aabb>& actual_box, SapProxies& proxies);
  // Schedules the regions under the proxy's box to drop it and marks its box deleted.
  void predelete_proxy(uint32_t proxy, SapProxies& proxies);
  // Ties a region proxy of the next smaller layer to the region under its centre.
  void register_subregion(uint32_t region_proxy, SapProxies& proxies, std::vector<SapRegion>& pool);
  // The proxy now belongs to a larger layer: it no longer keeps this layer's regions alive.
  void proxy_moved_to_bigger_layer(uint32_t proxy, SapProxies& proxies);
  // Frees the regions of `removal_candidates` that hold nothing sub-proper any more, untying them
  // from their parents in `larger`.
  void complete_removals(SapLayer* larger, SapProxies& proxies, std::vector<SapRegion>& pool);
  // Forgets every subregion of every region (a new layer was put between this one and them).
  void unregister_all_subregions(SapProxies& proxies);

  bool operator==(const SapLayer&) const = default;

 private:
  uint32_t add_region(Cell cell, SapProxies& proxies, std::vector<SapRegion>& pool);
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
