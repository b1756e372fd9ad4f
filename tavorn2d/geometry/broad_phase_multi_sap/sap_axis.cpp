// Axis maintenance. Reports go into an insertion-ordered map, so the order in which this file visits
// ends decides the order of new contact pairs downstream: every loop here runs in list order.
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_axis.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "platform/fatal.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

bool is_registered(const ProxyBitSet& existing, uint32_t id) { return id < existing.size() && existing[id]; }

void report_pair(SapPairReport& report, uint32_t a, uint32_t b, bool started) {
  if (a == b) platform::fatal("internal error: a proxy was paired with itself");
  report.insert(a < b ? ProxyPair{a, b} : ProxyPair{b, a}, started);
}

[[noreturn]] void out_of_bounds(const char* what, float coordinate, const quillet2d::Aabb& box, const char* relation,
                                float bound) {
  std::ostringstream text;
  text << "proxy.aabb." << what << " " << coordinate << " (in " << box << ") " << relation << " " << bound;
  platform::fatal(text.str());
}

// Unregisters `id` when it is registered; answers whether it counts as sub-proper.
bool unregister(ProxyBitSet& existing, uint32_t id, const SapProxies& proxies, int8_t layer_depth, bool& removed) {
  removed = false;
  if (!is_registered(existing, id)) return false;
  existing[id] = false;
  removed = true;
  return layer_depth >= proxies[id].layer_depth;
}

// Moves the end at `i`, whose new value `value` lies below the end before it, down to its place,
// reporting the pairs it crosses. Kept out of the scan below so that the scan's few values stay in
// registers: most re-sorts move no end at all.
template <int Dim>
[[gnu::noinline]] void sink_end(AxisEndpoint* ends, std::size_t i, AxisEndpoint endpoint, float value,
                                const SapProxies& proxies, SapPairReport& report) {
  const uint32_t a = endpoint.proxy();
  const quillet2d::Aabb& box_a = proxies.aabb(a);
  std::size_t j = i;
  // j > 1 keeps the start sentinel in place even for a value below every float.
  while (j > 1 && value < ends[j - 1].value) {
    const AxisEndpoint moved = ends[j - 1];
    ends[j] = moved;
    if (endpoint.is_start() && moved.is_end()) {
      const uint32_t b = moved.proxy();
      if (box_a.intersects(proxies.aabb(b))) report_pair(report, a, b, true);
    } else if (endpoint.is_end() && moved.is_start()) {
      const uint32_t b = moved.proxy();
      if (!box_a.intersects(proxies.aabb(b))) report_pair(report, a, b, false);
    }
    --j;
  }
  ends[j] = {value, endpoint.packed};
}

// The axis index is a template argument and the proxy list is read through one pointer, so the
// pass over ends that keep their place stays short: this loop runs for every end of every region
// whose boxes moved.
template <int Dim>
void resort_axis(std::vector<AxisEndpoint>& endpoints, const SapProxies& proxies, SapPairReport& report) {
  static_assert(sizeof(quillet2d::Aabb) == 4 * sizeof(float) && offsetof(quillet2d::Aabb, maxs) == 2 * sizeof(float) &&
                    sizeof(quillet2d::Point2) == 2 * sizeof(float),
                "an end's value is read at byte 8 * packed + 4 * Dim of the box list");
  // Nothing here resizes either list, so their storage stays put while pairs are reported.
  AxisEndpoint* const ends = endpoints.data();
  const std::size_t count = endpoints.size();
  if (count < 2) return;
  const auto* const box_bytes = reinterpret_cast<const unsigned char*>(proxies.boxes());
  // A packed end is below this exactly when its proxy index is below the proxy count.
  const std::size_t packed_limit = proxies.size() * 2;
  const std::size_t last = count - 1;
  // The value of ends[i - 1] as iteration i starts, kept out of memory. The first end needs no case
  // of its own: moving it stops at once at the start sentinel, which is the same as keeping it.
  float previous = ends[0].value;
  for (std::size_t i = 1; i < last; ++i) {
    const AxisEndpoint endpoint = ends[i];
    if (endpoint.packed >= packed_limit) platform::fatal("Index out of bounds.");
    // The start's minimum or the end's maximum, found without a branch on which it is.
    float value;
    std::memcpy(&value, box_bytes + std::size_t{endpoint.packed} * 8 + Dim * sizeof(float), sizeof value);
    // Most ends keep their place: only the value is refreshed.
    if (!(value < previous)) {
      ends[i].value = value;
      previous = value;
      continue;
    }
    sink_end<Dim>(ends, i, endpoint, value, proxies, report);
    // The largest end so far now sits at i: the one that was there before, or this one if it stayed.
    previous = ends[i].value;
  }
}

}  // namespace

