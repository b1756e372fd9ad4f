// The multi-layer sweep-and-prune broad phase: every enabled collider's (loosened, possibly
// motion-predicted) box lives in the layer of its size class, cut into square regions that each
// keep sorted interval ends per axis; regions of one layer are themselves boxes in the next larger
// layer, so that boxes of very different sizes still meet. Copying it copies every region.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "platform/containers/insertion_ordered_map.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_layer.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_pair_report.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

struct ColliderHandleHash {
  constexpr uint64_t operator()(ColliderHandle h) const {
    return static_cast<uint64_t>(h.index.index) | (static_cast<uint64_t>(h.index.generation) << 32);
  }
};

// One collider's box for `BroadPhaseMultiSap::update_boxes`; `proxy_index` is the collider's proxy
// (NO_FREE_SLOT for none) and receives the new one.
struct ColliderBox {
  ColliderHandle handle;
  quillet2d::Aabb aabb;
  bool shape_changed = false;
  uint32_t proxy_index = NO_FREE_SLOT;
};

class BroadPhaseMultiSap final : public BroadPhase {
 public:
  BroadPhaseMultiSap() = default;
  BroadPhaseMultiSap(const BroadPhaseMultiSap&) = default;
  BroadPhaseMultiSap(BroadPhaseMultiSap&&) = default;
  BroadPhaseMultiSap& operator=(const BroadPhaseMultiSap&) = default;
  BroadPhaseMultiSap& operator=(BroadPhaseMultiSap&&) = default;

  void update(float dt, float prediction_distance, ColliderSet& colliders, const dynamics::RigidBodySet& bodies,
              std::span<const ColliderHandle> modified_colliders, std::span<const ColliderHandle> removed_colliders,
              std::vector<BroadPhasePairEvent>& out_events) override;

  // The same update for callers that already hold the boxes (loosened and predicted): a box with a
  // non-finite coordinate, an inverted box, or one beyond MAX_CELLS_FROM_ORIGIN regions of its size
  // class from the origin is left out (its collider keeps the proxy it had); the others are clamped
  // into the grid's range.
  void update_boxes(std::span<ColliderBox> boxes, std::span<const ColliderHandle> removed_colliders,
                    std::vector<BroadPhasePairEvent>& out_events);

  // Read access for tests, diagnostics and copies.
  const SapProxies& proxies() const { return proxies_; }
  const std::vector<SapLayer>& layers() const { return layers_; }
  uint8_t smallest_layer() const { return smallest_layer_; }
  uint8_t largest_layer() const { return largest_layer_; }
  const std::vector<SapRegion>& region_pool() const { return region_pool_; }
  // The proxy of a collider, when it has one.
  std::optional<uint32_t> collider_proxy(ColliderHandle handle) const;

  // Same proxies, layers, maps and pool: two equal broad phases answer every update alike.
  bool operator==(const BroadPhaseMultiSap& o) const {
    return proxies_ == o.proxies_ && layers_ == o.layers_ && smallest_layer_ == o.smallest_layer_ &&
           largest_layer_ == o.largest_layer_ && collider_proxies_ == o.collider_proxies_ &&
           region_pool_ == o.region_pool_ && pair_reports_ == o.pair_reports_;
  }

 private:
  // Layer depth `depth`, made and linked into the chain when missing.
  uint8_t ensure_layer_exists(int8_t depth);
  void finalize_layer_insertion(uint8_t layer_id);
  SapLayer& layer(uint8_t id);

