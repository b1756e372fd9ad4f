// The broad phase's layer chain and its per-update driver. Every loop runs over ordered lists (the
// caller's handle lists, layers along the chain, regions in map order), so the events come out in
// the same order on every run and in every copy.
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/fatal.hpp"
#include "platform/log/log.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/collider_box.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/size_class.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

// Checks of a layer's own neighbour links: a link to itself or past the list is a broken chain.
void check_neighbour(uint8_t self, uint8_t neighbour, std::size_t layer_count) {
  if (neighbour == self) platform::fatal("Unable to index the same element twice.");
  if (neighbour >= layer_count) platform::fatal("Index out of bounds.");
}

// A box the grid can hold: clamped into the widest regions' range, with the depth of its size class
// when that was asked for.
struct GridBox {
  quillet2d::Aabb box;
  int8_t depth = 0;
};

// The clamped box when the box is finite, not inverted, and near enough to the origin that the
// region keys of its size class stay small exact integers. Without `need_depth` the depth is left
// 0 where the range is settled without it.
std::optional<GridBox> box_in_grid_range(const quillet2d::Aabb& box, bool need_depth) {
  for (int dim = 0; dim < 2; ++dim) {
    if (!std::isfinite(box.mins[dim]) || !std::isfinite(box.maxs[dim]) || !(box.mins[dim] <= box.maxs[dim])) {
      return std::nullopt;
    }
  }
  // Such a box lies far inside the widest regions' range, so clamping would keep it as it is.
  if (!need_depth && surely_within_reach(box)) return GridBox{box, 0};
  // The NaN cases of the library's min and max are settled above, so plain comparisons give the
  // same values.
  const auto clamp = [](float v) {
    const float below = MAX_REGION_WIDTH < v ? MAX_REGION_WIDTH : v;
    return -MAX_REGION_WIDTH > below ? -MAX_REGION_WIDTH : below;
  };
  const quillet2d::Aabb clamped{{clamp(box.mins.x), clamp(box.mins.y)}, {clamp(box.maxs.x), clamp(box.maxs.y)}};
  // Measured in the regions of the box's own size class, the smallest it can live in. Written so
  // that a width of 0 (a box too small for any class) is out of range too.
  const int8_t depth = layer_depth_of(clamped);
  const float reach = MAX_CELLS_FROM_ORIGIN * region_width(depth);
  for (int dim = 0; dim < 2; ++dim) {
    if (!(std::fabs(clamped.mins[dim]) <= reach && std::fabs(clamped.maxs[dim]) <= reach)) return std::nullopt;
  }
  return GridBox{clamped, depth};
}

// The union of two boxes the grid holds. Both are finite, so plain comparisons give what the
// library's merge (which lets a NaN lose) gives, in the same order of operands.
quillet2d::Aabb merged_in_grid(const quillet2d::Aabb& a, const quillet2d::Aabb& b) {
  const auto lower = [](float x, float y) { return y < x ? y : x; };
  const auto upper = [](float x, float y) { return y > x ? y : x; };
  return {{lower(a.mins.x, b.mins.x), lower(a.mins.y, b.mins.y)},
          {upper(a.maxs.x, b.maxs.x), upper(a.maxs.y, b.maxs.y)}};
}

// The next float above a finite `x` (the smallest positive one above either zero).
float next_up(float x) {
  if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
  const auto bits = std::bit_cast<uint32_t>(x);
  return std::bit_cast<float>(x > 0.0f ? bits + 1 : bits - 1);
}

float next_down(float x) { return -next_up(-x); }

// The inner bounds of the cell `key` in a grid of width `w`: a coordinate at or above `low` has a key
// of at least `key`, one at or below `high` a key of at most `key` (a key never decreases as its
// coordinate grows). Found from the cell's edges, which the rounding leaves within a float or two
// of the exact bounds; when a few steps do not settle one, it is left at a value no coordinate
// passes and such a cell is found the usual way.
struct InnerBounds {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
};

