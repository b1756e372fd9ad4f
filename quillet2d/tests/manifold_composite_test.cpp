// Manifolds of composite shapes (polylines) through the dispatcher: one manifold per part (pair)
// met by the tree search, kept with its contacts while it keeps being met, dropped when it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_composite_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_utils.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"

namespace quillet2d {
namespace {

constexpr float kTol = 1e-5f;

Polyline polyline(std::vector<Point2> points) { return Polyline::new_polyline(std::move(points)).value(); }

ConvexPolygon square(float half) {
  return *ConvexPolygon::from_convex_polyline({{-half, -half}, {half, -half}, {half, half}, {-half, half}});
}

Isometry pose(float x, float y, float degrees = 0.0f) {
  return {Rotation::from_angle(degrees * 0.017453292f), {x, y}};
}

// The same manifolds with the same contacts: ids and data exactly, geometry up to rounding (the cheap
// update recomputes the points from the stored ones).
void expect_same_contacts(const std::vector<ContactManifold>& actual, const std::vector<ContactManifold>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const ContactManifold& a = actual[i];
    const ContactManifold& e = expected[i];
    EXPECT_EQ(a.subshape1, e.subshape1);
    EXPECT_EQ(a.subshape2, e.subshape2);
    EXPECT_EQ(a.local_n1, e.local_n1);
    EXPECT_EQ(a.local_n2, e.local_n2);
    ASSERT_EQ(a.points.size(), e.points.size());
    for (std::size_t k = 0; k < a.points.size(); ++k) {
      EXPECT_EQ(a.points[k].fid1, e.points[k].fid1);
      EXPECT_EQ(a.points[k].fid2, e.points[k].fid2);
      EXPECT_EQ(a.points[k].data, e.points[k].data);
      EXPECT_NEAR(a.points[k].dist, e.points[k].dist, kTol);
      EXPECT_NEAR(a.points[k].local_p1.x, e.points[k].local_p1.x, kTol);
      EXPECT_NEAR(a.points[k].local_p1.y, e.points[k].local_p1.y, kTol);
      EXPECT_EQ(a.points[k].local_p2, e.points[k].local_p2);
    }
  }
}

// One collider pair's persistent state.
struct Pair {
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;

  void update(const Isometry& pos12, const Shape& s1, const Shape& s2, float prediction) {
    const DefaultQueryDispatcher dispatcher;
    const QueryResult<void> r = dispatcher.contact_manifolds(pos12, s1, s2, prediction, manifolds, workspace);
    ASSERT_TRUE(r.is_ok());
  }
  std::vector<std::pair<uint32_t, uint32_t>> keys() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const ContactManifold& m : manifolds) out.emplace_back(m.subshape1, m.subshape2);
    return out;
  }
  void stamp() {
    for (std::size_t i = 0; i < manifolds.size(); ++i) {
      for (TrackedContact& p : manifolds[i].points) p.data.normal_impulse = 1.0f + static_cast<float>(i);
    }
  }
};

TEST(CompositeShapeManifolds, HullAbovePlatformSegmentKeepsOneManifoldAndTheCheapPath) {
  const ConvexPolygon hull = square(0.5f);
  const Polyline platform = polyline({{-3.0f, 0.0f}, {3.0f, 0.0f}});
  Pair pair;
  pair.update(pose(0.0f, 0.501f).inverse(), hull, platform, 0.002f);

  ASSERT_EQ(pair.manifolds.size(), 1u);
  const ContactManifold& m = pair.manifolds[0];
  EXPECT_EQ(m.subshape1, 0u);
  EXPECT_EQ(m.subshape2, 0u);
  ASSERT_EQ(m.points.size(), 2u);
  EXPECT_NEAR(m.local_n1.x, 0.0f, kTol);
  EXPECT_NEAR(m.local_n1.y, -1.0f, kTol);
  for (const TrackedContact& p : m.points) {
    EXPECT_NEAR(p.dist, 0.001f, kTol);
    // Shape 1 is the hull: its bottom corners (packed 2i) against the segment's face.
    EXPECT_NEAR(p.local_p1.y, -0.5f, kTol);
    EXPECT_EQ(p.fid2, FeatureId::pack_face(1));
  }

  pair.stamp();
  const std::vector<ContactManifold> before = pair.manifolds;
  const uint64_t runs = separating_direction_pfm_pfm_runs();
  pair.update(pose(0.0f, 0.501f).inverse(), hull, platform, 0.002f);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs);
  expect_same_contacts(pair.manifolds, before);

  // Tilted by two degrees: the normals no longer face each other within a degree.
  pair.update(pose(0.0f, 0.51f, 2.0f).inverse(), hull, platform, 0.002f);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  EXPECT_FALSE(pair.manifolds[0].points.empty());
}