  // Step 1: schedules the removed colliders' proxies for deletion.
  void predelete_removed(std::span<const ColliderHandle> removed_colliders);
  // Step 2 for one collider; returns the collider's proxy index (unchanged for a non-finite box).
  uint32_t update_proxy(ColliderHandle handle, uint32_t proxy_index, const quillet2d::Aabb& aabb, bool shape_changed);
  // `aabb` is in the grid's range and `depth` is its size class (read only for a new proxy or a
  // changed shape).
  uint32_t place_proxy(ColliderHandle handle, uint32_t proxy_index, const quillet2d::Aabb& aabb, int8_t depth,
                       bool shape_changed);
  // Steps 3 to 5 up to the release of the removed colliders' proxies.
  // Marks the regions of `home` that may hold ends of a proxy whose box was `box` as needing a re-sort.
  // `cells` is the box's cell range in `home`.
  void unsync_regions_near(SapLayer& home, const quillet2d::Aabb& box, const CellRange& cells);
  // The same by registration instead of by geometry: only a region the proxy is registered in can
  // hold its ends, so unsyncing exactly those is enough. Answers false, having done nothing, when
  // the layer has more than `max_regions` regions.
  bool unsync_regions_holding(SapLayer& layer, uint32_t proxy, std::size_t max_regions);
  // The same for a smaller layer, whose regions the pre-update does not visit: every region whose
  // bounds may meet the box (or, past 64 cells, every region of the broad phase).
  void unsync_smaller_layer_regions_near(SapLayer& other, const quillet2d::Aabb& box);
  // The cells whose regions may meet `box`, given its cell range `cells` in a grid of width `w`.
  static CellSpan cells_meeting(const quillet2d::Aabb& box, const CellRange& cells, float w);
  // Unsyncs the regions of `layer` in the cells of `span`.
  void unsync_cells(SapLayer& layer, const CellSpan& span);
  void update_layers(std::vector<BroadPhasePairEvent>& out_events);
  void propagate_new_regions();
  void update_layer_regions(uint8_t layer_id, std::vector<BroadPhasePairEvent>& out_events);
  void report_events(std::vector<BroadPhasePairEvent>& out_events);
  void complete_layer_removals();
  // Forgets a removed collider and frees its proxy; answers whether it had an entry.
  bool release_removed(ColliderHandle handle);

  SapProxies proxies_;
  std::vector<SapLayer> layers_;
  uint8_t smallest_layer_ = 0;
  uint8_t largest_layer_ = 0;
  // Looked up only, never iterated.
  platform::InsertionOrderedMap<ColliderHandle, uint32_t, ColliderHandleHash> collider_proxies_;
  std::vector<SapRegion> region_pool_;
  SapPairReport pair_reports_;
  // Colliders whose box was left out (not finite, inverted or out of range) and already warned about.
  std::vector<ColliderHandle> left_out_;
  // Lets a region tell that its sorted axes are still current (see SapRegion::synced_stamp). A box
  // moving within its layer unsyncs only the regions around it; anything else (a proxy deleted or
  // moved to another layer, a region removed) raises the stamp, which unsyncs every region. A
  // cache: equality ignores it.
  uint64_t box_stamp_ = 1;
  // Set when the stamp has to be raised before the next re-sorts.
  bool boxes_changed_ = true;
  // Where a collider proxy's box was left by its last placement, so that the next one need not find
  // it again.
  struct KeptPlace {
    // The box's cell range in its own layer.
    CellRange cells;
    // When that range is one cell, the cell's region proxy (else NO_FREE_SLOT); it holds while
    // `region_removals` equals the broad phase's own count, as only a removal frees a cell's region.
    uint32_t region = NO_FREE_SLOT;
    uint64_t region_removals = 0;
    // When `cells` is one cell: a box with mins at or above `inner_min` and maxs at or below
    // `inner_max` has that cell for its range, which then needs no division. Found once per cell
    // and on the safe side (a box beyond them may still lie in the cell); unset, they hold no box.
    quillet2d::Point2 inner_min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    quillet2d::Point2 inner_max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // When `cells` is one cell: the upper edges of the regions below and left of it and the lower
    // edges of those above and right, as the neighbour test computes them. A box strictly between
    // them reaches no neighbour's region; unset, they hold no box.
    quillet2d::Point2 lower_neighbour_edges{std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::infinity()};
    quillet2d::Point2 upper_neighbour_edges{-std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity()};
  };
  // By proxy index. Only a collider proxy's entry is ever read, and only while the proxy lives; a
  // cache: equality ignores it.
  std::vector<KeptPlace> kept_places_;
  // Raised whenever regions may have been removed. A cache counter: equality ignores it.
  uint64_t region_removals_ = 0;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
