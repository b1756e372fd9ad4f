// Polyline construction, its tree walks (ray, nearest point, containment) and its shape answers.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shared_shape.hpp"

namespace quillet2d {
namespace {

using Pairs = std::vector<Polyline::IndexPair>;

// Chains the vertices in order when no pairs are given. A refused input first fails the
// expectation, which prints the build error, so the cause appears in the log before `value()` is
// reached without a value.
Polyline make(std::vector<Point2> vertices, std::optional<Pairs> indices = std::nullopt) {
  auto built = Polyline::new_polyline(std::move(vertices), std::move(indices));
  EXPECT_TRUE(built.has_value()) << built.error();
  return std::move(built).value();
}

// (0, 0), (1, 0), (1, 1): two segments meeting at (1, 0).
Polyline corner() { return make({{0, 0}, {1, 0}, {1, 1}}); }

// A zigzag of `n` segments, enough for a tree with inner nodes.
std::vector<Point2> zigzag(int n) {
  // Yields n + 1 points one unit apart in x. Even points sit at y = 0 and odd ones between 1.5 and
  // 2.5: i = 1 gives 1.75, i = 3 gives 2.25, i = 5 gives 1.5.
  std::vector<Point2> v;
  for (int i = 0; i <= n; ++i) v.push_back({float(i), (i % 2 == 0) ? 0.0f : 1.5f + 0.25f * float(i % 5)});
  return v;
}

TEST(PolylineBuild, VerticesWithoutIndicesChainInOrder) {
  const Polyline p = corner();
  EXPECT_EQ(p.indices(), (Pairs{{0, 1}, {1, 2}}));
  EXPECT_EQ(p.local_aabb(), Aabb::new_box({0, 0}, {1, 1}));
  // The sphere is taken around the box: its centre is the box centre and its radius half the
  // diagonal of the unit square.
  const BoundingSphere s = p.local_bounding_sphere();
  EXPECT_EQ(s.center, (Point2{0.5f, 0.5f}));
  EXPECT_EQ(s.radius, std::sqrt(2.0f) * 0.5f);
  // One slot per segment, no growth: the root box is the union of the segment boxes.
  EXPECT_EQ(p.qbvh().leaf_slots.size(), 2u);
  // Node 0 is the root and node 1 the one leaf node that holds both segments.
  EXPECT_EQ(p.qbvh().nodes.size(), 2u);
  // Lane 1 is segment 1's own box. It is flat in x, so any growth in the build would show in its y
  // bounds.
  EXPECT_EQ(p.qbvh().nodes[1].lane_boxes.extract(1), Aabb::new_box({1, 0}, {1, 1}));
}

// Pair {2, 0} runs against the vertex order and {1, 1} is a segment of zero length. Both are
// accepted, and the ends keep the order in which the pair names them.
TEST(PolylineBuild, GivenIndexPairsAreUsedAsTheyAre) {
  const Polyline p = make({{0, 0}, {4, 0}, {4, 3}}, Pairs{{2, 0}, {1, 1}});
  EXPECT_EQ(p.num_segments(), 2u);
  EXPECT_EQ(p.segment(0).a(), (Point2{4, 3}));
  EXPECT_EQ(p.segment(0).b(), (Point2{0, 0}));
  EXPECT_EQ(p.local_aabb(), Aabb::new_box({0, 0}, {4, 3}));
}

// An absent `indices` asks for the automatic chain, while a present but empty list asks for no
// segments at all. Both forms have refused cases below.
struct RefusedCase {
  const char* name;
  std::vector<Point2> vertices;
  std::optional<Pairs> indices;
  const char* message_part;
};

TEST(PolylineBuild, RefusesInputThatMakesNoSoundPolyline) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A lone vertex passes the vertex check but chains into zero segments, so it gets the segment
  // message. With two vertices the highest valid index is 1, which is why the pair {1, 2} is
  // refused by segment and vertex number.
  const std::vector<RefusedCase> cases = {
      {"no vertex", {}, std::nullopt, "at least one vertex"},
      {"no vertex with pairs", {}, Pairs{{0, 1}}, "at least one vertex"},
      {"one vertex", {{1, 2}}, std::nullopt, "at least one segment"},
      {"empty pair list", {{0, 0}, {1, 0}}, Pairs{}, "at least one segment"},
      {"pair beyond the vertices", {{0, 0}, {1, 0}}, Pairs{{0, 1}, {1, 2}}, "segment 1 names vertex 2"},
      {"vertex not finite", {{0, 0}, {nan, 0}}, std::nullopt, "vertex 1 is not finite"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = Polyline::new_polyline(c.vertices, c.indices);
    EXPECT_FALSE(built.has_value());
    // Only a part of the message is matched, so the words around it may change, but the segment
    // and vertex numbers must stay in it.
    EXPECT_NE(built.error().find(c.message_part), std::string::npos) << built.error();
    const auto shared = SharedShape::polyline(c.vertices, c.indices);
    EXPECT_FALSE(shared.has_value());
    // The shared-shape factory must hand on the polyline's own message unchanged.
    EXPECT_EQ(shared.error(), built.error());
  }
}

TEST(PolylineBuild, SharedShapeHoldsThePolyline) {
  const auto shared = SharedShape::polyline({{0, 0}, {1, 0}, {1, 1}});
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->use_count(), 1);
  EXPECT_EQ(shared->shape().shape_type(), ShapeType::Polyline);
  EXPECT_EQ(shared->shape().local_aabb(), Aabb::new_box({0, 0}, {1, 1}));
}

// --- ray walk ---

struct SharedVertexCase {
  const char* name;
  Pairs indices;
  Vector2 expected_normal;  // tells the two segments apart
};

TEST(PolylineRay, SharedVertexHitGoesToTheLowerLane) {
  // The ray from (2, -1) along (-1, 1) meets both segments at their shared vertex (1, 0) at t = 1
  // exactly. The segment in the lower lane of the leaf node is kept.
  const std::vector<SharedVertexCase> cases = {
      {"bottom segment first", {{0, 1}, {1, 2}}, {0, -1}},
      {"right segment first", {{1, 2}, {0, 1}}, {1, 0}},
  };
  for (const SharedVertexCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Up to four segments share one leaf node and take its lanes in index order, so swapping the
    // pairs swaps the lanes while the geometry stays the same.
    const Polyline p = make({{0, 0}, {1, 0}, {1, 1}}, c.indices);
    const Ray ray{{2, -1}, {-1, 1}};
    const auto hit = p.ray_intersection(ray, 10, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->time_of_impact, 1.0f);
    EXPECT_EQ(hit->normal, c.expected_normal);
    // The segment's own feature, not the segment number.
    EXPECT_EQ(hit->feature, FeatureId::face(0));
  }
}

TEST(PolylineRay, SharedVertexHitInTwoNodesGoesToTheNodeQueuedFirst) {
  // Segment 0 alone lands left of the split, so the inner node's lane 0 holds an empty leaf node;
  // segment 1 is lane 2 and segments 2 to 4 share lane 3. The ray starts inside every lane's box,
  // so all four children wait in the queue at cost 0 and come out as lanes 0, 2, 1, 3: segment 1
  // is tried before segment 0, and both meet the ray at their shared vertex at t = 1.
  const Polyline p = make({{0, 0}, {2, -3}, {16, -3}, {-2, 10}, {20, -1}, {8, 4}, {10, 5}, {8.5f, 4}, {9.5f, 5}},
                          Pairs{{0, 1}, {0, 2}, {3, 4}, {5, 6}, {7, 8}});
  // The box centres have x = 1, 8, 9, 9, 9 with mean 7.2, so only segment 0 goes left. On the
  // right, y splits segment 1 (-1.5) from the other three (4.5) around the mean 2.1. The
  // assertions below pin this layout, since the expected order of visits rests on it.
  const auto& nodes = p.qbvh().nodes;
  ASSERT_EQ(nodes.size(), 6u);
  ASSERT_EQ(nodes[1].children, (std::array<uint32_t, 4>{2, 3, 4, 5}));
  ASSERT_EQ(nodes[2].children, (std::array<uint32_t, 4>{NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX}));
  ASSERT_EQ(nodes[3].children[0], 0u);
  ASSERT_EQ(nodes[4].children[0], 1u);

  // At t = 1 this ray is at (0, 0), the first vertex of both segment 0 and segment 1.
  const Ray ray{{1, -0.5f}, {-1, 0.5f}};
  // Checks the premise of the test: both segments are hit at exactly the same time but with
  // different normals. Without that, the normal could not tell which segment won.
  const auto via0 = p.segment(0).ray_intersection(ray, 10);
  const auto via1 = p.segment(1).ray_intersection(ray, 10);
  ASSERT_TRUE(via0.has_value() && via1.has_value());
  ASSERT_EQ(via0->time_of_impact, 1.0f);
  ASSERT_EQ(via1->time_of_impact, 1.0f);
  ASSERT_NE(via0->normal, via1->normal);

  const auto hit = p.ray_intersection(ray, 10, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->time_of_impact, 1.0f);
  // Segment 1 is found first, and the equal time of segment 0 must not replace it.
  EXPECT_EQ(hit->normal, via1->normal);
}

TEST(PolylineRay, ReportsTheSegmentsOwnFeatureAndRespectsMaxTime) {
  const Polyline p = corner();
  // Along the bottom segment's line: its end a comes first.
  auto hit = p.ray_intersection({{-1, 0}, {1, 0}}, 10, false);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->time_of_impact, 1.0f);
  EXPECT_EQ(hit->feature, FeatureId::vertex(0));

