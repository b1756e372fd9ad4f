// The multi-layer broad phase driven with ready-made boxes: pair events, layers, removals, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/size_class.hpp"

namespace bp = tavorn2d::geometry::broad_phase_multi_sap;
using bp::BroadPhasePairEvent;
using bp::BroadPhasePairEventKind;
using quillet2d::Aabb;
using tavorn2d::geometry::ColliderHandle;

namespace {

ColliderHandle handle(uint32_t i, uint32_t generation = 0) { return ColliderHandle{{i, generation}}; }

Aabb box_at(float x, float y, float hx, float hy) { return {{x - hx, y - hy}, {x + hx, y + hy}}; }

BroadPhasePairEvent add(uint32_t a, uint32_t b) { return {BroadPhasePairEventKind::AddPair, handle(a), handle(b)}; }
BroadPhasePairEvent del(uint32_t a, uint32_t b) { return {BroadPhasePairEventKind::DeletePair, handle(a), handle(b)}; }

// Keeps each collider's proxy index the way the collider set would, and feeds one update.
struct Driver {
  bp::BroadPhaseMultiSap broad_phase;
  std::map<ColliderHandle, uint32_t> proxy_of;

  std::vector<BroadPhasePairEvent> step(std::vector<std::pair<ColliderHandle, Aabb>> moved,
                                        std::vector<ColliderHandle> removed = {}, bool shape_changed = false) {
    std::vector<bp::ColliderBox> boxes;
    for (const auto& [h, box] : moved) {
      auto it = proxy_of.find(h);
      boxes.push_back({h, box, shape_changed || it == proxy_of.end(), it == proxy_of.end() ? bp::NO_FREE_SLOT : it->second});
    }
    std::vector<BroadPhasePairEvent> events;
    broad_phase.update_boxes(boxes, removed, events);
    for (const bp::ColliderBox& b : boxes) {
      if (b.proxy_index != bp::NO_FREE_SLOT) proxy_of[b.handle] = b.proxy_index;
    }
    for (ColliderHandle h : removed) proxy_of.erase(h);
    return events;
  }
};

}  // namespace

TEST(BroadPhaseMultiSap, ApproachingBoxesGiveOneAddWhenTheyFirstOverlapAndOneDeleteWhenTheyPart) {
  Driver d;
  // Both stay inside the region of cell (0, 0) (width 25), so only their order changes.
  EXPECT_TRUE(d.step({{handle(0), box_at(10.0f, 10.0f, 0.5f, 0.5f)}, {handle(1), box_at(13.0f, 10.0f, 0.5f, 0.5f)}}).empty());
  // Box 1 walks left by 0.5 per update: gap 1.5, 1.0, 0.5, 0 (touching), then overlapping.
  std::vector<std::vector<BroadPhasePairEvent>> history;
  for (int i = 1; i <= 8; ++i) {
    history.push_back(d.step({{handle(1), box_at(13.0f - 0.5f * static_cast<float>(i), 10.0f, 0.5f, 0.5f)}}));
  }
  // Touching ends do not pass each other, so the add comes once they truly overlap (update 5).
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    if (i == 4) {
      EXPECT_EQ(history[static_cast<std::size_t>(i)], std::vector<BroadPhasePairEvent>{add(0, 1)});
    } else {
      EXPECT_TRUE(history[static_cast<std::size_t>(i)].empty());
    }
  }
  // Far away again: one delete, then nothing.
  EXPECT_EQ(d.step({{handle(1), box_at(20.0f, 10.0f, 0.5f, 0.5f)}}), std::vector<BroadPhasePairEvent>{del(0, 1)});
  EXPECT_TRUE(d.step({{handle(1), box_at(20.5f, 10.0f, 0.5f, 0.5f)}}).empty());
}

