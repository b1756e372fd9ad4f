// One square region of a layer: its two axes, which proxies it holds, and the subregions of the
// next smaller layer tied to it. The broad phase owns regions and pools their storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_axis.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

inline constexpr uint32_t NO_PARENT_SLOT = 0xFFFFFFFFu;

struct SapRegion {
  std::array<SapAxis, 2> axes;  // x, then y
  ProxyBitSet existing_proxies;
  // Registered since the last update, not yet merged into the axes.
  std::vector<uint32_t> to_insert;
  // Region proxies of the next smaller layer whose centre lies in this region.
  std::vector<uint32_t> subregions;
  // This region's position in its parent's `subregions`.
  uint32_t index_in_parent = NO_PARENT_SLOT;
  // Updates still to run on the axes (0, 1 or 2).
  uint8_t pending_updates = 0;
  // A subregion was deleted and its ends still have to be purged.
  bool needs_cleanup = false;
  // Registered proxies whose depth is at most this region's layer depth: the region lives while
  // this is above 0.
  std::size_t subproper_count = 0;
  // Queued proxies found lying outside the region's bounds, left out of it; warned about once.
  std::vector<uint32_t> left_out;
  // The broad phase's box stamp at which the axes were last known sorted, in bounds and carrying
  // every proxy's current ends (0: not known). Lets an update skip a re-sort that cannot move
  // anything; not part of the region's state, so equality ignores it.
  uint64_t synced_stamp = 0;

  // The last region of the pool reset to `bounds`, or a new one.
  static SapRegion obtain(const quillet2d::Aabb& bounds, std::vector<SapRegion>& pool);

  bool contains(uint32_t proxy) const { return proxy < existing_proxies.size() && existing_proxies[proxy]; }
  // Registers a proxy (queued for insertion); one already registered only schedules two re-sorts.
  // Answers whether it was already registered.
  bool mark_proxy(uint32_t proxy, bool is_subproper) {
    // Inline for the common case, a moved proxy already registered here.
    if (contains(proxy)) {
      pending_updates = 2;
      return true;
    }
    return mark_new_proxy(proxy, is_subproper);
  }
  // Forgets every region proxy held in the axes.
  void drop_region_endpoints(const SapProxies& proxies);
  // Purges the ends of deleted subregions when one was removed.
  void cleanup_after_subregion_removal(const SapProxies& proxies, int8_t layer_depth);
  // Re-sorts and prunes the axes while updates are pending, then merges queued proxies; pairs go
  // into `report`. `box_stamp` is the broad phase's count of box changes (0: unknown); while it
  // equals `synced_stamp` no box moved since the axes were last sorted, so the re-sort is skipped.
  void update(const SapProxies& proxies, int8_t layer_depth, SapPairReport& report, uint64_t box_stamp = 0);
#ifndef NDEBUG
  // Stops the program unless the axes are sorted, in bounds and carry every proxy's current ends:
  // what a skipped re-sort relies on.
  void check_synced(const SapProxies& proxies) const;
#endif
  // Drops from the queue, unregistered, every proxy whose box misses the region's bounds.
  void leave_out_of_bounds_proxies(const SapProxies& proxies);

  bool operator==(const SapRegion& o) const {
    return axes == o.axes && existing_proxies == o.existing_proxies && to_insert == o.to_insert &&
           subregions == o.subregions && index_in_parent == o.index_in_parent &&
           pending_updates == o.pending_updates && needs_cleanup == o.needs_cleanup &&
           subproper_count == o.subproper_count && left_out == o.left_out;
  }

 private:
  bool mark_new_proxy(uint32_t proxy, bool is_subproper);
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