  // From inside the corner towards the right segment: hit from its face 1 side.
  hit = p.ray_intersection({{0.5f, 0.5f}, {1, 0}}, 10, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->time_of_impact, 0.5f);
  EXPECT_EQ(hit->normal, (Vector2{-1, 0}));
  EXPECT_EQ(hit->feature, FeatureId::face(1));

  // The time limit is inclusive: the right segment is met at t = 0.5, so a limit of 0.5 still hits
  // and 0.49 misses.
  EXPECT_EQ(p.cast_local_ray({{0.5f, 0.5f}, {1, 0}}, 0.5f, true), 0.5f);
  EXPECT_FALSE(p.cast_local_ray({{0.5f, 0.5f}, {1, 0}}, 0.49f, true).has_value());
  // The corner is open to the left and at the top, so this ray leaves without a hit, while the
  // last one below enters from above and reaches the bottom segment.
  EXPECT_FALSE(p.cast_local_ray({{0.5f, 0.5f}, {-1, 0}}, 10, true).has_value());
  EXPECT_FALSE(p.intersects_local_ray({{2, 2}, {1, 1}}, 10));
  EXPECT_TRUE(p.intersects_local_ray({{0.5f, 2}, {0, -1}}, 10));
}

TEST(PolylineRay, WalkAgreesWithEverySegmentTriedInTurn) {
  const Polyline p = make(zigzag(23));
  // More than two nodes means that there is an inner node, so the walk really has to choose
  // between leaf nodes.
  ASSERT_GT(p.qbvh().nodes.size(), 2u);
  int hits = 0;
  for (int i = 0; i < 200; ++i) {
    // From below or above the zigzag towards a point spread over its box (and a little beyond).
    const Point2 from{-3.0f + 0.17f * float(i % 157), (i % 2 == 0) ? -2.0f : 4.5f};
    const Point2 to{-1.0f + 0.13f * float((i * 7) % 199), 0.0125f * float((i * 3) % 211)};
    // The direction is not normalised, so the ray reaches its target at t = 1, and the limit of 50
    // lets it run far beyond.
    const Ray ray{from, to - from};
    // The reference answer is the smallest time over all segments, found without the tree.
    std::optional<float> best;
    for (uint32_t k = 0; k < p.num_segments(); ++k) {
      if (auto h = p.segment(k).ray_intersection(ray, 50)) {
        if (!best || h->time_of_impact < *best) best = h->time_of_impact;
      }
    }
    const auto walked = p.cast_local_ray(ray, 50, true);
    // This must stop the test on a mismatch, because `*walked` is read below whenever the
    // reference has a hit.
    ASSERT_EQ(walked.has_value(), best.has_value()) << i;
    if (best) {
      // Exact equality is intended: the tree may only choose which segments are tried and must not
      // alter the time.
      EXPECT_EQ(*walked, *best) << i;
      ++hits;
    }
  }
  // Guards against a change of the ray spread that would leave the comparison with mostly misses.
  EXPECT_GT(hits, 150);
}