TEST(PolygonalManifold, SquareHullAboveASegmentWithinAndBeyondThePrediction) {
  const ConvexPolygon hull = square(0.5f);
  const Segment platform({-3.0f, 0.0f}, {3.0f, 0.0f});
  const auto view = *hull.as_polygonal_feature_map();
  const Isometry pos12 = pose(0.0f, 0.501f);

  ContactManifold m;
  contact_manifold_pfm_pfm(pos12, platform, 0.0f, nullptr, *view.map, 0.0f, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, 0.001f, kTol);

  // A drift of sqrt(2e-6) sideways is past the cheap update's tolerance.
  uint64_t runs = separating_direction_pfm_pfm_runs();
  contact_manifold_pfm_pfm(pose(0.0014143f, 0.501f), platform, 0.0f, nullptr, *view.map, 0.0f, nullptr, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  // Half a millimetre is not: the points slide along.
  runs = separating_direction_pfm_pfm_runs();
  contact_manifold_pfm_pfm(pose(0.0019143f, 0.5012f), platform, 0.0f, nullptr, *view.map, 0.0f, nullptr, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs);
  for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, 0.0012f, kTol);

  ContactManifold far;
  contact_manifold_pfm_pfm(pos12, platform, 0.0f, nullptr, *view.map, 0.0f, nullptr, 0.0005f, far);
  EXPECT_TRUE(far.points.empty());
  // The separating direction is kept as the next search hint.
  EXPECT_NEAR(far.local_n1.x, 0.0f, kTol);
  EXPECT_NEAR(far.local_n1.y, 1.0f, kTol);
}

TEST(PolygonalManifold, PolygonIdsCarryImpulsesThroughAFullRecomputation) {
  const ConvexPolygon hull = square(0.5f);
  const ConvexPolygon block = square(1.0f);
  const auto v1 = *block.as_polygonal_feature_map();
  const auto v2 = *hull.as_polygonal_feature_map();
  ContactManifold m;
  contact_manifold_pfm_pfm(pose(0.7f, 1.499f), *v1.map, 0.0f, nullptr, *v2.map, 0.0f, nullptr, 0.002f, m);
  ASSERT_EQ(m.points.size(), 2u);
  // The block's top edge is edge 2 (face id 5, vertices 4 and 6); the hull's bottom edge is edge 0.
  for (const TrackedContact& p : m.points) {
    EXPECT_TRUE(p.fid1 == FeatureId::pack_face(5) || p.fid1 == FeatureId::pack_vertex(4)) << p.fid1;
    EXPECT_TRUE(p.fid2 == FeatureId::pack_vertex(0) || p.fid2 == FeatureId::pack_vertex(2) ||
                p.fid2 == FeatureId::pack_face(1))
        << p.fid2;
  }
  m.points[0].data.normal_impulse = 5.0f;
  m.points[1].data.normal_impulse = 6.0f;
  const ContactManifold first = m;

  const uint64_t runs = separating_direction_pfm_pfm_runs();
  contact_manifold_pfm_pfm(pose(0.71f, 1.499f), *v1.map, 0.0f, nullptr, *v2.map, 0.0f, nullptr, 0.002f, m);
  EXPECT_EQ(separating_direction_pfm_pfm_runs(), runs + 1);
  ASSERT_EQ(m.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m.points[i].fid1, first.points[i].fid1);
    EXPECT_EQ(m.points[i].fid2, first.points[i].fid2);
    EXPECT_EQ(m.points[i].data, first.points[i].data);
  }
}