TEST(BroadPhaseMultiSap, FirstColliderMakesLayerZeroAndAMuchSmallerOneMakesTheNewSmallestLayer) {
  Driver d;
  d.step({{handle(0), box_at(0.0f, 0.0f, 0.5f, 0.5f)}});
  ASSERT_EQ(d.broad_phase.layers().size(), 1u);
  EXPECT_EQ(d.broad_phase.layers()[0].depth, 2);
  EXPECT_EQ(d.broad_phase.layers()[0].region_width, 25.0f);

  // A tiny ball-sized box touching the big one from inside lands two layers down.
  const auto events = d.step({{handle(1), box_at(0.45f, 0.1f, 0.01f, 0.01f)}});
  EXPECT_EQ(events, std::vector<BroadPhasePairEvent>{add(0, 1)});
  ASSERT_EQ(d.broad_phase.layers().size(), 2u);
  const bp::SapLayer& small = d.broad_phase.layers()[1];
  EXPECT_EQ(small.depth, -1);
  EXPECT_EQ(d.broad_phase.smallest_layer(), 1);
  EXPECT_EQ(d.broad_phase.largest_layer(), 0);
  EXPECT_EQ(small.larger_layer, std::optional<uint8_t>(0));
  // The small layer's region is a subregion of the layer-0 region under its centre.
  ASSERT_EQ(small.regions.size(), 1u);
  const uint32_t region_proxy = small.regions.begin()->second;
  const uint32_t* parent_proxy = d.broad_phase.layers()[0].regions.find(bp::Cell{0, 0});
  ASSERT_NE(parent_proxy, nullptr);
  const bp::SapRegion& parent = d.broad_phase.proxies()[*parent_proxy].data.as_region();
  EXPECT_EQ(parent.subregions, std::vector<uint32_t>{region_proxy});

  // And the pair stops when the small one leaves.
  EXPECT_EQ(d.step({{handle(1), box_at(0.6f, 0.1f, 0.01f, 0.01f)}}), std::vector<BroadPhasePairEvent>{del(0, 1)});
}

TEST(BroadPhaseMultiSap, RemovedColliderGivesItsDeleteInTheSameUpdateAndFreesItsProxy) {
  Driver d;
  d.step({{handle(0), box_at(0.0f, 0.0f, 0.5f, 0.5f)}, {handle(1), box_at(0.5f, 0.0f, 0.5f, 0.5f)},
          {handle(2), box_at(-0.6f, 0.0f, 0.5f, 0.5f)}});
  const uint32_t freed = d.proxy_of.at(handle(1));
  EXPECT_EQ(d.step({}, {handle(1)}), std::vector<BroadPhasePairEvent>{del(0, 1)});
  EXPECT_EQ(d.broad_phase.proxies().free_head(), freed);
  EXPECT_FALSE(d.broad_phase.collider_proxy(handle(1)).has_value());
  // The next collider takes the freed slot and meets its neighbour again.
  EXPECT_EQ(d.step({{handle(1, 1), box_at(0.45f, 0.0f, 0.5f, 0.5f)}}),
            (std::vector<BroadPhasePairEvent>{{BroadPhasePairEventKind::AddPair, handle(0), handle(1, 1)}}));
  EXPECT_EQ(d.proxy_of.at(handle(1, 1)), freed);
}

TEST(BroadPhaseMultiSap, RemovingWhatWasNeverAddedDoesNothing) {
  Driver d;
  EXPECT_TRUE(d.step({}, {handle(3), handle(4)}).empty());
  EXPECT_TRUE(d.broad_phase.layers().empty());
  EXPECT_EQ(d.broad_phase.proxies().size(), 0u);
}

TEST(BroadPhaseMultiSap, CrossingARegionBorderKeepsExactlyOnePair) {
  Driver d;
  // Regions of depth 2 are 25 wide; both boxes walk together across x = 25 and back.
  d.step({{handle(0), box_at(23.0f, 5.0f, 0.5f, 0.5f)}, {handle(1), box_at(23.6f, 5.0f, 0.5f, 0.5f)}});
  std::set<std::pair<ColliderHandle, ColliderHandle>> active{{handle(0), handle(1)}};
  for (int i = 1; i <= 12; ++i) {
    const float x = 23.0f + 0.4f * static_cast<float>(i <= 6 ? i : 12 - i);
    // Entering a region where the partner already is reports the pair again (the narrow phase
    // keeps one pair), but it is never deleted on the way.
    for (const BroadPhasePairEvent& e :
         d.step({{handle(0), box_at(x, 5.0f, 0.5f, 0.5f)}, {handle(1), box_at(x + 0.6f, 5.0f, 0.5f, 0.5f)}})) {
      EXPECT_EQ(e, add(0, 1)) << i;
      active.insert({e.collider1, e.collider2});
    }
  }
  EXPECT_EQ(active.size(), 1u);
  // Leaving again gives exactly one delete even though both share two regions.
  EXPECT_EQ(d.step({{handle(1), box_at(30.0f, 5.0f, 0.5f, 0.5f)}}), std::vector<BroadPhasePairEvent>{del(0, 1)});
}