TEST(PolylineRay, PosedCastMovesTheRayIntoThePolylineFrame) {
  const Polyline p = corner();
  // A quarter turn and a shift by 1 in x: the bottom segment now runs from (1, 0) to (1, 1), so
  // the world ray meets it at t = 6.
  const Isometry pose{Rotation::from_cos_sin(0, 1), {1, 0}};
  const Ray world{{-5, 0.5f}, {1, 0}};
  const auto local = p.ray_intersection(world.inverse_transform_by(pose), 20, true);
  const auto posed = p.ray_intersection_at(pose, world, 20, true);
  ASSERT_TRUE(local.has_value());
  ASSERT_TRUE(posed.has_value());
  EXPECT_EQ(posed->time_of_impact, local->time_of_impact);
  // The normal is a direction, so it takes the pose's rotation but not its translation.
  EXPECT_EQ(posed->normal, pose.transform_vector(local->normal));
}

// --- point walks ---

// Six separate segments (a net, not a chain), so the nearest point can be an end that no other
// segment shares.
Polyline net() {
  // Segment k runs from (3k, 0) to (3k + 1, 0.5k), which leaves a gap of 2 in x before the next
  // one. Six segments are too many for one leaf node.
  std::vector<Point2> v;
  Pairs pairs;
  for (uint32_t k = 0; k < 6; ++k) {
    const float x = 3.0f * float(k);
    v.push_back({x, 0});
    v.push_back({x + 1, 0.5f * float(k)});
    // Vertices 2k and 2k + 1 belong to segment k alone.
    pairs.push_back({2 * k, 2 * k + 1});
  }
  return make(v, pairs);
}