TEST(CompositeShapeManifolds, BallAcrossTheJointOfTwoSegments) {
  const Polyline platform = polyline({{-6.0f, 0.0f}, {-4.0f, 0.0f}, {-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f},
                                      {4.0f, 0.0f}, {6.0f, 0.0f}, {8.0f, 0.0f}});
  const Ball foot(0.13f);
  Pair pair;
  // Segments 2 and 3 meet at x = 0.
  pair.update(pose(0.0f, 0.05f), platform, foot, 0.002f);
  ASSERT_EQ(pair.manifolds.size(), 2u);
  std::vector<uint32_t> parts{pair.manifolds[0].subshape1, pair.manifolds[1].subshape1};
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<uint32_t>{2, 3}));
  for (const ContactManifold& m : pair.manifolds) {
    EXPECT_EQ(m.subshape2, 0u);
    EXPECT_FALSE(m.subshape_pos1.has_value());
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_NEAR(m.points[0].dist, -0.08f, kTol);
  }
  const auto order = pair.keys();
  pair.stamp();
  const std::vector<ContactManifold> before = pair.manifolds;

  // Resting: the same manifolds in the same order with their contacts.
  pair.update(pose(0.0f, 0.05f), platform, foot, 0.002f);
  expect_same_contacts(pair.manifolds, before);

  // Slid right, off the box of segment 2: its manifold and sub-detector go, segment 3 keeps its data.
  pair.update(pose(0.5f, 0.05f), platform, foot, 0.002f);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  EXPECT_EQ(pair.manifolds[0].subshape1, 3u);
  const std::size_t was = order[0].first == 3 ? 0 : 1;
  EXPECT_EQ(pair.manifolds[0].points[0].data, before[was].points[0].data);
  const auto* ws = workspace_downcast<CompositeShapeWorkspace>(pair.workspace.get());
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(ws->sub_detectors.size(), 1u);
  EXPECT_TRUE(ws->sub_detectors.contains(3));
  EXPECT_EQ(ws->sub_detectors.find(3)->manifold_id, 0u);
}

TEST(CompositeShapeManifolds, PolylineSecondPutsThePlainShapeFirst) {
  const Polyline platform = polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}});
  const Ball foot(0.13f);
  Pair pair;
  // The platform seen from the ball: 0.05 below its centre.
  pair.update(pose(-1.0f, -0.05f), foot, platform, 0.002f);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  const ContactManifold& m = pair.manifolds[0];
  EXPECT_EQ(m.subshape1, 0u);
  EXPECT_EQ(m.subshape2, 1u);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0].fid1, 0xC0000000u);
  EXPECT_NEAR(m.points[0].local_p1.y, -0.13f, kTol);
  EXPECT_NEAR(m.points[0].local_p2.x, 1.0f, kTol);
  EXPECT_NEAR(m.local_n1.y, -1.0f, kTol);
}

TEST(CompositeShapeManifolds, NothingNearEmptiesTheListAndTheWorkspace) {
  const Polyline platform = polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}});
  const Ball foot(0.13f);
  Pair pair;
  pair.update(pose(0.5f, 0.1f), platform, foot, 0.002f);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  pair.update(pose(0.5f, 5.0f), platform, foot, 0.002f);
  EXPECT_TRUE(pair.manifolds.empty());
  const auto* ws = workspace_downcast<CompositeShapeWorkspace>(pair.workspace.get());
  ASSERT_NE(ws, nullptr);
  EXPECT_TRUE(ws->sub_detectors.empty());
  const bool stamp = ws->timestamp;
  pair.update(pose(0.5f, 5.0f), platform, foot, 0.002f);
  pair.update(pose(0.5f, 5.0f), platform, foot, 0.002f);
  EXPECT_EQ(ws->timestamp, stamp);
}

TEST(CompositeShapeManifolds, WorkspaceOfAnotherKindStartsOver) {
  const Polyline platform = polyline({{-2.0f, 0.0f}, {2.0f, 0.0f}});
  const Ball foot(0.13f);
  Pair pair;
  auto& stale = ensure_workspace<CompositeCompositeWorkspace>(pair.workspace);
  stale.sub_detectors.insert({0, 0}, SubDetector{0, false});
  ContactManifold old(0, 0, std::nullopt, std::nullopt);
  TrackedContact p;
  p.data.normal_impulse = 9.0f;
  old.points.push_back(p);
  pair.manifolds.push_back(old);

  pair.update(pose(0.0f, 0.05f), platform, foot, 0.002f);
  ASSERT_NE(workspace_downcast<CompositeShapeWorkspace>(pair.workspace.get()), nullptr);
  ASSERT_EQ(pair.manifolds.size(), 1u);
  ASSERT_EQ(pair.manifolds[0].points.size(), 1u);
  EXPECT_EQ(pair.manifolds[0].points[0].data, ContactData{});
}