InnerBounds inner_bounds(int32_t key, float w) {
  constexpr int kSteps = 4;
  InnerBounds bounds;
  float low = static_cast<float>(key) * w;
  for (int step = 0; step < kSteps && std::isfinite(low); ++step, low = next_up(low)) {
    if (floor_key(low / w) >= key) {
      bounds.low = low;
      break;
    }
  }
  float high = static_cast<float>(int64_t{key} + 1) * w;
  // Every float just below an edge at 0 divides to -0, whose key is 0: start a little lower there.
  high = high == 0.0f ? -0x1p-100f * w : next_down(high);
  for (int step = 0; step < kSteps && std::isfinite(high); ++step, high = next_down(high)) {
    if (floor_key(high / w) <= key) {
      bounds.high = high;
      break;
    }
  }
  return bounds;
}

}  // namespace

std::optional<uint32_t> BroadPhaseMultiSap::collider_proxy(ColliderHandle handle) const {
  if (const uint32_t* index = collider_proxies_.find(handle)) return *index;
  return std::nullopt;
}

SapLayer& BroadPhaseMultiSap::layer(uint8_t id) {
  // Checked by address: a layer record's size is not a power of two, so the vector's count would
  // cost a multiply on every call.
  SapLayer* const found = layers_.data() + id;
  if (found >= std::to_address(layers_.end())) platform::fatal("Index out of bounds.");
  return *found;
}

uint8_t BroadPhaseMultiSap::ensure_layer_exists(int8_t depth) {
  if (layers_.empty()) {
    layers_.push_back(SapLayer::new_layer(depth, 0, std::nullopt, std::nullopt));
    smallest_layer_ = 0;
    largest_layer_ = 0;
    return 0;
  }
  // Layer ids are 8 bits; the id 255 is never handed out.
  auto next_id = [&]() {
    if (layers_.size() >= 255) platform::fatal("assertion `left != right` failed: Not yet implemented.");
    return static_cast<uint8_t>(layers_.size());
  };
  uint8_t current = smallest_layer_;
  while (true) {
    const SapLayer& here = layer(current);
    if (here.depth == depth) return current;
    if (here.depth > depth) {
      const uint8_t id = next_id();
      const std::optional<uint8_t> smaller = here.smaller_layer;
      layers_.push_back(SapLayer::new_layer(depth, id, smaller, current));
      layer(current).smaller_layer = id;
      if (smaller) {
        layer(*smaller).larger_layer = id;
      } else {
        smallest_layer_ = id;
      }
      finalize_layer_insertion(id);
      return id;
    }
    if (!here.larger_layer) break;
    current = *here.larger_layer;
  }
  const uint8_t id = next_id();
  layers_.push_back(SapLayer::new_layer(depth, id, largest_layer_, std::nullopt));
  layer(largest_layer_).larger_layer = id;
  largest_layer_ = id;
  finalize_layer_insertion(id);
  return id;
}

void BroadPhaseMultiSap::finalize_layer_insertion(uint8_t layer_id) {
  // Rare, and it purges region ends from the larger layer: every region re-sorts once.
  boxes_changed_ = true;
  if (const std::optional<uint8_t> larger = layer(layer_id).larger_layer) {
    check_neighbour(layer_id, *larger, layers_.size());
    layer(*larger).unregister_all_subregions(proxies_);
  }
  if (const std::optional<uint8_t> smaller = layer(layer_id).smaller_layer) {
    check_neighbour(layer_id, *smaller, layers_.size());
    // Copy the proxy list first: registering may add regions to the new layer, never to this one.
    std::vector<uint32_t> smaller_regions;
    for (const auto& [cell, region_proxy] : layer(*smaller).regions) smaller_regions.push_back(region_proxy);
    for (uint32_t region_proxy : smaller_regions) layer(layer_id).register_subregion(region_proxy, proxies_, region_pool_);
  }
}

void BroadPhaseMultiSap::predelete_removed(std::span<const ColliderHandle> removed_colliders) {
  if (!removed_colliders.empty()) boxes_changed_ = true;
  for (const ColliderHandle handle : removed_colliders) {
    const uint32_t* proxy = collider_proxies_.find(handle);
    if (proxy == nullptr || *proxy == NO_FREE_SLOT) continue;
    const uint8_t layer_id = proxies_[*proxy].layer_id;
    layer(layer_id).predelete_proxy(*proxy, proxies_);
  }
}

uint32_t BroadPhaseMultiSap::update_proxy(ColliderHandle handle, uint32_t proxy_index, const quillet2d::Aabb& aabb,
                                          bool shape_changed) {
  // The size class decides the layer only for a new proxy or a changed shape.
  const bool need_depth = shape_changed || proxy_index >= proxies_.size();
  const std::optional<GridBox> in_range = box_in_grid_range(aabb, need_depth);
  if (!in_range) {
    // Such a box would corrupt the grid or cost without bound; the collider keeps whatever proxy it
    // had. One warning while it stays out, not one per step.
    if (std::find(left_out_.begin(), left_out_.end(), handle) == left_out_.end()) {
      left_out_.push_back(handle);
      platform::log::get("tavorn2d::geometry::broad_phase_multi_sap")
          ->warn("collider {} has a bounding box that is not finite, inverted or beyond the broad phase's range "
                 "and is left out of the broad phase until it returns",
                 handle.index.index);
    }
    return proxy_index;
  }
  if (!left_out_.empty()) std::erase(left_out_, handle);
  const uint32_t index = place_proxy(handle, proxy_index, in_range->box, in_range->depth, shape_changed);
  if (index != proxy_index) collider_proxies_.insert(handle, index);
  return index;
}

uint32_t BroadPhaseMultiSap::place_proxy(ColliderHandle handle, uint32_t proxy_index, const quillet2d::Aabb& aabb,
                                         int8_t depth, bool shape_changed) {
  quillet2d::Aabb previous = aabb;
  // The old range is the one kept from the last placement unless the proxy is new or has just
  // moved layers.
  bool kept_cells = false;
  // Whether the box lies within the inner bounds of the one cell it was kept in.
  bool stays_in_cell = false;
  KeptPlace kept;
  CellRange old_cells;
  uint32_t index = proxy_index;
  if (proxy_index < proxies_.size()) {
    SapProxy& proxy = proxies_[proxy_index];
    quillet2d::Aabb& box = proxies_.aabb(proxy_index);
    previous = box;
    box = aabb;
    // A proxy never moves down: a shrunk shape keeps its layer.
    if (shape_changed && depth > proxy.layer_depth) {
      boxes_changed_ = true;
      layer(proxy.layer_id).proxy_moved_to_bigger_layer(proxy_index, proxies_);
      const uint8_t layer_id = ensure_layer_exists(depth);
      SapProxy& moved = proxies_[proxy_index];
      moved.layer_id = layer_id;
      moved.layer_depth = layer(layer_id).depth;
    } else {
      SapLayer& home = layer(proxy.layer_id);
      kept_cells = true;
      const KeptPlace& place = kept_places_[proxy_index];
      kept.cells = place.cells;
      kept.region = place.region;
      kept.region_removals = place.region_removals;
      old_cells = kept.cells;
      stays_in_cell = aabb.mins.x >= place.inner_min.x && aabb.mins.y >= place.inner_min.y &&
                      aabb.maxs.x <= place.inner_max.x && aabb.maxs.y <= place.inner_max.y;
#ifndef NDEBUG
      const CellRange direct = cell_range(previous, home.region_width);
      if (direct.start != old_cells.start || direct.end != old_cells.end) {
        platform::fatal("internal error: a collider's kept cell range differs from its box's");
      }
#endif
      // Past a few regions the walk costs more than finding the cells the box reaches: in the home
      // layer that is cheap (the box's own cells are left to the pre-update), in a smaller one not.
      if (!unsync_regions_holding(home, proxy_index, 3)) {
        // A box clear of the edges of its one cell's neighbours has no ends in their regions, and the
        // pre-update visits its own.
        const bool clear =
            previous.mins.x > place.lower_neighbour_edges.x && previous.mins.y > place.lower_neighbour_edges.y &&
            previous.maxs.x < place.upper_neighbour_edges.x && previous.maxs.y < place.upper_neighbour_edges.y;
#ifndef NDEBUG
        if (clear) {
          const CellSpan span = cells_meeting(previous, old_cells, home.region_width);
          if (span.x0 != old_cells.start.x || span.x1 != old_cells.end.x || span.y0 != old_cells.start.y ||
              span.y1 != old_cells.end.y) {
            platform::fatal("internal error: a box clear of its kept cell's neighbour edges meets a neighbour");
          }
        }
#endif
        if (!clear) unsync_regions_near(home, previous, old_cells);
      }
      // A collider also sits in the regions of smaller layers whose region boxes it met. Nothing
      // here adds a layer, so the references stay valid.
      for (std::optional<uint8_t> smaller = home.smaller_layer; smaller && !boxes_changed_;) {
        SapLayer& other = layer(*smaller);
        if (!unsync_regions_holding(other, proxy_index, 8)) unsync_smaller_layer_regions_near(other, previous);
        smaller = other.smaller_layer;
      }
    }
  } else {
    const uint8_t layer_id = ensure_layer_exists(depth);
    index = proxies_.insert(SapProxy{SapProxyData::collider(handle), NO_FREE_SLOT, layer_id, depth}, aabb);
  }

  SapLayer& home = layer(proxies_[index].layer_id);
  const quillet2d::Aabb united = merged_in_grid(aabb, previous);
  // Most moves stay within the one cell the box was kept in; the range of the box, and of its union
  // with the old one, is then that cell.
  CellRange cells = old_cells;
  CellRange united_cells = old_cells;
  if (!stays_in_cell) {
    cells = cell_range(aabb, home.region_width);
    if (!kept_cells) old_cells = cell_range(previous, home.region_width);
    united_cells = merged(cells, old_cells);
  }
#ifndef NDEBUG
  if (stays_in_cell) {
    const CellRange own = cell_range(aabb, home.region_width);
    if (own.start != old_cells.start || own.end != old_cells.start || old_cells.end != old_cells.start) {
      platform::fatal("internal error: a box within its kept cell's inner bounds has another cell range");
    }
  }
  const CellRange direct = cell_range(united, home.region_width);
  if (direct.start != united_cells.start || direct.end != united_cells.end) {
    platform::fatal("internal error: a merged cell range differs from the union's own");
  }
#endif
  // A box that jumped far registers its two ends separately instead of every cell in between. A box
  // of no area (flat, or rounded flat far from the origin) passes the area test whatever its jump,
  // so the number of cells the union covers bounds the work as well.
  // The region of the box's cell range when the box was registered as one piece within one cell.
  uint32_t single_region = NO_FREE_SLOT;
  if (aabb.volume() * 1.25f < united.volume() || cell_count(united_cells) > MAX_CELLS_PER_UPDATE) {
    home.preupdate_collider_proxy(index, aabb, cells, std::nullopt, proxies_, region_pool_);
    home.preupdate_collider_proxy(index, previous, old_cells, aabb, proxies_, region_pool_);
  } else if (kept_cells && kept.region != NO_FREE_SLOT && kept.region_removals == region_removals_ &&
             united_cells.start == united_cells.end) {
    // The box stays in the one cell it was in, whose region is known and still there.
#ifndef NDEBUG
    const uint32_t* direct = home.regions.find(united_cells.start);
    if (direct == nullptr || *direct != kept.region || !(old_cells.start == united_cells.start)) {
      platform::fatal("internal error: a collider's kept region differs from its cell's");
    }
#endif
    home.preupdate_collider_proxy_in(kept.region, index, united, aabb, proxies_);
    single_region = kept.region;
  } else {
    const uint32_t last = home.preupdate_collider_proxy(index, united, united_cells, aabb, proxies_, region_pool_);
    if (united_cells.start == united_cells.end) single_region = last;
  }
  if (index >= kept_places_.size()) kept_places_.resize(static_cast<std::size_t>(index) + 1);
  KeptPlace& place = kept_places_[index];
  if (stays_in_cell) {
    // Same cell, same bounds and edges.
    place.region = single_region;
    place.region_removals = region_removals_;
  } else {
    place = {cells, single_region, region_removals_};
    if (cells.start == cells.end) {
      const float w = home.region_width;
      const Cell c = cells.start;
      const InnerBounds x = inner_bounds(c.x, w);
      const InnerBounds y = inner_bounds(c.y, w);
      place.inner_min = {x.low, y.low};
      place.inner_max = {x.high, y.high};
      // Computed as cells_meeting computes them.
      place.lower_neighbour_edges = {cell_box({c.x - 1, c.y}, w).maxs.x, cell_box({c.x, c.y - 1}, w).maxs.y};
      place.upper_neighbour_edges = {cell_box({c.x + 1, c.y}, w).mins.x, cell_box({c.x, c.y + 1}, w).mins.y};
    }
  }
  return index;
}

// Every region holding a proxy met the proxy's box at its last re-sort (the re-sort drops the
// proxies outside its bounds, and a queued proxy outside them is never merged), so only regions
// whose bounds meet the proxy's old box can hold stale ends of it. Those lie in the box's cell
// range, or next to it where the box reaches the shared edge; the edge is computed exactly as the
// region's own bounds are.
CellSpan BroadPhaseMultiSap::cells_meeting(const quillet2d::Aabb& box, const CellRange& cells, float w) {
  const Cell start = cells.start;
  const Cell end = cells.end;
  return {int64_t{start.x} - (box.mins.x <= cell_box({start.x - 1, start.y}, w).maxs.x ? 1 : 0),
          int64_t{end.x} + (box.maxs.x >= cell_box({end.x + 1, end.y}, w).mins.x ? 1 : 0),
          int64_t{start.y} - (box.mins.y <= cell_box({start.x, start.y - 1}, w).maxs.y ? 1 : 0),
          int64_t{end.y} + (box.maxs.y >= cell_box({end.x, end.y + 1}, w).mins.y ? 1 : 0)};
}

void BroadPhaseMultiSap::unsync_regions_near(SapLayer& home, const quillet2d::Aabb& box, const CellRange& cells) {
  // The regions of the box's cell range are unsynced by the pre-update, which visits them all; a
  // neighbour is looked up only when the box reaches its edge.
  const CellSpan span = cells_meeting(box, cells, home.region_width);
  if (span.x0 == cells.start.x && span.x1 == cells.end.x && span.y0 == cells.start.y && span.y1 == cells.end.y) {
    return;
  }
  unsync_cells(home, span);
}

bool BroadPhaseMultiSap::unsync_regions_holding(SapLayer& layer, uint32_t proxy, std::size_t max_regions) {
  if (layer.regions.size() > max_regions) return false;
  for (const auto& [cell, region_proxy] : layer.regions) {
    SapRegion& region = proxies_[region_proxy].data.as_region();
    if (region.contains(proxy)) region.synced_stamp = 0;
  }
  return true;
}

void BroadPhaseMultiSap::unsync_smaller_layer_regions_near(SapLayer& other, const quillet2d::Aabb& box) {
  unsync_cells(other, cells_meeting(box, cell_range(box, other.region_width), other.region_width));
}

void BroadPhaseMultiSap::unsync_cells(SapLayer& layer, const CellSpan& span) {
  const auto [x0, x1, y0, y1] = span;
  // A range too wide to walk cheaply unsyncs every region instead.
  constexpr int64_t kMaxCells = 64;
  if (x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
    boxes_changed_ = true;
    return;
  }
  // Unsyncing is idempotent and touches only the regions inside the range, so when the layer has
  // fewer regions than the range has cells, looking at each region once is the cheaper way there.
  if (layer.regions.size() < static_cast<std::size_t>((x1 - x0 + 1) * (y1 - y0 + 1))) {
    for (const auto& [cell, region] : layer.regions) {
      if (cell.x >= x0 && cell.x <= x1 && cell.y >= y0 && cell.y <= y1) {
        proxies_[region].data.as_region().synced_stamp = 0;
      }
    }
    return;
  }
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      if (const uint32_t* region = layer.regions.find(Cell{static_cast<int32_t>(x), static_cast<int32_t>(y)})) {
        proxies_[*region].data.as_region().synced_stamp = 0;
      }
    }
  }
}

void BroadPhaseMultiSap::update_layers(std::vector<BroadPhasePairEvent>& out_events) {
  if (boxes_changed_) {
    ++box_stamp_;
    boxes_changed_ = false;
  }
  propagate_new_regions();
  if (layers_.empty()) return;
  uint8_t current = largest_layer_;
  while (true) {
    update_layer_regions(current, out_events);
    const std::optional<uint8_t> smaller = layer(current).smaller_layer;
    if (!smaller) break;
    current = *smaller;
  }
  complete_layer_removals();
}

void BroadPhaseMultiSap::propagate_new_regions() {
  if (layers_.empty()) return;
  uint8_t current = smallest_layer_;
  while (true) {
    SapLayer& here = layer(current);
    const std::optional<uint8_t> larger = here.larger_layer;
    if (!larger) {
      here.new_regions.clear();
      break;
    }
    // Most updates make no region; the list is then left as it is, storage included.
    if (!here.new_regions.empty()) {
      std::vector<uint32_t> fresh = std::move(here.new_regions);
      here.new_regions.clear();
      // Registering may add regions to the larger layer's own list, handled on the next round.
      for (uint32_t region_proxy : fresh) layer(*larger).register_subregion(region_proxy, proxies_, region_pool_);
    }
    current = *larger;
  }
}

void BroadPhaseMultiSap::update_layer_regions(uint8_t layer_id, std::vector<BroadPhasePairEvent>& out_events) {
  SapLayer& here = layer(layer_id);
  for (const auto& [cell, region_proxy] : here.regions) {
    // Updated where it lies: a region's own proxy sits in the larger layer, never in its own axes,
    // and nothing here adds proxies, so the list is not reallocated under this reference.
    SapRegion& region = proxies_[region_proxy].data.as_region();
    // Most regions have nothing to re-sort or merge, and then the update would change nothing.
    if (region.pending_updates > 0 || !region.to_insert.empty()) {
      region.update(proxies_, here.depth, pair_reports_, box_stamp_);
    }
    // Subregions hold proxies of this layer too; they must look again at what moved here. One whose
    // axes are current would only count that update down again when its own layer comes (nothing
    // before that unsyncs it, and marking sets the count rather than adding to it), so it is left
    // as it is.
    for (uint32_t sub : region.subregions) {
      SapRegion& subregion = proxies_[sub].data.as_region();
      if (subregion.synced_stamp != box_stamp_) {
        if (subregion.pending_updates < 1) subregion.pending_updates = 1;
      }
#ifndef NDEBUG
      else {
        subregion.check_synced(proxies_);
      }
#endif
    }
    if (region.subproper_count == 0) here.removal_candidates.push_back(cell);
  }
  // Most layers report nothing, and clearing an empty map would only walk its index.
  if (pair_reports_.empty()) return;
  report_events(out_events);
  pair_reports_.clear();
}