TEST(BroadPhaseMultiSap, AGrownShapeMovesUpALayerAndAShrunkOneStays) {
  Driver d;
  d.step({{handle(0), box_at(0.0f, 0.0f, 0.5f, 0.5f)}});
  const uint32_t proxy = d.proxy_of.at(handle(0));
  d.step({{handle(0), box_at(0.0f, 0.0f, 0.05f, 0.05f)}}, {}, true);
  EXPECT_EQ(d.broad_phase.proxies()[proxy].layer_depth, 2);
  d.step({{handle(0), box_at(0.0f, 0.0f, 20.0f, 15.0f)}}, {}, false);
  EXPECT_EQ(d.broad_phase.proxies()[proxy].layer_depth, 2) << "no shape change, no move";
  d.step({{handle(0), box_at(0.0f, 0.0f, 20.0f, 15.0f)}}, {}, true);
  EXPECT_EQ(d.broad_phase.proxies()[proxy].layer_depth, 4);
  // Its old layer's regions no longer count it and are freed into the pool.
  EXPECT_TRUE(d.broad_phase.layers()[0].regions.empty());
  EXPECT_FALSE(d.broad_phase.region_pool().empty());
}

TEST(BroadPhaseMultiSap, NonFiniteBoxesStayOutOfTheGrid) {
  Driver d;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(d.step({{handle(0), Aabb{{0.0f, 0.0f}, {inf, 1.0f}}}, {handle(1), Aabb{{nan, 0.0f}, {1.0f, 1.0f}}}}).empty());
  EXPECT_EQ(d.broad_phase.proxies().size(), 0u);
  EXPECT_FALSE(d.broad_phase.collider_proxy(handle(0)).has_value());
  // Huge finite boxes are clamped into the grid instead.
  d.step({{handle(2), Aabb{{-1e38f, -1.0f}, {1e38f, 1.0f}}}});
  EXPECT_EQ(d.broad_phase.proxies().aabb(d.proxy_of.at(handle(2))).mins.x, -bp::MAX_REGION_WIDTH);
}

namespace {

// Pseudo-random walk of boxes of very different sizes with insertions and removals; returns every
// event and checks after each update that the pairs the events leave active are exactly the
// overlapping ones.
std::vector<BroadPhasePairEvent> random_walk(Driver& d, uint32_t seed, int updates, bp::BroadPhaseMultiSap* copy_at_half,
                                             std::map<ColliderHandle, Aabb>* boxes_at_half) {
  uint32_t s = seed;
  auto next = [&]() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) * 0x1p-24f;
  };
  std::map<ColliderHandle, Aabb> boxes;
  std::set<std::pair<ColliderHandle, ColliderHandle>> active;
  std::vector<BroadPhasePairEvent> all;
  // Every depth the walk can reach gets its layer first, smallest first, far from the walk: a layer
  // created between two others in the same update as its upper neighbour's new subregions leaves
  // stale bookkeeping behind (see SapLayer::unregister_all_subregions), which this walk is not about.
  // (Not too far: at 1e5 m the smallest seed, 3 mm wide, rounds to a point and belongs to no layer.)
  std::vector<std::pair<ColliderHandle, Aabb>> layer_seeds;
  for (int depth = -2; depth <= 6; ++depth) {
    const float h = static_cast<float>(std::pow(5.0, depth)) / 20.0f * 0.70710677f;
    layer_seeds.emplace_back(handle(static_cast<uint32_t>(1000 + depth)),
                             box_at(1e3f + 1e2f * static_cast<float>(depth), 1e3f, h, h));
  }
  d.step(layer_seeds);
  uint32_t generation = 0;
  const float sizes[] = {0.01f, 0.2f, 0.5f, 3.0f, 40.0f};
  for (int u = 0; u < updates; ++u) {
    if (u == updates / 2 && copy_at_half != nullptr) {
      *copy_at_half = d.broad_phase;
      *boxes_at_half = boxes;
    }
    std::vector<std::pair<ColliderHandle, Aabb>> moved;
    std::vector<ColliderHandle> removed;
    for (uint32_t i = 0; i < 24; ++i) {
      const float r = next();
      auto it = std::find_if(boxes.begin(), boxes.end(), [&](const auto& e) { return e.first.index.index == i; });
      if (it == boxes.end()) {
        if (r < 0.3f) {
          const float h = sizes[i % 5] * (0.5f + next());
          const ColliderHandle c = handle(i, generation++);
          boxes[c] = box_at(next() * 60.0f - 30.0f, next() * 60.0f - 30.0f, h, h * (0.3f + next()));
          moved.emplace_back(c, boxes[c]);
        }
      } else if (r < 0.04f) {
        removed.push_back(it->first);
        boxes.erase(it);
      } else if (r < 0.7f) {
        const Aabb b = it->second;
        const quillet2d::Vector2 step{(next() - 0.5f) * 3.0f, (next() - 0.5f) * 3.0f};
        it->second = {b.mins + step, b.maxs + step};
        moved.emplace_back(it->first, it->second);
      }
    }
    const auto events = d.step(moved, removed);
    for (const BroadPhasePairEvent& e : events) {
      if (e.kind == BroadPhasePairEventKind::AddPair) {
        active.insert({e.collider1, e.collider2});
      } else {
        active.erase({e.collider1, e.collider2});
      }
    }
    all.insert(all.end(), events.begin(), events.end());
    // A pair of two colliders removed in the same update is not reported (both carry the deleted
    // marker and so still overlap); the narrow phase drops it with the colliders.
    std::erase_if(active, [&](const auto& pair) {
      return std::count(removed.begin(), removed.end(), pair.first) > 0 &&
             std::count(removed.begin(), removed.end(), pair.second) > 0;
    });
    std::set<std::pair<ColliderHandle, ColliderHandle>> expected;
    for (auto a = boxes.begin(); a != boxes.end(); ++a) {
      for (auto b = std::next(a); b != boxes.end(); ++b) {
        if (a->second.intersects(b->second)) {
          const uint32_t pa = d.proxy_of.at(a->first);
          const uint32_t pb = d.proxy_of.at(b->first);
          expected.insert(pa < pb ? std::pair{a->first, b->first} : std::pair{b->first, a->first});
        }
      }
    }
    EXPECT_EQ(active, expected) << "update " << u;
    if (active != expected) break;
  }
  return all;
}

}  // namespace