TEST(CompositeCompositeManifolds, LegAcrossTwoPlatformSegments) {
  const Polyline leg = polyline({{-0.3f, 0.0f}, {0.3f, 0.0f}});
  const Polyline platform = polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}, {4.0f, 0.0f}});
  Pair pair;
  // The platform seen from the leg, 0.001 below it.
  pair.update(pose(0.0f, -0.001f), leg, platform, 0.002f);
  // The leg's box is the smaller one, so the platform's tree is walked: its segments in lane order.
  EXPECT_EQ(pair.keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}}));
  for (const ContactManifold& m : pair.manifolds) {
    EXPECT_FALSE(m.subshape_pos1.has_value());
    EXPECT_FALSE(m.subshape_pos2.has_value());
    ASSERT_EQ(m.points.size(), 2u);
    for (const TrackedContact& p : m.points) EXPECT_NEAR(p.dist, 0.001f, kTol);
  }
  pair.stamp();
  const std::vector<ContactManifold> before = pair.manifolds;
  pair.update(pose(0.0f, -0.001f), leg, platform, 0.002f);
  expect_same_contacts(pair.manifolds, before);

  // Moved over segment 1 alone: segment 0's manifold and its entry go.
  pair.update(pose(-1.0f, -0.001f), leg, platform, 0.002f);
  EXPECT_EQ(pair.keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  ASSERT_EQ(pair.manifolds[0].points.size(), 2u);
  const auto* ws = workspace_downcast<CompositeCompositeWorkspace>(pair.workspace.get());
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(ws->sub_detectors.size(), 1u);
  EXPECT_TRUE(ws->sub_detectors.contains({0, 1}));
}

TEST(CompositeCompositeManifolds, KeysListTheFirstCompositesPartFirstEitherWay) {
  const Polyline leg = polyline({{-0.3f, 0.0f}, {0.3f, 0.0f}});
  const Polyline platform = polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}, {4.0f, 0.0f}});
  Pair pair;
  pair.update(pose(0.0f, 0.001f), platform, leg, 0.002f);
  EXPECT_EQ(pair.keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}}));
  for (const ContactManifold& m : pair.manifolds) {
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_NEAR(m.local_n1.y, 1.0f, kTol);
    for (const TrackedContact& p : m.points) {
      EXPECT_NEAR(p.local_p1.y, 0.0f, kTol);
      EXPECT_NEAR(p.dist, 0.001f, kTol);
    }
  }

  // Two identical single segments crossing at one point.
  const Polyline stick = polyline({{-1.0f, 0.0f}, {1.0f, 0.0f}});
  Pair cross;
  cross.update(pose(0.0f, 0.0f, 90.0f), stick, stick, 0.002f);
  EXPECT_EQ(cross.keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
}

// Answers the manifold of two convex parts as the default dispatcher does, but is another type: the
// composite generators then reach every part through its callback and the dispatcher, the general
// route the direct polyline route must match bit for bit.
class ForwardingDispatcher final : public PersistentQueryDispatcher {
 public:
  QueryResult<bool> intersection_test(const Isometry&, const Shape&, const Shape&) const override {
    return Unsupported{};
  }
  QueryResult<float> distance(const Isometry&, const Shape&, const Shape&) const override { return Unsupported{}; }
  QueryResult<std::optional<Contact>> contact(const Isometry&, const Shape&, const Shape&, float) const override {
    return Unsupported{};
  }
  QueryResult<ClosestPoints> closest_points(const Isometry&, const Shape&, const Shape&, float) const override {
    return Unsupported{};
  }
  QueryResult<void> contact_manifolds(const Isometry&, const Shape&, const Shape&, float,
                                      std::vector<ContactManifold>&, ContactManifoldsWorkspaceSlot&) const override {
    return Unsupported{};
  }
  QueryResult<void> contact_manifold_convex_convex(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                   const NormalFilter* filter1, const NormalFilter* filter2,
                                                   float prediction, ContactManifold& manifold) const override {
    return inner_.contact_manifold_convex_convex(pos12, shape1, shape2, filter1, filter2, prediction, manifold);
  }

 private:
  DefaultQueryDispatcher inner_;
};

uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

void expect_same_bits(Point2 a, Point2 b) {
  EXPECT_EQ(bits(a.x), bits(b.x));
  EXPECT_EQ(bits(a.y), bits(b.y));
}

