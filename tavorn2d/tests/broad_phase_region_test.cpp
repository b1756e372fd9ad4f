// Sweep-and-prune axes and regions on hand-made proxy lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_region.hpp"

namespace bp = tavorn2d::geometry::broad_phase_multi_sap;
using quillet2d::Aabb;
using tavorn2d::geometry::ColliderHandle;

namespace {

constexpr uint32_t SENTINEL = bp::SENTINEL_PROXY;

struct Fixture {
  bp::SapProxies proxies;
  bp::SapPairReport report;

  uint32_t add(const Aabb& box, int8_t depth = 0) {
    const auto n = static_cast<uint32_t>(proxies.size());
    return proxies.insert({bp::SapProxyData::collider(ColliderHandle{{n, 0}}), bp::NO_FREE_SLOT, 0, depth}, box);
  }
  std::vector<std::pair<bp::ProxyPair, bool>> reports() const { return {report.begin(), report.end()}; }
};

constexpr uint32_t START_FLAG = 0x80000000u;

uint32_t start(uint32_t p) { return p | START_FLAG; }

// (value, proxy with START_FLAG on a start) of every end, sentinels included.
std::vector<std::pair<float, uint32_t>> ends(const bp::SapAxis& axis) {
  std::vector<std::pair<float, uint32_t>> out;
  for (const bp::AxisEndpoint& e : axis.endpoints) {
    out.emplace_back(e.value, e.is_start() ? start(e.proxy()) : e.proxy());
  }
  return out;
}

}  // namespace

TEST(SapAxis, BatchInsertSortsStablyAndPlacesEqualValuesAboveExistingEnds) {
  Fixture f;
  const uint32_t a = f.add({{1.0f, 0.0f}, {3.0f, 1.0f}});
  const uint32_t b = f.add({{3.0f, 0.0f}, {4.0f, 1.0f}});
  const uint32_t c = f.add({{3.0f, 0.0f}, {3.0f, 1.0f}});
  bp::SapAxis axis = bp::SapAxis::new_axis(0.0f, 10.0f);
  const std::vector<uint32_t> first{a};
  axis.insert_batch(0, first, f.proxies, nullptr);
  const std::vector<uint32_t> second{b, c};
  axis.insert_batch(0, second, f.proxies, &f.report);
  const std::vector<std::pair<float, uint32_t>> expected{
      {-quillet2d::MAXF, 0xFFFFFFFFu},
      {1.0f, start(a)},
      {3.0f, a},  // the existing end stays below the new ones of equal value
      {3.0f, start(b)},
      {3.0f, start(c)},  // equal new values keep their batch order
      {3.0f, c},
      {4.0f, b},
      {quillet2d::MAXF, SENTINEL},
  };
  EXPECT_EQ(ends(axis), expected);
  // b and c overlap (c starts inside b); a only touches them, and a's end lies below their starts,
  // which the insertion scan does not look back at.
  const std::vector<std::pair<bp::ProxyPair, bool>> pairs{{{b, c}, true}};
  EXPECT_EQ(f.reports(), pairs);
}

TEST(SapAxis, BatchesOfAnySizeComeOutInTheOrderOfAStableSort) {
  // Small batches are sorted in place and large ones by the library; values repeat a lot so that
  // the order among equal ends shows.
  for (const uint32_t count : {2u, 16u, 17u, 40u}) {
    Fixture f;
    std::vector<uint32_t> ids;
    std::vector<std::pair<float, uint32_t>> expected;
    for (uint32_t i = 0; i < count; ++i) {
      const auto lo = static_cast<float>((i * 7) % 5);
      const float hi = lo + static_cast<float>(i % 3);
      ids.push_back(f.add({{lo, 0.0f}, {hi, 1.0f}}));
      expected.emplace_back(lo, start(ids.back()));
      expected.emplace_back(hi, ids.back());
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    expected.insert(expected.begin(), {-quillet2d::MAXF, 0xFFFFFFFFu});
    expected.emplace_back(quillet2d::MAXF, SENTINEL);
    bp::SapAxis axis = bp::SapAxis::new_axis(0.0f, 10.0f);
    axis.insert_batch(0, ids, f.proxies, nullptr);
    EXPECT_EQ(ends(axis), expected) << count << " proxies";
  }
}

TEST(SapAxis, ResortReportsCrossingsButNotTouchingEnds) {
  Fixture f;
  const uint32_t a = f.add({{0.0f, 0.0f}, {1.0f, 1.0f}});
  const uint32_t b = f.add({{2.0f, 0.0f}, {3.0f, 1.0f}});
  bp::SapAxis axis = bp::SapAxis::new_axis(-10.0f, 10.0f);
  const std::vector<uint32_t> ids{a, b};
  axis.insert_batch(0, ids, f.proxies, nullptr);

  // b's start moves onto a's end: equal values do not pass each other, so nothing is reported.
  f.proxies.aabb(b) = {{1.0f, 0.0f}, {3.0f, 1.0f}};
  axis.resort_endpoints(0, f.proxies, f.report);
  EXPECT_TRUE(f.report.empty());

  f.proxies.aabb(b) = {{0.5f, 0.0f}, {3.0f, 1.0f}};
  axis.resort_endpoints(0, f.proxies, f.report);
  EXPECT_EQ(f.reports(), (std::vector<std::pair<bp::ProxyPair, bool>>{{{a, b}, true}}));

  // Moving apart again reports the same pair stopped, in place.
  f.proxies.aabb(b) = {{5.0f, 0.0f}, {6.0f, 1.0f}};
  axis.resort_endpoints(0, f.proxies, f.report);
  EXPECT_EQ(f.reports(), (std::vector<std::pair<bp::ProxyPair, bool>>{{{a, b}, false}}));
}

TEST(SapAxisDeathTest, InsertingABoxOutsideTheBoundsStops) {
  Fixture f;
  const uint32_t a = f.add({{11.0f, 0.0f}, {12.0f, 1.0f}});
  bp::SapAxis axis = bp::SapAxis::new_axis(0.0f, 10.0f);
  const std::vector<uint32_t> ids{a};
  EXPECT_DEATH(axis.insert_batch(0, ids, f.proxies, nullptr),
               "proxy.aabb.mins 11 \\(in Aabb \\{ mins: \\[11, 0\\], maxs: \\[12, 1\\] \\}\\) <= max_bound 10");
  EXPECT_DEATH(bp::SapAxis::new_axis(1.0f, 0.0f), "assertion failed: min_bound <= max_bound");
}

TEST(SapRegion, MarkingAgainSchedulesTwoResortsAndNeverQueuesTwice) {
  Fixture f;
  const uint32_t a = f.add({{0.0f, 0.0f}, {1.0f, 1.0f}});
  std::vector<bp::SapRegion> pool;
  bp::SapRegion region = bp::SapRegion::obtain({{0.0f, 0.0f}, {5.0f, 5.0f}}, pool);
  EXPECT_FALSE(region.mark_proxy(a, true));
  region.update(f.proxies, 0, f.report);
  EXPECT_EQ(region.pending_updates, 1);
  region.update(f.proxies, 0, f.report);
  EXPECT_EQ(region.pending_updates, 0);

  EXPECT_TRUE(region.mark_proxy(a, true));
  EXPECT_TRUE(region.to_insert.empty());
  EXPECT_EQ(region.pending_updates, 2);
  EXPECT_EQ(region.subproper_count, 1u);
  region.update(f.proxies, 0, f.report);
  region.update(f.proxies, 0, f.report);
  EXPECT_EQ(region.pending_updates, 0);
  // Nothing pending and nothing queued: an update changes nothing.
  const bp::SapRegion before = region;
  region.update(f.proxies, 0, f.report);
  EXPECT_EQ(region, before);
}

TEST(SapRegion, AQueuedProxyOutsideTheBoundsIsLeftOutInsteadOfStopping) {
  // The far-out case: a point-sized box one float step below the region it was queued in (at
  // 6.3e7 m floats are 4 apart), on either axis, next to one that fits.
  const float edge = 63297900.0f;
  const float below = std::nextafter(edge, 0.0f);
  for (int dim = 0; dim < 2; ++dim) {
    Fixture f;
    const Aabb bounds =
        dim == 0 ? Aabb{{edge, 0.0f}, {edge + 64.0f, 64.0f}} : Aabb{{0.0f, edge}, {64.0f, edge + 64.0f}};
    const uint32_t fits = f.add(dim == 0 ? Aabb{{edge + 8.0f, 1.0f}, {edge + 16.0f, 2.0f}}
                                         : Aabb{{1.0f, edge + 8.0f}, {2.0f, edge + 16.0f}});
    const uint32_t point = f.add(dim == 0 ? Aabb{{below, 1.0f}, {below, 1.0f}} : Aabb{{1.0f, below}, {1.0f, below}});
    std::vector<bp::SapRegion> pool;
    bp::SapRegion region = bp::SapRegion::obtain(bounds, pool);
    region.mark_proxy(fits, true);
    region.mark_proxy(point, true);
    region.update(f.proxies, 0, f.report);
    EXPECT_TRUE(region.contains(fits)) << dim;
    EXPECT_FALSE(region.contains(point)) << dim;
    EXPECT_EQ(region.subproper_count, 1u) << dim;
    EXPECT_EQ(region.axes[0].endpoints.size(), 4u) << dim;  // two sentinels and the ends of `fits`
    EXPECT_EQ(region.left_out, std::vector<uint32_t>{point}) << dim;
    // Queued again while still outside: still left out; once it reaches the region it goes in.
    region.mark_proxy(point, true);
    region.update(f.proxies, 0, f.report);
    EXPECT_FALSE(region.contains(point)) << dim;
    f.proxies.aabb(point) = dim == 0 ? Aabb{{edge, 1.0f}, {edge, 1.0f}} : Aabb{{1.0f, edge}, {1.0f, edge}};
    region.mark_proxy(point, true);
    region.update(f.proxies, 0, f.report);
    EXPECT_TRUE(region.contains(point)) << dim;
    EXPECT_EQ(region.subproper_count, 2u) << dim;
    EXPECT_TRUE(region.left_out.empty()) << dim;
  }
}

TEST(SapRegion, AProxyLeavingOnEitherAxisIsDroppedInTheSameUpdate) {
  for (int dim = 0; dim < 2; ++dim) {
    SCOPED_TRACE(dim);
    Fixture f;
    const uint32_t a = f.add({{1.0f, 1.0f}, {2.0f, 2.0f}});
    const uint32_t b = f.add({{1.5f, 1.5f}, {3.0f, 3.0f}});
    std::vector<bp::SapRegion> pool;
    bp::SapRegion region = bp::SapRegion::obtain({{0.0f, 0.0f}, {5.0f, 5.0f}}, pool);
    region.mark_proxy(a, true);
    region.mark_proxy(b, true);
    region.update(f.proxies, 0, f.report);
    EXPECT_EQ(f.reports(), (std::vector<std::pair<bp::ProxyPair, bool>>{{{a, b}, true}}));
    f.report.clear();

    Aabb gone = f.proxies.aabb(b);
    gone.mins[dim] = 6.0f;
    gone.maxs[dim] = 7.0f;
    f.proxies.aabb(b) = gone;
    region.update(f.proxies, 0, f.report);
    EXPECT_EQ(f.reports(), (std::vector<std::pair<bp::ProxyPair, bool>>{{{a, b}, false}}));
    EXPECT_FALSE(region.contains(b));
    EXPECT_TRUE(region.contains(a));
    EXPECT_EQ(region.subproper_count, 1u);
    for (const bp::SapAxis& axis : region.axes) EXPECT_EQ(axis.endpoints.size(), 4u);
  }
}

TEST(SapRegion, RecycledRegionsComeBackEmptyWithNewBounds) {
  Fixture f;
  const uint32_t a = f.add({{0.0f, 0.0f}, {1.0f, 1.0f}});
  std::vector<bp::SapRegion> pool;
  bp::SapRegion region = bp::SapRegion::obtain({{0.0f, 0.0f}, {5.0f, 5.0f}}, pool);
  region.mark_proxy(a, false);
  region.subregions.push_back(7);
  region.index_in_parent = 3;
  region.update(f.proxies, 0, f.report);
  pool.push_back(std::move(region));

  const bp::SapRegion reused = bp::SapRegion::obtain({{5.0f, -5.0f}, {10.0f, 0.0f}}, pool);
  EXPECT_TRUE(pool.empty());
  const bp::SapRegion fresh = bp::SapRegion::obtain({{5.0f, -5.0f}, {10.0f, 0.0f}}, pool);
  EXPECT_EQ(reused, fresh);
}