TEST(PolylinePoint, FeatureIsTheNearestSegmentsNumber) {
  const Polyline p = net();
  ASSERT_GT(p.qbvh().nodes.size(), 2u);
  // Segment 3 runs from (9, 0) to (10, 1.5).
  const std::vector<Point2> near3 = {{8.5f, -0.25f}, {9.5f, 0.0f}, {9.0f, 1.0f}, {10.25f, 2.0f}, {9.5f, 0.75f}};
  // The points lie beyond either end, to both sides and on the segment itself. Point queries
  // report the segment number as a face, unlike ray hits, which carry the segment's own feature.
  for (const Point2 q : near3) {
    const auto [proj, feature] = p.project_local_point_with_feature(q);
    EXPECT_EQ(feature, FeatureId::face(3)) << q.x << "," << q.y;
    EXPECT_EQ(proj.point, p.segment(3).project_local_point(q, false).point);
  }
}

// Compares distances and not points, since two segments may be equally near with different nearest
// points.
TEST(PolylinePoint, WalkAgreesWithEverySegmentTriedInTurn) {
  const Polyline p = make(zigzag(23));
  for (int i = 0; i < 300; ++i) {
    const Point2 q{-2.0f + 0.093f * float(i), -3.0f + 0.37f * float(i % 23)};
    float best = MAXF;
    for (uint32_t k = 0; k < p.num_segments(); ++k) {
      const Point2 s = p.segment(k).project_local_point(q, false).point;
      // The same expression is used for the walk's answer below, so that both distances round
      // alike and can be compared exactly.
      best = std::min(best, std::sqrt((s.y - q.y) * (s.y - q.y) + (s.x - q.x) * (s.x - q.x)));
    }
    const Point2 w = p.project_local_point(q, false).point;
    EXPECT_EQ(std::sqrt((w.y - q.y) * (w.y - q.y) + (w.x - q.x) * (w.x - q.x)), best) << i;
  }
}

