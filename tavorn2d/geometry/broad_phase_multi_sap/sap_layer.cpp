// Layer operations. Regions are visited in the map's insertion order and cells x-major, because the
// order of registrations becomes the order of pair reports.
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_layer.hpp"

#include <algorithm>
#include <string>

#include "platform/fatal.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/size_class.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

[[noreturn]] void assert_eq_failed(uint32_t left, uint32_t right) {
  platform::fatal("assertion `left == right` failed\n  left: " + std::to_string(left) +
                  "\n right: " + std::to_string(right));
}

// Inclusive on both ends; 64-bit counters so a range ending at the largest i32 terminates.
template <typename F>
void for_each_cell(const CellRange& cells, F&& f) {
  for (int64_t x = cells.start.x; x <= cells.end.x; ++x) {
    for (int64_t y = cells.start.y; y <= cells.end.y; ++y) {
      f(Cell{static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
  }
}

void raise_pending(SapRegion& region) { region.pending_updates = std::max<uint8_t>(region.pending_updates, 1); }

}  // namespace

SapLayer SapLayer::new_layer(int8_t depth, uint8_t layer_id, std::optional<uint8_t> smaller,
                             std::optional<uint8_t> larger) {
  SapLayer layer;
  layer.depth = depth;
  layer.layer_id = layer_id;
  layer.smaller_layer = smaller;
  layer.larger_layer = larger;
  layer.region_width = broad_phase_multi_sap::region_width(depth);
  return layer;
}

uint32_t SapLayer::add_region(Cell cell, SapProxies& proxies, std::vector<SapRegion>& pool) {
  const quillet2d::Aabb box = cell_box(cell, region_width);
  SapProxy proxy{SapProxyData::region(SapRegion::obtain(box, pool)), NO_FREE_SLOT, layer_id, depth};
  const uint32_t index = proxies.insert(std::move(proxy), box);
  new_regions.push_back(index);
  regions.insert(cell, index);
  return index;
}

uint32_t SapLayer::preupdate_collider_proxy(uint32_t proxy, const quillet2d::Aabb& box_to_cover,
                                            const CellRange& cells, const std::optional<quillet2d::Aabb>& actual_box,
                                            SapProxies& proxies, std::vector<SapRegion>& pool) {
  uint32_t last = NO_FREE_SLOT;
  for_each_cell(cells, [&](Cell cell) {
    last = ensure_region(cell, proxies, pool);
    preupdate_collider_proxy_in(last, proxy, box_to_cover, actual_box, proxies);
  });
  return last;
}

void SapLayer::preupdate_collider_proxy_in(uint32_t region_proxy, uint32_t proxy, const quillet2d::Aabb& box_to_cover,
                                           const std::optional<quillet2d::Aabb>& actual_box, SapProxies& proxies) {
  const quillet2d::Aabb region_box = proxies.aabb(region_proxy);
  SapRegion& region = proxies[region_proxy].data.as_region();
  // A box under this cell changed: the region's axes may be out of date.
  region.synced_stamp = 0;
  if (!region_box.intersects(box_to_cover)) return;
  if (!actual_box || actual_box->intersects(region_box)) {
    region.mark_proxy(proxy, true);
  } else {
    raise_pending(region);
  }
}

void SapLayer::predelete_proxy(uint32_t proxy, SapProxies& proxies) {
  const quillet2d::Aabb box = proxies.aabb(proxy);
  for_each_cell(cell_range(box, region_width), [&](Cell cell) {
    if (const uint32_t* region_proxy = regions.find(cell)) raise_pending(proxies[*region_proxy].data.as_region());
  });
  proxies.aabb(proxy) = deleted_box();
}

void SapLayer::register_subregion(uint32_t region_proxy, SapProxies& proxies, std::vector<SapRegion>& pool) {
  const Cell cell = point_key(proxies.aabb(region_proxy).center(), region_width);
  const uint32_t parent_proxy = ensure_region(cell, proxies, pool);
  const uint32_t slot = proxies[region_proxy].data.as_region().index_in_parent;
  SapRegion& parent = proxies[parent_proxy].data.as_region();
  if (slot == NO_PARENT_SLOT) {
    const auto new_slot = static_cast<uint32_t>(parent.subregions.size());
    parent.subregions.push_back(region_proxy);
    parent.mark_proxy(region_proxy, true);
    proxies[region_proxy].data.as_region().index_in_parent = new_slot;
  } else {
    if (slot >= parent.subregions.size()) platform::fatal("Index out of bounds.");
    if (parent.subregions[slot] != region_proxy) assert_eq_failed(parent.subregions[slot], region_proxy);
  }
}

void SapLayer::proxy_moved_to_bigger_layer(uint32_t proxy, SapProxies& proxies) {
  for (const auto& [cell, region_proxy] : regions) {
    SapRegion& region = proxies[region_proxy].data.as_region();
    if (!region.contains(proxy)) continue;
    if (region.subproper_count == 0) platform::fatal("internal error: sub-proper count already 0");
    --region.subproper_count;
    if (region.subproper_count == 0) removal_candidates.push_back(cell);
  }
}

void SapLayer::complete_removals(SapLayer* larger, SapProxies& proxies, std::vector<SapRegion>& pool) {
  std::vector<Cell> candidates = std::move(removal_candidates);
  removal_candidates.clear();
  for (const Cell cell : candidates) {
    const uint32_t* found = regions.find(cell);
    if (found == nullptr) continue;
    const uint32_t region_proxy = *found;
    SapRegion region = proxies[region_proxy].data.take_region();
    region.cleanup_after_subregion_removal(proxies, depth);
    if (region.subproper_count > 0) {
      proxies[region_proxy].data.put_region(std::move(region));
      continue;
    }
    regions.swap_remove(cell);
    if (larger != nullptr) {
      const Cell parent_cell = point_key(proxies.aabb(region_proxy).center(), larger->region_width);
      if (const uint32_t* parent_proxy = larger->regions.find(parent_cell)) {
        SapRegion& parent = proxies[*parent_proxy].data.as_region();
        if (!parent.needs_cleanup) {
          parent.needs_cleanup = true;
          larger->removal_candidates.push_back(parent_cell);
        }
        const uint32_t slot = region.index_in_parent;
        if (slot >= parent.subregions.size()) platform::fatal("Index out of bounds.");
        const uint32_t removed = parent.subregions[slot];
        parent.subregions[slot] = parent.subregions.back();
        parent.subregions.pop_back();
        if (removed != region_proxy) assert_eq_failed(removed, region_proxy);
        if (slot < parent.subregions.size()) {
          const uint32_t moved = parent.subregions[slot];
          proxies[moved].data.as_region().index_in_parent = slot;
        }
      }
    }
    proxies.aabb(region_proxy) = deleted_box();
    proxies.remove(region_proxy);
    pool.push_back(std::move(region));
  }
}

void SapLayer::unregister_all_subregions(SapProxies& proxies) {
  // Only the ends already in the axes are dropped. A subregion still queued in `to_insert` (this
  // layer got it earlier in the same update) stays queued and registered: it is merged in later as
  // a member of this layer although it now belongs to the layer in between, keeps its region alive,
  // and its bit outlives the subregion's removal, so a proxy that later reuses its slot is taken for
  // registered here and misses this region. Pair order downstream depends on exactly this
  // bookkeeping, so it is kept as it is; it only arises when one update creates a layer between two
  // layers after the upper one received subregions in that same update.
  for (const auto& [cell, region_proxy] : regions) {
    if (!proxies[region_proxy].data.is_region()) platform::fatal("Should be a region proxy.");
    SapRegion region = proxies[region_proxy].data.take_region();
    region.drop_region_endpoints(proxies);
    for (uint32_t sub : region.subregions) proxies[sub].data.as_region().index_in_parent = NO_PARENT_SLOT;
    region.subregions.clear();
    proxies[region_proxy].data.put_region(std::move(region));
  }
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap

