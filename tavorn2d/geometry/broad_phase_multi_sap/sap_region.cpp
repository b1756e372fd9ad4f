// Region maintenance: registration, the per-update re-sort and prune, batch insertion, and the purges
// the broad phase runs when layers or subregions come and go.
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_region.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/fatal.hpp"
#include "platform/log/log.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

[[noreturn]] void assert_eq_failed(std::size_t left, std::size_t right) {
  platform::fatal("assertion `left == right` failed\n  left: " + std::to_string(left) +
                  "\n right: " + std::to_string(right));
}

void subtract_subproper(std::size_t& count, std::size_t removed) {
  // Tested before subtracting, since the unsigned count would otherwise wrap to a huge value and
  // keep the region alive.
  if (removed > count) platform::fatal("internal error: more sub-proper proxies removed than registered");
  count -= removed;
}

#ifndef NDEBUG
// What a skipped re-sort relies on: every end in order, carrying its proxy's current value, none out
// of bounds. Checked in debug builds, where the whole test suite then vouches for the skip.
void check_axis_synced(const SapAxis& axis, int dim, const SapProxies& proxies) {
  // The first and last entries are the sentinels and are skipped; the order test starts at the
  // second real end, so none is compared with a sentinel.
  for (std::size_t i = 1; i + 1 < axis.endpoints.size(); ++i) {
    const AxisEndpoint& e = axis.endpoints[i];
    const quillet2d::Aabb& box = proxies.aabb(e.proxy());
    const float value = e.is_start() ? box.mins[dim] : box.maxs[dim];
    const bool out = e.is_start() ? value > axis.max_bound : value < axis.min_bound;
    if (e.value != value || (i > 1 && value < axis.endpoints[i - 1].value) || out) {
      platform::fatal("internal error: a region skipped a re-sort its axes needed");
    }
  }
}
#endif

}  // namespace

SapRegion SapRegion::obtain(const quillet2d::Aabb& bounds, std::vector<SapRegion>& pool) {
  if (pool.empty()) {
    SapRegion region;
    region.axes[0] = SapAxis::new_axis(bounds.mins.x, bounds.maxs.x);
    region.axes[1] = SapAxis::new_axis(bounds.mins.y, bounds.maxs.y);
    return region;
  }
  SapRegion region = std::move(pool.back());
  pool.pop_back();
  for (int dim = 0; dim < 2; ++dim) {
    SapAxis& axis = region.axes[static_cast<std::size_t>(dim)];
    axis.reset();
    axis.min_bound = bounds.mins[dim];
    axis.max_bound = bounds.maxs[dim];
  }
  region.pending_updates = 0;
  // Stale bits would make contains() answer true for a newly registered index, and mark_proxy
  // would then schedule re-sorts without ever queueing the proxy.
  region.existing_proxies.clear();
  region.existing_proxies.shrink_to_fit();
  region.index_in_parent = NO_PARENT_SLOT;
  region.subregions.clear();
  region.needs_cleanup = false;
  region.left_out.clear();
  region.synced_stamp = 0;
  // Precondition on whoever fills the pool: a region goes in with no sub-proper proxies and an
  // empty queue. These two are checked rather than reset.
  if (region.subproper_count != 0) assert_eq_failed(region.subproper_count, 0);
  if (!region.to_insert.empty()) platform::fatal("assertion failed: old.to_insert.is_empty()");
  return region;
}

bool SapRegion::mark_new_proxy(uint32_t proxy, bool is_subproper) {
  if (proxy >= existing_proxies.size()) existing_proxies.resize(static_cast<std::size_t>(proxy) + 1, false);
  if (existing_proxies[proxy]) {
    pending_updates = 2;
    return true;
  }
  // Queue entry and bit are set together, so a second mark before the next update only raises
  // pending_updates and does not queue the proxy twice.
  to_insert.push_back(proxy);
  existing_proxies[proxy] = true;
  if (is_subproper) ++subproper_count;
  return false;
}

// Each proxy has a start and an end on both axes, so the axes must drop the same even number:
// three subregions give 6 ends per axis and lower subproper_count by 6 / 2 = 3. Proxies still in
// `to_insert` have no ends yet and stay registered.
void SapRegion::drop_region_endpoints(const SapProxies& proxies) {
  std::array<std::size_t, 2> dropped{0, 0};
  for (std::size_t dim = 0; dim < 2; ++dim) {
    std::erase_if(axes[dim].endpoints, [&](const AxisEndpoint& e) {
      if (e.is_sentinel()) return false;
      const uint32_t id = e.proxy();
      if (id >= proxies.size() || !proxies[id].data.is_region()) return false;
      if (id < existing_proxies.size()) existing_proxies[id] = false;
      ++dropped[dim];
      return true;
    });
  }
  if (dropped[0] != dropped[1]) assert_eq_failed(dropped[0], dropped[1]);
  if (dropped[0] % 2 != 0) assert_eq_failed(dropped[0] % 2, 0);
  subtract_subproper(subproper_count, dropped[0] / 2);
}