TEST(PolylinePoint, PointOnASegmentIsInside) {
  const Polyline p = corner();
  // A polyline has no interior to fill, so the solid flag must make no difference to a point on a
  // segment.
  for (const bool solid : {true, false}) {
    const PointProjection proj = p.project_local_point({1, 0.25f}, solid);
    EXPECT_TRUE(proj.is_inside);
    EXPECT_EQ(proj.point, (Point2{1, 0.25f}));
  }
  EXPECT_TRUE(p.contains_local_point({1, 0.25f}));
  EXPECT_TRUE(p.contains_local_point({1, 0}));  // the shared vertex
  EXPECT_TRUE(p.contains_local_point({0, 0}));
  // The point lies between the two segments, but they enclose no area, so it is not contained.
  EXPECT_FALSE(p.contains_local_point({0.5f, 0.5f}));
  EXPECT_FALSE(p.contains_local_point({2, 0}));
  EXPECT_EQ(p.distance_to_local_point({1, 0.25f}, false), 0.0f);
  // The bottom segment is 0.25 away and the right one 0.5, so the smaller distance is returned.
  EXPECT_EQ(p.distance_to_local_point({0.5f, 0.25f}, true), 0.25f);
  EXPECT_EQ(p.distance_to_local_point({3, 1}, false), 2.0f);
}

TEST(PolylinePoint, ProjectionWithinKeepsTheExactDistance) {
  const Polyline p = corner();
  // The distance limit is inclusive as well: a point exactly 0.25 away is kept at 0.25 and dropped
  // at 0.2499.
  EXPECT_TRUE(p.project_local_point_within({0.5f, 0.25f}, false, 0.25f).has_value());
  EXPECT_FALSE(p.project_local_point_within({0.5f, 0.25f}, false, 0.2499f).has_value());
  const Isometry pose = Isometry::translation_of(10, 0);
  // In the polyline's frame the point is (0.5, 0.25). It projects to (0.5, 0), and the answer must
  // come back in world coordinates.
  const auto posed = p.project_point_within(pose, {10.5f, 0.25f}, false, 0.25f);
  ASSERT_TRUE(posed.has_value());
  EXPECT_EQ(posed->point, (Point2{10.5f, 0}));
}

TEST(PolylinePoint, AQueryTheWalkCannotAnswerIsAMiss) {
  const Polyline p = corner();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Even the limit MAXF does not turn a NaN coordinate into an answer.
  EXPECT_FALSE(p.project_local_point_within({nan, 0}, false, MAXF).has_value());
  // This query has no empty result to return, so a miss shows as an unknown feature, not inside,
  // with a NaN point.
  const auto [proj, feature] = p.project_local_point_with_feature({nan, 0});
  EXPECT_EQ(feature, FeatureId::unknown());
  EXPECT_FALSE(proj.is_inside);
  EXPECT_TRUE(std::isnan(proj.point.x));
  EXPECT_FALSE(p.contains_local_point({nan, nan}));
}

// --- the rest of the shape ---

TEST(PolylineShape, ConstantAnswersAndViews) {
  const Polyline p = corner();
  EXPECT_EQ(p.shape_type(), ShapeType::Polyline);
  // The typed view must point at the polyline itself, not at a copy.
  EXPECT_EQ(p.typed_shape().shape, &p);
  EXPECT_EQ(p.ccd_thickness(), 0.0f);
  EXPECT_EQ(p.ccd_angular_thickness(), 0.7853982f);
  EXPECT_FALSE(p.is_convex());
  EXPECT_EQ(p.as_support_map(), nullptr);
  EXPECT_FALSE(p.as_polygonal_feature_map().has_value());
  // The cast names the CompositeShape base of the same object, so the check holds wherever that
  // base lies within the polyline.
  EXPECT_EQ(p.as_composite_shape(), static_cast<const CompositeShape*>(&p));
  EXPECT_FALSE(p.feature_normal_at_point(FeatureId::face(0), {0.5f, 0}).has_value());
  // A line has no area, so even a nonzero density gives no mass.
  EXPECT_EQ(p.mass_properties(1000.0f), MassProperties::zero());
}