// Every generated field, compared by its bits, in list order.
void expect_same_manifold_bits(const std::vector<ContactManifold>& actual, const std::vector<ContactManifold>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const ContactManifold& a = actual[i];
    const ContactManifold& e = expected[i];
    EXPECT_EQ(a.subshape1, e.subshape1);
    EXPECT_EQ(a.subshape2, e.subshape2);
    EXPECT_EQ(a.subshape_pos1.has_value(), e.subshape_pos1.has_value());
    EXPECT_EQ(a.subshape_pos2.has_value(), e.subshape_pos2.has_value());
    expect_same_bits(a.local_n1, e.local_n1);
    expect_same_bits(a.local_n2, e.local_n2);
    ASSERT_EQ(a.points.size(), e.points.size());
    for (std::size_t k = 0; k < a.points.size(); ++k) {
      expect_same_bits(a.points[k].local_p1, e.points[k].local_p1);
      expect_same_bits(a.points[k].local_p2, e.points[k].local_p2);
      EXPECT_EQ(bits(a.points[k].dist), bits(e.points[k].dist));
      EXPECT_EQ(a.points[k].fid1, e.points[k].fid1);
      EXPECT_EQ(a.points[k].fid2, e.points[k].fid2);
      EXPECT_EQ(a.points[k].data, e.points[k].data);
    }
  }
}

template <typename W>
void expect_same_workspace(const ContactManifoldsWorkspaceSlot& actual, const ContactManifoldsWorkspaceSlot& expected) {
  const W* a = workspace_downcast<W>(actual.get());
  const W* e = workspace_downcast<W>(expected.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(a->sub_detectors == e->sub_detectors);
  EXPECT_EQ(a->timestamp, e->timestamp);
  EXPECT_TRUE(a->previous.empty());
}

// After an update the workspace holds exactly the part pairs met, each current and pointing at its
// own manifold: the pass that forgets the others is skipped when the counts say none is left.
template <typename W, typename KeyOf>
void expect_workspace_lists_the_manifolds(const ContactManifoldsWorkspaceSlot& slot,
                                          const std::vector<ContactManifold>& manifolds, KeyOf key_of) {
  const W* ws = workspace_downcast<W>(slot.get());
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->sub_detectors.size(), manifolds.size());
  for (const auto& [key, sub] : ws->sub_detectors) {
    EXPECT_EQ(sub.timestamp, ws->timestamp);
    ASSERT_LT(sub.manifold_id, manifolds.size());
    EXPECT_TRUE(key_of(manifolds[sub.manifold_id]) == key);
  }
}

// A bumpy chain of `segments` segments about 0.6 long, left to right around x = 0.
Polyline random_chain(std::mt19937& rng, int segments) {
  std::uniform_real_distribution<float> step(0.2f, 1.0f);
  std::uniform_real_distribution<float> bump(-0.3f, 0.3f);
  std::vector<Point2> points;
  float x = -0.3f * static_cast<float>(segments);
  for (int k = 0; k <= segments; ++k) {
    points.push_back({x, bump(rng)});
    x += step(rng);
  }
  return polyline(std::move(points));
}

// The same pair run through both routes update after update, with the second shape drifting and
// turning so that manifolds are kept, carried by the cheap update, recomputed, created and dropped.
TEST(CompositeManifolds, PolylineRouteMatchesTheGeneralRouteBitForBit) {
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<float> place(-1.5f, 1.5f);
  std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
  std::uniform_real_distribution<float> drift(-0.02f, 0.02f);
  std::uniform_int_distribution<int> pick(0, 5);
  const DefaultQueryDispatcher direct;
  const ForwardingDispatcher general;
  const ConvexPolygon hull = square(0.4f);
  const Ball foot(0.25f);
  const Segment stick({-0.5f, 0.1f}, {0.5f, -0.1f});
  std::size_t touching = 0;

  for (int run = 0; run < 150; ++run) {
    const Polyline platform = random_chain(rng, 1 + pick(rng) * 4);
    const Polyline leg = random_chain(rng, 1 + pick(rng) / 3);
    const Shape* plain[] = {&hull, &foot, &stick};
    const Shape& other = *plain[run % 3];
    const bool flipped = (run / 3) % 2 == 1;
    float x = place(rng);
    float y = place(rng) * 0.3f;
    float degrees = angle(rng);
    const float prediction = 0.002f + static_cast<float>(run % 4) * 0.05f;

    std::vector<ContactManifold> cc_direct, cc_general, cs_direct, cs_general;
    ContactManifoldsWorkspaceSlot cc_direct_ws, cc_general_ws, cs_direct_ws, cs_general_ws;
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      const Isometry pos12 = pose(x, y, degrees);
      const CompositeShape& first = flipped ? static_cast<const CompositeShape&>(leg) : platform;
      const CompositeShape& second = flipped ? static_cast<const CompositeShape&>(platform) : leg;
      contact_manifolds_composite_shape_composite_shape(direct, pos12, first, second, prediction, cc_direct,
                                                        cc_direct_ws);
      contact_manifolds_composite_shape_composite_shape(general, pos12, first, second, prediction, cc_general,
                                                        cc_general_ws);
      expect_same_manifold_bits(cc_direct, cc_general);
      expect_same_workspace<CompositeCompositeWorkspace>(cc_direct_ws, cc_general_ws);

      contact_manifolds_composite_shape_shape(direct, pos12, platform, other, prediction, cs_direct, cs_direct_ws,
                                              flipped);
      contact_manifolds_composite_shape_shape(general, pos12, platform, other, prediction, cs_general, cs_general_ws,
                                              flipped);
      expect_same_manifold_bits(cs_direct, cs_general);
      expect_same_workspace<CompositeShapeWorkspace>(cs_direct_ws, cs_general_ws);
      expect_workspace_lists_the_manifolds<CompositeCompositeWorkspace>(
          cc_direct_ws, cc_direct, [](const ContactManifold& m) { return std::pair{m.subshape1, m.subshape2}; });
      expect_workspace_lists_the_manifolds<CompositeShapeWorkspace>(
          cs_direct_ws, cs_direct, [flipped](const ContactManifold& m) { return flipped ? m.subshape2 : m.subshape1; });
      if (::testing::Test::HasFailure()) return;

      for (const ContactManifold& m : cc_direct) touching += m.points.size();
      // The solver's impulses, which the next update carries by feature id.
      for (auto* list : {&cc_direct, &cc_general, &cs_direct, &cs_general}) {
        for (ContactManifold& m : *list) {
          for (TrackedContact& p : m.points) p.data.normal_impulse = static_cast<float>(p.fid1 + 2 * p.fid2);
        }
      }
      x += drift(rng);
      y += step % 3 == 0 ? drift(rng) : 0.0f;
      degrees += step % 2 == 0 ? 10.0f * drift(rng) : 0.0f;
    }
  }
  // The runs are only worth something if many of them touch.
  EXPECT_GT(touching, 1000u);
}

// A polyline of `segments` segments between random points of a 6 by 2 field: crossing, touching,
// flat, upright and zero-length segments all occur.
Polyline random_tangle(std::mt19937& rng, int segments) {
  std::uniform_int_distribution<int> grid(-24, 24);
  std::vector<Point2> points;
  for (int k = 0; k <= segments; ++k) {
    const int dup = static_cast<int>(rng() % 8);
    // Coordinates on a grid of 1/8 so that equal bounds are common.
    const Point2 p{static_cast<float>(grid(rng)) * 0.125f, static_cast<float>(grid(rng) / 3) * 0.125f};
    points.push_back(dup == 0 && !points.empty() ? points.back() : p);
  }
  return polyline(std::move(points));
}

std::vector<uint32_t> walked_parts(const Polyline& shape, const Aabb& box) {
  std::vector<uint32_t> parts;
  contact_manifolds::visit_parts_intersecting(shape.qbvh(), box, nullptr, [&](uint32_t k) { parts.push_back(k); });
  return parts;
}

std::vector<uint32_t> remembered_parts(contact_manifolds::PartWalkMemo& memo, const Polyline& shape, const Aabb& box) {
  std::vector<uint32_t> parts;
  std::vector<uint32_t> stack;
  memo.visit(shape.tree_serial(), shape.qbvh(), box, stack, [&](uint32_t k) { parts.push_back(k); });
  return parts;
}