void SapRegion::cleanup_after_subregion_removal(const SapProxies& proxies, int8_t layer_depth) {
  if (!needs_cleanup) return;
  for (SapAxis& axis : axes) {
    const std::size_t removed = axis.drop_deleted_proxies(proxies, existing_proxies, layer_depth);
    if (removed > subproper_count) {
      auto log = platform::log::get("tavorn2d::geometry::broad_phase_multi_sap::sap_region");
      if (log->should_log(spdlog::level::debug)) {
        log->debug(
            "Reached unexpected state: attempted to remove more sub-proper proxies than added (removing: {}, "
            "total: {}).",
            removed, subproper_count);
      }
      // Unlike in subtract_subproper, an excess is clamped to 0 instead of being fatal;
      // complete_removals then finds nothing sub-proper left and frees the region.
      subproper_count = 0;
    } else {
      subproper_count -= removed;
    }
  }
  needs_cleanup = false;
}

#ifndef NDEBUG
void SapRegion::check_synced(const SapProxies& proxies) const {
  check_axis_synced(axes[0], 0, proxies);
  check_axis_synced(axes[1], 1, proxies);
}
#endif

void SapRegion::leave_out_of_bounds_proxies(const SapProxies& proxies) {
  // Far from the origin the rounding of a cell key and of the cell's bounds can disagree, so a
  // proxy may be queued in a region it does not reach. Such a proxy stays out of this region rather
  // than stopping the program; the axes' own checks keep guarding every other caller.
  std::erase_if(to_insert, [&](uint32_t id) {
    // Touching counts as inside: with bounds [0, 5] a box starting at 5 stays, one starting at 5.5
    // is left out.
    const quillet2d::Aabb& box = proxies.aabb(id);
    bool inside = true;
    for (std::size_t dim = 0; dim < 2; ++dim) {
      inside = inside && box.mins[static_cast<int>(dim)] <= axes[dim].max_bound &&
               box.maxs[static_cast<int>(dim)] >= axes[dim].min_bound;
    }
    if (inside) {
      // The proxy reaches the region again, so it is forgotten here and a later miss is warned
      // about anew.
      if (!left_out.empty()) std::erase(left_out, id);
      return false;
    }
    // Undoes the registration, so the next mark_proxy queues the proxy again and its box is tested
    // afresh.
    if (id < existing_proxies.size()) existing_proxies[id] = false;
    subtract_subproper(subproper_count, 1);
    if (std::find(left_out.begin(), left_out.end(), id) == left_out.end()) {
      left_out.push_back(id);
      std::ostringstream text;
      text << box;
      platform::log::get("tavorn2d::geometry::broad_phase_multi_sap")
          ->warn("proxy {} with the box {} lies outside its region's bounds ([{}, {}] x [{}, {}]) and is left "
                 "out of it",
                 id, text.str(), axes[0].min_bound, axes[0].max_bound, axes[1].min_bound, axes[1].max_bound);
    }
    return true;
  });
}

void SapRegion::update(const SapProxies& proxies, int8_t layer_depth, SapPairReport& report, uint64_t box_stamp) {
  // A `box_stamp` of 0 never matches, and preupdate_collider_proxy_in zeroes synced_stamp, so
  // either one forces the re-sort.
  const bool synced = box_stamp != 0 && synced_stamp == box_stamp;
  if (pending_updates > 0 && synced) {
    // Sorted, in bounds and current since the last re-sort: another one would neither move an end
    // nor drop a proxy.
#ifndef NDEBUG
    check_synced(proxies);
#endif
    // Counted down just as after a real re-sort, so pending_updates does not depend on whether the
    // work was skipped.
    --pending_updates;
  } else if (pending_updates > 0) {
    std::size_t removed = 0;
    std::size_t removed_subproper = 0;
    for (int dim = 0; dim < 2; ++dim) {
      SapAxis& axis = axes[static_cast<std::size_t>(dim)];
      axis.resort_endpoints(dim, proxies, report);
      const auto [r, s] = axis.drop_out_of_bounds_proxies(proxies, existing_proxies, layer_depth);
      removed += r;
      removed_subproper += s;
    }
    // A proxy can leave the bounds on one axis alone, so ends it still has on the other are purged
    // only after both axes have been pruned.
    if (removed > 0) {
      subtract_subproper(subproper_count, removed_subproper);
      axes[0].drop_dead_endpoints(existing_proxies);
      axes[1].drop_dead_endpoints(existing_proxies);
    }
    --pending_updates;
    synced_stamp = box_stamp;
  }
  if (!to_insert.empty()) {
    leave_out_of_bounds_proxies(proxies);
    // With the whole queue left out nothing was merged, so no further re-sort is scheduled.
    if (to_insert.empty()) return;
    // Only the x insertion is given the report, so the batch's new pairs are not reported from y
    // as well.
    axes[1].insert_batch(1, to_insert, proxies, nullptr);
    axes[0].insert_batch(0, to_insert, proxies, &report);
    to_insert.clear();
    // The next update goes over the axes once more even if no box is marked; a mark arriving
    // before it raises this to 2.
    pending_updates = 1;
  }
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