TEST(PolylineShape, PosedBoundingVolumes) {
  const Polyline p = corner();
  const Isometry pose{Rotation::from_cos_sin(0, 1), {2, 0}};
  EXPECT_EQ(p.aabb(pose), p.local_aabb().transform_by(pose));
  // Bit for bit the root box's own move, for an unround box and pose too (signs of zero included).
  const Polyline uneven = make({{-0.3f, 0.7f}, {1.9f, -2.1f}, {0.1f, 3.3f}});
  // Compares bit patterns because `==` on floats treats -0 and 0 as equal.
  const auto bits = [](const Aabb& b) {
    return std::array<uint32_t, 4>{std::bit_cast<uint32_t>(b.mins.x), std::bit_cast<uint32_t>(b.mins.y),
                                   std::bit_cast<uint32_t>(b.maxs.x), std::bit_cast<uint32_t>(b.maxs.y)};
  };
  for (const Isometry& q : {pose, Isometry{Rotation::from_cos_sin(0.6f, -0.8f), {-1.25f, 7.5f}},
                            Isometry{Rotation::from_cos_sin(-1, 0), {-0.0f, -0.0f}}}) {
    EXPECT_EQ(bits(uneven.aabb(q)), bits(uneven.local_aabb().transform_by(q)));
  }
  EXPECT_EQ(p.bounding_sphere(pose).center, pose.transform_point({0.5f, 0.5f}));
  // The box spans x from 0 to 1 at the start and from 3 to 4 at the end, and the swept box must
  // cover both.
  const Aabb swept = p.swept_aabb(Isometry::identity(), Isometry::translation_of(3, 0));
  EXPECT_EQ(swept, Aabb::new_box({0, 0}, {4, 1}));
}

TEST(PolylineShape, CloneCopiesEverything) {
  const Polyline p = net();
  const std::unique_ptr<Shape> copy = p.clone_shape();
  const auto* q = dynamic_cast<const Polyline*>(copy.get());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->vertices(), p.vertices());
  EXPECT_EQ(q->indices(), p.indices());
  // The clone must have a tree of its own and not refer to the original's.
  EXPECT_NE(&q->qbvh().nodes, &p.qbvh().nodes);
  ASSERT_EQ(q->qbvh().nodes.size(), p.qbvh().nodes.size());
  for (std::size_t i = 0; i < p.qbvh().nodes.size(); ++i) {
    EXPECT_EQ(q->qbvh().nodes[i].lane_boxes, p.qbvh().nodes[i].lane_boxes);
    EXPECT_EQ(q->qbvh().nodes[i].children, p.qbvh().nodes[i].children);
  }
  EXPECT_EQ(q->qbvh().root_box, p.qbvh().root_box);
  EXPECT_EQ(q->qbvh().leaf_slots.size(), p.qbvh().leaf_slots.size());
  // A query on the clone shows that the copied tree, vertices and pairs still fit together.
  EXPECT_EQ(q->project_local_point_with_feature({9.5f, 0}).second, FeatureId::face(3));
}