// A remembered walk hands out the parts the walk meets, in its order, for boxes drifting a little or
// jumping, boxes whose sides sit exactly on bounds of the tree, flat, inverted and NaN boxes, and
// another tree walked with the same memo.
TEST(PartWalkMemo, MeetsWhatTheWalkMeets) {
  std::mt19937 rng(77031u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::size_t met = 0;
  for (int run = 0; run < 200; ++run) {
    const Polyline a = random_tangle(rng, 1 + static_cast<int>(rng() % 40));
    const Polyline b = random_tangle(rng, 1 + static_cast<int>(rng() % 3));
    // The bounds of every lane of `a`, for sides placed exactly on them.
    std::vector<float> xs;
    std::vector<float> ys;
    for (const QuadNode& node : a.qbvh().nodes) {
      for (int j = 0; j < 4; ++j) {
        xs.push_back(node.lane_boxes.mins_x[j]);
        xs.push_back(node.lane_boxes.maxs_x[j]);
        ys.push_back(node.lane_boxes.mins_y[j]);
        ys.push_back(node.lane_boxes.maxs_y[j]);
      }
    }
    const auto on_bound = [&](const std::vector<float>& v) { return v[rng() % v.size()]; };

    contact_manifolds::PartWalkMemo memo;
    Point2 c{unit(rng) * 3.0f, unit(rng)};
    Vector2 he{0.1f + 0.3f * std::fabs(unit(rng)), 0.05f + 0.2f * std::fabs(unit(rng))};
    for (int step = 0; step < 60; ++step) {
      Aabb box = Aabb::new_box(c - he, c + he);
      // Now and then a side, or the whole box, on bounds of the tree, or a NaN side.
      const uint32_t pick = rng() % 12;
      if (pick < 4) {
        float* const sides[] = {&box.mins.x, &box.maxs.x, &box.mins.y, &box.maxs.y};
        *sides[pick] = on_bound(pick < 2 ? xs : ys);
      }
      if (pick == 4) box = Aabb::new_box({on_bound(xs), on_bound(ys)}, {on_bound(xs), on_bound(ys)});
      if (pick == 5) box.maxs.y = std::nanf("");
      const bool other = rng() % 12 == 0;
      const Polyline& shape = other ? b : a;
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      const std::vector<uint32_t> expected = walked_parts(shape, box);
      ASSERT_EQ(remembered_parts(memo, shape, box), expected);
      met += expected.size();
      // Mostly small drifts, now and then a jump.
      const float reach = rng() % 8 == 0 ? 2.0f : 0.02f;
      c = c + Vector2(unit(rng), unit(rng)) * reach;
    }
  }
  EXPECT_GT(met, 2000u);
}

// The direct test of a one-segment polyline's tree meets what its walk meets: flat, upright and
// zero-length segments against boxes apart, overlapping, touching on a side or corner, and NaN.
TEST(SinglePartWalk, MeetsWhatTheWalkMeets) {
  std::mt19937 rng(4242u);
  std::size_t met = 0;
  for (int run = 0; run < 3000; ++run) {
    const Polyline stick = random_tangle(rng, 1);
    const QuadNode& leaf_node = stick.qbvh().nodes[1];
    const float xs[] = {leaf_node.lane_boxes.mins_x[0], leaf_node.lane_boxes.maxs_x[0]};
    const float ys[] = {leaf_node.lane_boxes.mins_y[0], leaf_node.lane_boxes.maxs_y[0]};
    // Each side on a bound of the segment, a little off it, or anywhere.
    const auto side = [&](const float* bounds) {
      const float b = bounds[rng() % 2];
      switch (rng() % 4) {
        case 0:
          return b;
        case 1:
          return std::nextafter(b, -10.0f);
        case 2:
          return std::nextafter(b, 10.0f);
        default:
          return static_cast<float>(static_cast<int>(rng() % 49) - 24) * 0.125f;
      }
    };
    Aabb box = Aabb::new_box({side(xs), side(ys)}, {side(xs), side(ys)});
    if (run % 50 == 0) box.mins.x = std::nanf("");
    std::vector<uint32_t> direct;
    contact_manifolds::visit_single_part(stick.qbvh(), box, [&](uint32_t k) { direct.push_back(k); });
    const std::vector<uint32_t> expected = walked_parts(stick, box);
    ASSERT_EQ(direct, expected) << "run " << run;
    met += expected.size();
  }
  EXPECT_GT(met, 500u);
}

// The memo knows a tree by its polyline's serial: copies share it, every other polyline and a
// polyline moved from do not.
TEST(PartWalkMemo, TreeSerialsTellTreesApart) {
  Polyline a = polyline({{0.0f, 0.0f}, {1.0f, 0.0f}});
  const Polyline b = polyline({{0.0f, 0.0f}, {1.0f, 0.0f}});
  const Polyline copy = a;
  EXPECT_NE(a.tree_serial(), 0u);
  EXPECT_NE(a.tree_serial(), b.tree_serial());
  EXPECT_EQ(copy.tree_serial(), a.tree_serial());
  const uint64_t serial = a.tree_serial();
  const Polyline moved = std::move(a);
  EXPECT_EQ(moved.tree_serial(), serial);
  EXPECT_NE(a.tree_serial(), serial);  // NOLINT(bugprone-use-after-move): the moved-from serial is the point

  // A memo taken over by an empty tree meets nothing there, then the full tree again.
  contact_manifolds::PartWalkMemo memo;
  const Aabb box = Aabb::new_box({0.2f, -0.1f}, {0.4f, 0.1f});
  EXPECT_EQ(remembered_parts(memo, moved, box), std::vector<uint32_t>{0});
  EXPECT_TRUE(remembered_parts(memo, a, box).empty());
  EXPECT_EQ(remembered_parts(memo, moved, box), std::vector<uint32_t>{0});
}

TEST(CompositeManifoldsDeathTest, NegativePredictionStops) {
  const Polyline leg = polyline({{-0.3f, 0.0f}, {0.3f, 0.0f}});
  const Ball foot(0.1f);
  EXPECT_DEATH(
      {
        Pair pair;
        pair.update(pose(0.0f, 0.0f), leg, leg, -0.001f);
      },
      "The loosening margin must be positive.");
  EXPECT_DEATH(
      {
        Pair pair;
        pair.update(pose(0.0f, 0.0f), foot, leg, -0.001f);
      },
      "The loosening margin must be positive.");
}


// The rebuild that keeps manifolds in place while the walk meets them in their old order must end
// with the list the moving rebuild gives, for any mix of kept, reordered, new and dropped part pairs.
TEST(ManifoldListRebuild, EndsAsTheMovingRebuildForAnyWalk) {
  std::mt19937 rng(20261218u);
  for (int round = 0; round < 3000; ++round) {
    // The previous list: manifolds told apart by their parts and a contact.
    const std::size_t old_count = rng() % 7;
    std::vector<ContactManifold> previous_list;
    for (std::size_t i = 0; i < old_count; ++i) {
      ContactManifold m(static_cast<uint32_t>(i), 100, std::nullopt, Isometry::identity());
      TrackedContact c;
      c.dist = static_cast<float>(i) + 0.5f;
      m.points.push_back(c);
      m.data.solver_contacts.resize(i % 3);
      previous_list.push_back(m);
    }
    // The walk: old manifolds met in an order mostly kept (sometimes not), new ones in between.
    std::vector<std::size_t> met(old_count);
    for (std::size_t i = 0; i < old_count; ++i) met[i] = i;
    if (rng() % 3 == 0) std::shuffle(met.begin(), met.end(), rng);
    met.resize(old_count == 0 ? 0 : old_count - rng() % (old_count + 1) / 2);
    std::vector<std::optional<std::size_t>> walk(met.begin(), met.end());
    for (std::size_t extra = rng() % 3; extra > 0; --extra) {
      walk.insert(walk.begin() + static_cast<std::ptrdiff_t>(rng() % (walk.size() + 1)), std::nullopt);
    }

    std::vector<ContactManifold> moving = previous_list;
    std::vector<ContactManifold> moving_old;
    moving_old.swap(moving);
    std::vector<ContactManifold> in_place = previous_list;
    std::vector<ContactManifold> in_place_old;
    ManifoldListRebuild rebuild(in_place, in_place_old);
    uint32_t fresh = 200;
    for (const std::optional<std::size_t>& step : walk) {
      ContactManifold* got = nullptr;
      if (step) {
        moving.push_back(std::move(moving_old[*step]));
        got = &rebuild.keep(*step);
      } else {
        moving.emplace_back(fresh, 7, Isometry::identity(), std::nullopt);
        got = &rebuild.add(fresh, 7, Isometry::identity(), std::nullopt);
        ++fresh;
      }
      ASSERT_EQ(rebuild.last_index(), moving.size() - 1) << "round " << round;
      ASSERT_TRUE(*got == moving.back()) << "round " << round;
      // The generator writes into the manifold it was handed.
      got->local_n1 = {static_cast<float>(fresh), 1.0f};
      moving.back().local_n1 = got->local_n1;
    }
    moving_old.clear();
    rebuild.finish();
    ASSERT_TRUE(in_place == moving) << "round " << round;
    ASSERT_TRUE(in_place_old.empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace quillet2d