void BroadPhaseMultiSap::report_events(std::vector<BroadPhasePairEvent>& out_events) {
  for (const auto& [pair, started] : pair_reports_) {
    const auto [a, b] = pair;
    if (a == b) platform::fatal("Unable to index the same element twice.");
    if (a >= proxies_.size() || b >= proxies_.size()) platform::fatal("Index out of bounds.");
    SapProxy& first = proxies_[a];
    SapProxy& second = proxies_[b];
    if (first.data.is_collider() && second.data.is_collider()) {
      out_events.push_back({started ? BroadPhasePairEventKind::AddPair : BroadPhasePairEventKind::DeletePair,
                            first.data.as_collider(), second.data.as_collider()});
    } else if (started && first.data.is_collider() != second.data.is_collider()) {
      // The collider also has to meet the boxes of the smaller layer behind that region.
      SapProxy& region = first.data.is_region() ? first : second;
      const uint32_t collider = first.data.is_region() ? b : a;
      region.data.as_region().mark_proxy(collider, false);
    }
  }
}

void BroadPhaseMultiSap::complete_layer_removals() {
  // Removals report nothing, so clearing once here leaves the map as clearing after every layer did
  // (and it is empty already: each layer's update clears it).
  if (!pair_reports_.empty()) pair_reports_.clear();
  uint8_t current = smallest_layer_;
  while (true) {
    // Nothing here adds a layer, so the reference stays valid.
    SapLayer& here = layer(current);
    const std::optional<uint8_t> larger = here.larger_layer;
    // Removing a region deletes its proxy's box and purges ends in its parent.
    if (!here.removal_candidates.empty()) {
      boxes_changed_ = true;
      ++region_removals_;
      SapLayer* larger_layer = larger ? &layer(*larger) : nullptr;
      here.complete_removals(larger_layer, proxies_, region_pool_);
    }
    if (!larger) break;
    current = *larger;
  }
}

bool BroadPhaseMultiSap::release_removed(ColliderHandle handle) {
  const uint32_t* found = collider_proxies_.find(handle);
  if (found == nullptr) return false;
  const uint32_t proxy = *found;
  collider_proxies_.swap_remove(handle);
  if (proxy != NO_FREE_SLOT) proxies_.remove(proxy);
  return true;
}

void BroadPhaseMultiSap::update(float dt, float prediction_distance, ColliderSet& colliders,
                                const dynamics::RigidBodySet& bodies, std::span<const ColliderHandle> modified_colliders,
                                std::span<const ColliderHandle> removed_colliders,
                                std::vector<BroadPhasePairEvent>& out_events) {
  constexpr uint32_t relevant = ColliderChangeFlags::PARENT | ColliderChangeFlags::POSE | ColliderChangeFlags::SHAPE |
                                ColliderChangeFlags::ENABLED_STATE;
  predelete_removed(removed_colliders);
  for (const ColliderHandle handle : modified_colliders) {
    Collider* found = colliders.get_mut_internal(handle);
    if (found == nullptr || !found->is_enabled() || (found->changes & relevant) == 0) continue;
    const quillet2d::Aabb box = collider_box(dt, prediction_distance, *found, bodies);
    Collider& collider = *found;
    collider.proxy_index = update_proxy(handle, collider.proxy_index, box,
                                        (collider.changes & ColliderChangeFlags::SHAPE) != 0);
  }
  update_layers(out_events);
  for (const ColliderHandle handle : removed_colliders) {
    if (!left_out_.empty()) std::erase(left_out_, handle);
    if (!release_removed(handle)) continue;
    if (colliders.contains(handle)) colliders[handle].proxy_index = quillet2d::NO_INDEX;
  }
}

void BroadPhaseMultiSap::update_boxes(std::span<ColliderBox> boxes, std::span<const ColliderHandle> removed_colliders,
                                      std::vector<BroadPhasePairEvent>& out_events) {
  predelete_removed(removed_colliders);
  for (ColliderBox& box : boxes) {
    box.proxy_index = update_proxy(box.handle, box.proxy_index, box.aabb, box.shape_changed);
  }
  update_layers(out_events);
  for (const ColliderHandle handle : removed_colliders) {
    if (!left_out_.empty()) std::erase(left_out_, handle);
    release_removed(handle);
  }
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