TEST(PolylineComposite, MapPartGivesTheSegmentWithoutPoseOrFilter) {
  const Polyline p = corner();
  const CompositeShape& c = p;
  // Counts the calls, since the checks inside the callback would pass unnoticed if it were never
  // run.
  int calls = 0;
  c.map_part_at(1, [&](const std::optional<Isometry>& pose, const Shape& part, const NormalFilter* filter) {
    ++calls;
    EXPECT_FALSE(pose.has_value());
    EXPECT_EQ(filter, nullptr);
    const Segment* s = part.as_segment();
    // Inside the callback this leaves only the lambda, which must therefore return void.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->a(), (Point2{1, 0}));
    EXPECT_EQ(s->b(), (Point2{1, 1}));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(&c.qbvh(), &p.qbvh());
}

TEST(PolylineCompositeDeathTest, PartOutsideTheSegmentsStops) {
  const Polyline p = corner();
  // Two segments make 1 the last valid part, so 2 is the first index that must stop the program.
  EXPECT_DEATH(p.map_part_at(2, [](const std::optional<Isometry>&, const Shape&, const NormalFilter*) {}),
               "out of range");
}


// The box walk of may_come_within, checked against the tree's own depth-first walk with a box-test
// visitor over random chains, points and distances (far, near, on the segments, out of range).
TEST(Polyline, MayComeWithinAnswersAsTheVisitorWalk) {
  // Reference answer: true when a non-empty leaf lane's box meets the square around the point. It
  // tests boxes and not segments, so true only means that a segment may be near.
  const auto visitor_walk = [](const Polyline& line, Point2 p, float dist) {
    if (!in_coordinate_range(p)) return true;
    const Aabb& root = line.qbvh().root_box;
    // The largest coordinate size in play, but at least 1, so that the margin below keeps up with
    // the rounding error of large coordinates.
    const float scale = max_num(max_num(max_num(std::fabs(root.mins.x), std::fabs(root.mins.y)),
                                        max_num(std::fabs(root.maxs.x), std::fabs(root.maxs.y))),
                                max_num(max_num(std::fabs(p.x), std::fabs(p.y)), 1.0f));
    // Widens the distance a little, in proportion to itself and to the coordinates. A distance of
    // 2 at scale 10 becomes 2 + 12/65536, about 2.00018.
    const float reach = std::fabs(dist) * (1.0f + 0x1p-16f) + scale * 0x1p-16f;
    // Written as a negation so that a NaN reach also takes this branch and gives the cautious
    // answer.
    if (!(reach <= MAXF)) return true;
    const Aabb4 query = Aabb4::splat(Aabb::new_box(p - Vector2(reach, reach), p + Vector2(reach, reach)));
    bool met = false;
    line.qbvh().traverse_depth_first([&](const Aabb4& boxes, const std::optional<LeafLanes<uint32_t>>& data) {
      const Mask4 mask = boxes.intersects(query);
      if (data) {
        for (int j = 0; j < 4; ++j) {
          // A lane without a datum holds no segment, so meeting its box does not count.
          if (mask[j] && (*data)[j] != nullptr) {
            met = true;
            return VisitStatus::stop();
          }
        }
      }
      // At an inner node only the lanes whose boxes meet the query are opened.
      return VisitStatus::continue_with(mask);
    });
    return met;
  };
  // A fixed seed repeats the same sequence of draws in each run.
  uint32_t state = 777u;
  const auto unit = [&] {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to
    // 1.
    return static_cast<float>(state >> 8) * 0x1p-24f;
  };
  int near = 0;
  int far = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<Point2> points;
    // Gives 2 to 61 points, so there is at least one segment to build.
    const int count = 2 + static_cast<int>(unit() * 60.0f);
    Point2 at{unit() * 20.0f - 10.0f, unit() * 20.0f - 10.0f};
    for (int i = 0; i < count; ++i) {
      points.push_back(at);
      // Steps run from -1 to 3 in x and from -2 to 2 in y, so the chain drifts to the right and
      // may also turn back.
      at = at + Vector2(unit() * 4.0f - 1.0f, unit() * 4.0f - 2.0f);
    }
    const Polyline line = make(points);
    for (int k = 0; k < 50; ++k) {
      Point2 p{unit() * 80.0f - 30.0f, unit() * 60.0f - 30.0f};
      // Every fifth point is one of the chain's own vertices. When k is also a multiple of 7 the
      // distance is 0, which tests contact without any reach.
      if (k % 5 == 0) p = points[static_cast<std::size_t>(unit() * static_cast<float>(count - 1))];
      // The last point of each round has a NaN coordinate, for which both walks must agree too.
      if (k == 49) p = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
      // The product of two draws favours short distances, where the answer is less often a plain
      // yes.
      const float dist = k % 7 == 0 ? 0.0f : unit() * unit() * 10.0f;
      const bool answer = line.may_come_within(p, dist);
      ASSERT_EQ(answer, visitor_walk(line, p, dist)) << "round " << round << " point " << k;
      ++(answer ? near : far);
    }
  }
  // Both answers were drawn many times.
  EXPECT_GT(near, 1000);
  // Of the 20000 answers, more than 1000 must fall on each side, or the agreement above would say
  // little.
  EXPECT_GT(far, 1000);
}

}  // namespace
}  // namespace quillet2d