SapAxis SapAxis::new_axis(float min_bound, float max_bound) {
  if (!(min_bound <= max_bound)) platform::fatal("assertion failed: min_bound <= max_bound");
  SapAxis axis;
  axis.min_bound = min_bound;
  axis.max_bound = max_bound;
  axis.endpoints = {AxisEndpoint::start_sentinel(), AxisEndpoint::end_sentinel()};
  return axis;
}

void SapAxis::reset() {
  new_endpoints.clear();
  endpoints.clear();
  endpoints.push_back(AxisEndpoint::start_sentinel());
  endpoints.push_back(AxisEndpoint::end_sentinel());
}

void SapAxis::insert_batch(int dim, std::span<const uint32_t> ids, const SapProxies& proxies, SapPairReport* report) {
  if (ids.empty()) return;
  new_endpoints.clear();
  for (uint32_t id : ids) {
    const quillet2d::Aabb& box = proxies.aabb(id);
    // Written as negated tests so that a NaN coordinate stops here too instead of reaching the sort.
    if (!(box.mins[dim] <= max_bound)) out_of_bounds("mins", box.mins[dim], box, "<= max_bound", max_bound);
    if (!(box.maxs[dim] >= min_bound)) out_of_bounds("maxs", box.maxs[dim], box, ">= min_bound", min_bound);
    new_endpoints.emplace_back(AxisEndpoint::start_endpoint(box.mins[dim], id), 0);
    new_endpoints.emplace_back(AxisEndpoint::end_endpoint(box.maxs[dim], id), 0);
  }
  // Stable, so equal values keep the order above and the result does not depend on the library. Any
  // stable sort gives this one order; a batch of a few proxies (the usual one) is sorted in place,
  // without the buffer the library's sort allocates.
  const auto below = [](const auto& a, const auto& b) { return a.first.value < b.first.value; };
  constexpr std::size_t kInPlaceSortLimit = 32;
  if (new_endpoints.size() <= kInPlaceSortLimit) {
    for (std::size_t i = 1; i < new_endpoints.size(); ++i) {
      const std::pair<AxisEndpoint, std::size_t> item = new_endpoints[i];
      std::size_t j = i;
      for (; j > 0 && below(item, new_endpoints[j - 1]); --j) new_endpoints[j] = new_endpoints[j - 1];
      new_endpoints[j] = item;
    }
  } else {
    std::stable_sort(new_endpoints.begin(), new_endpoints.end(), below);
  }

  // Merge from the back; an existing end equal in value to a new one stays below it.
  std::size_t e = endpoints.size() - 2;
  endpoints.resize(endpoints.size() + new_endpoints.size(), AxisEndpoint::end_sentinel());
  std::size_t s = endpoints.size() - 2;
  for (std::size_t k = new_endpoints.size(); k-- > 0;) {
    auto& [endpoint, position] = new_endpoints[k];
    while (e > 0 && endpoints[e].value > endpoint.value) {
      endpoints[s] = endpoints[e];
      --s;
      --e;
    }
    endpoints[s] = endpoint;
    position = s;
    --s;
  }

  if (report == nullptr) return;
  for (const auto& [endpoint, position] : new_endpoints) {
    if (!endpoint.is_start()) continue;
    const uint32_t a = endpoint.proxy();
    const quillet2d::Aabb& box_a = proxies.aabb(a);
    const float min = endpoint.value;
    const float max = box_a.maxs[dim];
    for (std::size_t k = position + 1; k + 1 < endpoints.size(); ++k) {
      const AxisEndpoint other = endpoints[k];
      const uint32_t b = other.proxy();
      if (b == a) continue;
      const quillet2d::Aabb& box_b = proxies.aabb(b);
      const bool candidate = other.is_start() ? other.value < max : box_b.mins[dim] <= min;
      if (candidate && box_a.intersects(box_b)) report_pair(*report, a, b, true);
    }
  }
  new_endpoints.clear();
}

void SapAxis::resort_endpoints(int dim, const SapProxies& proxies, SapPairReport& report) {
  if (dim == 0) {
    resort_axis<0>(endpoints, proxies, report);
  } else {
    resort_axis<1>(endpoints, proxies, report);
  }
}

namespace {

// Whether the ends lying beyond the bounds include the end of a proxy wholly below them or the start
// of one wholly above: the only ends a drop acts on.
bool has_proxy_outside(const std::vector<AxisEndpoint>& endpoints, float min_bound, float max_bound) {
  for (std::size_t i = 0; i < endpoints.size() && endpoints[i].value < min_bound; ++i) {
    if (endpoints[i].is_end() && !endpoints[i].is_sentinel()) return true;
  }
  for (std::size_t i = endpoints.size(); i-- > 0 && endpoints[i].value > max_bound;) {
    if (endpoints[i].is_start() && !endpoints[i].is_sentinel()) return true;
  }
  return false;
}

// The drop itself, out of line so that the usual pass, which finds nothing to drop, stays a plain
// scan.
[[gnu::noinline]] std::pair<std::size_t, std::size_t> drop_proxies_outside(const std::vector<AxisEndpoint>& endpoints,
                                                                           float min_bound, float max_bound,
                                                                           const SapProxies& proxies,
                                                                           ProxyBitSet& existing, int8_t layer_depth) {
  std::size_t removed = 0;
  std::size_t removed_subproper = 0;
  auto drop = [&](const AxisEndpoint& endpoint) {
    bool was_removed = false;
    const bool subproper = unregister(existing, endpoint.proxy(), proxies, layer_depth, was_removed);
    if (was_removed) ++removed;
    if (subproper) ++removed_subproper;
  };
  for (std::size_t i = 0; i < endpoints.size() && endpoints[i].value < min_bound; ++i) {
    if (endpoints[i].is_end() && !endpoints[i].is_sentinel()) drop(endpoints[i]);
  }
  for (std::size_t i = endpoints.size(); i-- > 0 && endpoints[i].value > max_bound;) {
    if (endpoints[i].is_start() && !endpoints[i].is_sentinel()) drop(endpoints[i]);
  }
  return {removed, removed_subproper};
}

}  // namespace

std::pair<std::size_t, std::size_t> SapAxis::drop_out_of_bounds_proxies(const SapProxies& proxies,
                                                                        ProxyBitSet& existing, int8_t layer_depth) {
  // Most re-sorts leave every proxy meeting the bounds.
  if (!has_proxy_outside(endpoints, min_bound, max_bound)) return {0, 0};
  return drop_proxies_outside(endpoints, min_bound, max_bound, proxies, existing, layer_depth);
}

void SapAxis::drop_dead_endpoints(const ProxyBitSet& existing) {
  std::erase_if(endpoints, [&](const AxisEndpoint& e) { return !e.is_sentinel() && !is_registered(existing, e.proxy()); });
}

std::size_t SapAxis::drop_deleted_proxies(const SapProxies& proxies, ProxyBitSet& existing, int8_t layer_depth) {
  std::size_t removed_subproper = 0;
  std::erase_if(endpoints, [&](const AxisEndpoint& e) {
    if (e.is_sentinel()) return false;
    const uint32_t id = e.proxy();
    if (proxies.aabb(id).mins.x != DELETED_BOX_MARK) return false;
    bool was_removed = false;
    if (unregister(existing, id, proxies, layer_depth, was_removed)) ++removed_subproper;
    return true;
  });
  return removed_subproper;
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