TEST(BroadPhaseMultiSap, RandomWalkKeepsExactlyTheOverlappingPairsActive) {
  Driver d;
  random_walk(d, 7u, 300, nullptr, nullptr);
  EXPECT_EQ(d.broad_phase.layers().size(), 9u);
}

TEST(BroadPhaseMultiSap, EventsRepeatAcrossRunsAndAfterACopy) {
  Driver first;
  bp::BroadPhaseMultiSap snapshot;
  std::map<ColliderHandle, Aabb> boxes_at_half;
  const auto events = random_walk(first, 99u, 120, &snapshot, &boxes_at_half);
  Driver second;
  EXPECT_EQ(random_walk(second, 99u, 120, nullptr, nullptr), events);
  EXPECT_EQ(first.broad_phase, second.broad_phase);

  // A copy is independent of its source: stepping the source leaves it as it was.
  const bp::BroadPhaseMultiSap untouched = snapshot;
  first.step({{handle(50), box_at(0.0f, 0.0f, 100.0f, 100.0f)}});
  EXPECT_EQ(snapshot, untouched);
  // Stepping the copy and the source from the same state gives the same events.
  Driver a;
  a.broad_phase = snapshot;
  Driver b;
  b.broad_phase = snapshot;
  for (const auto& [h, box] : boxes_at_half) {
    const auto proxy = snapshot.collider_proxy(h);
    ASSERT_TRUE(proxy.has_value());
    a.proxy_of[h] = *proxy;
    b.proxy_of[h] = *proxy;
  }
  std::vector<std::pair<ColliderHandle, Aabb>> moved;
  for (const auto& [h, box] : boxes_at_half) moved.emplace_back(h, Aabb{box.mins + quillet2d::Vector2{0.7f, 0.3f}, box.maxs + quillet2d::Vector2{0.7f, 0.3f}});
  EXPECT_EQ(a.step(moved), b.step(moved));
  EXPECT_EQ(a.broad_phase, b.broad_phase);
}

TEST(BroadPhaseMultiSap, ABoxLeavingARegionFromItsEdgeIsDroppedThereAlthoughItsCellsNoLongerReachIt) {
  // Without and with far boxes keeping more regions of the layer alive: the broad phase finds the
  // regions that may hold the box's ends by registration in a layer of few regions and by the cell
  // edges the box reaches in one of many.
  for (const uint32_t far_boxes : {0u, 4u}) {
    SCOPED_TRACE(testing::Message() << far_boxes << " far boxes");
    Driver d;
    // Box 0 keeps region (0, 0) alive; box 1 starts inside it, near its right edge at x = 25.
    std::vector<std::pair<ColliderHandle, Aabb>> first{{handle(0), box_at(12.5f, 10.0f, 0.5f, 0.5f)},
                                                       {handle(1), box_at(24.0f, 10.0f, 0.5f, 0.5f)}};
    for (uint32_t i = 0; i < far_boxes; ++i) {
      first.emplace_back(handle(2 + i), box_at(112.5f + 25.0f * static_cast<float>(i), 110.0f, 0.5f, 0.5f));
    }
    d.step(first);
    ASSERT_EQ(d.broad_phase.layers()[0].regions.size(), 1u + far_boxes);
    // Resting exactly on the edge: still held by region (0, 0), whose cells it no longer covers.
    d.step({{handle(1), Aabb{{25.0f, 9.5f}, {26.0f, 10.5f}}}});
    const uint32_t proxy = d.proxy_of.at(handle(1));
    const auto region_holds_box_1 = [&] {
      const uint32_t* region = d.broad_phase.layers()[0].regions.find(bp::Cell{0, 0});
      return region != nullptr && d.broad_phase.proxies()[*region].data.as_region().contains(proxy);
    };
    ASSERT_TRUE(region_holds_box_1());
    // Off the edge: the move's cells start at cell (1, 0), yet the region's pending re-sort must
    // still see the new ends and let the box go.
    d.step({{handle(1), Aabb{{26.0f, 9.5f}, {27.0f, 10.5f}}}});
    EXPECT_FALSE(region_holds_box_1());
  }
}

TEST(BroadPhaseMultiSap, ABoxSteppingOverACellEdgeOneFloatAtATimeIsInTheRegionOfEveryCellItCovers) {
  // Boxes of three size classes (regions 1, 0.2 and 0.04 wide: the edges of the last two are no
  // floats, so where a coordinate changes cell is up to the rounding of its division), each
  // stepping over an edge one float at a time with its upper or its lower side, along x or y.
  struct Case {
    float half;
    int32_t cell;  // the edge is this cell's lower one
    int axis;
    bool upward;
  };
  const std::vector<Case> cases{
      {0.05f, 7, 0, true},    {0.05f, -3, 1, false}, {0.05f, 0, 0, true},  {0.01f, 7, 0, true},
      {0.01f, -3, 1, true},   {0.01f, 13, 1, false}, {0.01f, 0, 1, false}, {0.002f, 7, 0, true},
      {0.002f, -3, 0, false}, {0.002f, 29, 1, true}, {0.002f, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "half " << c.half << " cell " << c.cell << " axis " << c.axis);
    const float w = bp::region_width(bp::layer_depth_of(box_at(0.0f, 0.0f, c.half, c.half)));
    const float edge = static_cast<float>(c.cell) * w;
    const float toward = c.upward ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    // The moving side starts a few floats short of the edge; the other side lies a box behind it.
    float side = edge;
    for (int i = 0; i < 8; ++i) side = std::nextafter(side, -toward);
    const float other = 0.5f * w + static_cast<float>(c.cell) * w;
    Driver d;
    for (int step = 0; step < 16; ++step, side = std::nextafter(side, toward)) {
      const float lo = c.upward ? side - 2.0f * c.half : side;
      const float hi = c.upward ? side : side + 2.0f * c.half;
      const Aabb box =
          c.axis == 0 ? Aabb{{lo, other}, {hi, other + 2.0f * c.half}} : Aabb{{other, lo}, {other + 2.0f * c.half, hi}};
      d.step({{handle(0), box}});
      const uint32_t proxy = d.proxy_of.at(handle(0));
      const bp::SapLayer& layer = d.broad_phase.layers()[d.broad_phase.proxies()[proxy].layer_id];
      ASSERT_EQ(layer.region_width, w);
      const bp::CellRange range = bp::cell_range(box, w);
      for (int32_t x = range.start.x; x <= range.end.x; ++x) {
        for (int32_t y = range.start.y; y <= range.end.y; ++y) {
          const uint32_t* region = layer.regions.find(bp::Cell{x, y});
          ASSERT_NE(region, nullptr) << "step " << step << " cell " << x << ", " << y;
          EXPECT_TRUE(d.broad_phase.proxies()[*region].data.as_region().contains(proxy))
              << "step " << step << " cell " << x << ", " << y;
        }
      }
    }
  }
}
