// Worked cases of the pair queries beyond intersection: half-spaces and height fields, closest points
// and distances, linear shape casts and their statuses, nonlinear casts of moving and spinning
// bodies, composite pairs, and the height-field and triangle-mesh manifolds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillet2d/query/closest_points/closest_points.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/nonlinear_shape_cast/nonlinear_shape_cast.hpp"
#include "quillet2d/query/shape_cast/cast_shapes.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"
#include "quillet2d/shape/trimesh.hpp"

namespace quillet2d {
namespace {

const DefaultQueryDispatcher kDispatcher;
constexpr float kTol = 1e-4f;

Isometry pose(float x, float y, float angle = 0.0f) { return {Rotation::from_angle(angle), {x, y}}; }

void expect_near(Vector2 got, Vector2 want, float tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(HalfSpace, RayCasts) {
  const HalfSpace ground({0.0f, 1.0f});
  const auto down = ground.ray_intersection({{0.0f, 2.0f}, {0.0f, -1.0f}}, MAXF, true);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->time_of_impact, 2.0f);
  expect_near(down->normal, {0.0f, 1.0f});
  const auto leaving = ground.ray_intersection({{0.0f, -1.0f}, {0.0f, 1.0f}}, MAXF, false);
  ASSERT_TRUE(leaving);
  EXPECT_EQ(leaving->time_of_impact, 1.0f);
  expect_near(leaving->normal, {0.0f, -1.0f});
  const auto inside = ground.ray_intersection({{0.0f, -1.0f}, {0.0f, 1.0f}}, MAXF, true);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->time_of_impact, 0.0f);
  expect_near(inside->normal, {0.0f, 0.0f});
  EXPECT_FALSE(ground.ray_intersection({{0.0f, 2.0f}, {1.0f, 0.0f}}, MAXF, true));
  EXPECT_FALSE(ground.ray_intersection({{0.0f, 0.0f}, {1.0f, 0.0f}}, MAXF, false));
  EXPECT_FALSE(ground.ray_intersection({{0.0f, 2.0f}, {0.0f, -1.0f}}, 1.5f, true));
  EXPECT_FALSE(HalfSpace::new_halfspace({0.0f, 0.0f}));
  expect_near(HalfSpace::new_halfspace({0.0f, 3.0f})->normal(), {0.0f, 1.0f});
}

TEST(HeightField, CellsAndSegments) {
  const HeightField hf = HeightField::new_heightfield({0.0f, 1.0f, 3.0f}, {2.0f, 1.0f}, std::vector{true, false})
                             .value();
  EXPECT_EQ(hf.cell_width(), 0.5f);
  EXPECT_EQ(hf.cell_at_floor(0.3f, 0.5f), 1u);
  EXPECT_EQ(hf.cell_at_floor(-0.7f, 0.5f), 0u);
  EXPECT_EQ(hf.cell_at_ceil(0.6f, 0.5f), 2u);
  // Out of range and NaN inputs saturate instead of converting undefined values.
  EXPECT_EQ(hf.cell_at_floor(NAN, 0.5f), 0u);
  EXPECT_EQ(hf.cell_at_floor(1e30f, 0.5f), 1u);
  EXPECT_EQ(hf.cell_at_ceil(-1e30f, 0.5f), 0u);
  EXPECT_EQ(hf.cell_at_ceil(INFINITY, 0.5f), 2u);

  const auto s0 = hf.segment_at(0);
  ASSERT_TRUE(s0);
  expect_near(s0->a(), {-1.0f, 0.0f});
  expect_near(s0->b(), {0.0f, 1.0f});
  EXPECT_FALSE(hf.segment_at(1));  // removed
  EXPECT_TRUE(hf.is_segment_removed(1));
  EXPECT_FALSE(hf.segment_at(2));  // past the last cell
  const HeightField whole = HeightField::new_heightfield({0.0f, 1.0f, 3.0f}, {2.0f, 1.0f}).value();
  const auto s1 = whole.segment_at(1);
  ASSERT_TRUE(s1);
  expect_near(s1->a(), {0.0f, 1.0f});
  expect_near(s1->b(), {1.0f, 3.0f});

  EXPECT_FALSE(HeightField::new_heightfield({1.0f}, {1.0f, 1.0f}));
  EXPECT_FALSE(HeightField::new_heightfield({1.0f, NAN}, {1.0f, 1.0f}));
  EXPECT_FALSE(HeightField::new_heightfield({1.0f, 2.0f}, {0.0f, 1.0f}));
  EXPECT_FALSE(HeightField::new_heightfield({1.0f, 2.0f}, {1.0f, 1.0f}, std::vector{true, true}));
}

TEST(HeightField, ShapeCastVisitsOnlyPresentCellsAlongTheMotion) {
  // Ten cells over x in [-5, 5], flat at 0 except a wall cell at each end.
  std::vector<float> heights(11, 0.0f);
  const HeightField flat = HeightField::new_heightfield(heights, {10.0f, 1.0f}).value();
  const Ball ball(0.5f);
  ShapeCastOptions options;
  // Falling onto the floor.
  auto hit = kDispatcher.cast_shapes(pose(0.2f, 3.0f), {0.0f, -1.0f}, flat, ball, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, 2.5f, kTol);
  // The flipped row: the height field second gives the same time with the witnesses exchanged.
  auto flipped = kDispatcher.cast_shapes(pose(-0.2f, -3.0f), {0.0f, 1.0f}, ball, flat, options);
  ASSERT_TRUE(flipped.is_ok() && *flipped);
  EXPECT_NEAR((*flipped)->time_of_impact, 2.5f, kTol);
  expect_near((*flipped)->normal2, {0.0f, 1.0f});

  // Sliding sideways over a removed stretch: the ball sinks into the gap only where segments exist.
  std::vector<bool> status(10, true);
  for (int i = 0; i < 9; ++i) status[i] = false;
  const HeightField gap = HeightField::new_heightfield(heights, {10.0f, 1.0f}, status).value();
  // Moving right low enough to meet the end (4, 0) of the last cell: (x - 4)^2 + 0.4^2 = 0.5^2.
  hit = kDispatcher.cast_shapes(pose(-4.5f, 0.4f), {1.0f, 0.0f}, gap, ball, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, 8.2f, kTol);
  // Moving left, nothing present: no hit even with a large maximum time.
  hit = kDispatcher.cast_shapes(pose(3.0f, 0.4f), {-1.0f, 0.0f}, gap, ball, options);
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(*hit);
  // A maximum time that ends before the centre reaches the present cell.
  options.max_time_of_impact = 5.0f;
  hit = kDispatcher.cast_shapes(pose(-4.5f, 0.4f), {1.0f, 0.0f}, gap, ball, options);
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(*hit);
}

TEST(ClosestPoints, WorkedCases) {
  const Ball unit(1.0f);
  EXPECT_EQ(kDispatcher.closest_points(pose(2.5f, 0.0f), unit, unit, 0.4f)->kind, ClosestPoints::Kind::Disjoint);
  const auto within = kDispatcher.closest_points(pose(2.5f, 0.0f), unit, unit, 0.5f);
  ASSERT_EQ(within->kind, ClosestPoints::Kind::WithinMargin);
  expect_near(within->point1, {1.0f, 0.0f});
  expect_near(within->point2, {-1.0f, 0.0f});
  EXPECT_EQ(kDispatcher.closest_points(pose(0.0f, 0.0f), unit, unit, 0.0f)->kind, ClosestPoints::Kind::Intersecting);

  // Crossing segments: equal points and a zero distance for any margin.
  const Segment s1({-1.0f, 0.0f}, {1.0f, 0.0f});
  const Segment s2({0.0f, -1.0f}, {0.0f, 1.0f});
  const auto crossing = kDispatcher.closest_points(pose(0.5f, 0.0f), s1, s2, 0.0f);
  ASSERT_EQ(crossing->kind, ClosestPoints::Kind::WithinMargin);
  EXPECT_EQ(crossing->point1, pose(0.5f, 0.0f).transform_point(crossing->point2));
  EXPECT_NEAR(*kDispatcher.distance(pose(0.3f, 0.2f), s1, s2), 0.0f, kTol);
  // Parallel overlapping segments: s = 0, so point1 is the first end of segment 1.
  const auto parallel = kDispatcher.closest_points(pose(0.5f, 1.0f), s1, s1, 2.0f);
  ASSERT_EQ(parallel->kind, ClosestPoints::Kind::WithinMargin);
  expect_near(parallel->point1, {-0.5f, 0.0f});

  // A triangle whose two vertices tie as deepest along the cuboid's axis: the later vertex is used.
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const Triangle tri({-0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f});
  const auto tied = closest_points_cuboid_triangle(pose(0.0f, 1.5f), box, tri, 1.0f);
  ASSERT_EQ(tied.kind, ClosestPoints::Kind::WithinMargin);
  expect_near(tied.point2, {0.5f, 0.0f});
  expect_near(tied.point1, {0.5f, 1.0f});
  // The triangle-first row is this algorithm flipped; the cuboid-first row goes through GJK.
  const auto flipped = kDispatcher.closest_points(pose(0.0f, -1.5f), tri, box, 1.0f);
  ASSERT_EQ(flipped->kind, ClosestPoints::Kind::WithinMargin);
  expect_near(flipped->point1, {0.5f, 0.0f});
  const auto gjk = kDispatcher.closest_points(pose(0.0f, 1.5f), box, tri, 1.0f);
  ASSERT_EQ(gjk->kind, ClosestPoints::Kind::WithinMargin);
  EXPECT_NEAR((gjk->point1 - pose(0.0f, 1.5f).transform_point(gjk->point2)).norm(), 0.5f, kTol);

  // A support map resting exactly on a half-space touches it.
  const HalfSpace ground({0.0f, 1.0f});
  EXPECT_EQ(kDispatcher.closest_points(pose(0.0f, 1.0f), ground, box, 0.0f)->kind, ClosestPoints::Kind::Intersecting);
  const auto above = kDispatcher.closest_points(pose(0.0f, 1.5f, 0.0f), ground, box, 1.0f);
  ASSERT_EQ(above->kind, ClosestPoints::Kind::WithinMargin);
  EXPECT_NEAR(above->point1.y, 0.0f, kTol);
  EXPECT_NEAR(above->point2.y, -1.0f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, 1.5f), ground, box), 0.5f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, -1.5f), box, ground), 0.5f, kTol);

  EXPECT_DEATH((void)kDispatcher.closest_points(pose(3.0f, 0.0f), unit, unit, -1.0f),
               "The proximity margin must be positive or null.");
}

TEST(ClosestPoints, CompositeShapes) {
  const Polyline line = Polyline::new_polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}}).value();
  const Ball ball(0.5f);
  EXPECT_EQ(kDispatcher.closest_points(pose(0.0f, 2.0f), line, ball, 1.0f)->kind, ClosestPoints::Kind::Disjoint);
  const Cuboid box = Cuboid::new_cuboid({0.5f, 0.5f}).value();
  EXPECT_EQ(kDispatcher.closest_points(pose(1.0f, 0.4f), line, box, 1.0f)->kind, ClosestPoints::Kind::Intersecting);
  EXPECT_EQ(*kDispatcher.distance(pose(1.0f, 0.4f), line, box), 0.0f);
  // Two segments at the same distance: the first met in the walk stays; either way the distance holds.
  const auto both = kDispatcher.closest_points(pose(0.0f, 1.0f), line, box, 1.0f);
  ASSERT_EQ(both->kind, ClosestPoints::Kind::WithinMargin);
  EXPECT_NEAR(both->point1.y, 0.0f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, 1.0f), line, box), 0.5f, kTol);
  EXPECT_NEAR(*kDispatcher.distance(pose(0.0f, -1.0f), box, line), 0.5f, kTol);
  // The contact of two polylines keeps point1 on the first one.
  const Polyline other = Polyline::new_polyline({{-1.0f, 0.0f}, {1.0f, 0.0f}}).value();
  const auto c = kDispatcher.contact(pose(0.0f, 0.05f, 0.3f), line, other, 0.5f);
  ASSERT_TRUE(c.is_ok() && *c);
  EXPECT_NEAR((*c)->point1.y, 0.0f, kTol);
  EXPECT_DEATH((void)kDispatcher.contact(pose(0.0f, 1.0f), line, box, -0.1f),
               "The loosening margin must be positive.");
}

TEST(ShapeCast, BallCastsAndStatuses) {
  const Ball unit(1.0f);
  ShapeCastOptions options;
  auto hit = cast_shapes_ball_ball(pose(3.0f, 0.0f), {-1.0f, 0.0f}, 1.0f, 1.0f, options);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time_of_impact, 1.0f);
  expect_near(hit->normal1, {1.0f, 0.0f});
  expect_near(hit->witness1, {1.0f, 0.0f});
  EXPECT_EQ(hit->status, ShapeCastStatus::Converged);

  options.stop_at_penetration = false;
  EXPECT_FALSE(cast_shapes_ball_ball(pose(1.0f, 0.0f), {1.0f, 0.0f}, 1.0f, 1.0f, options));
  hit = cast_shapes_ball_ball(pose(1.0f, 0.0f), {-1.0f, 0.0f}, 1.0f, 1.0f, options);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time_of_impact, 0.0f);
  EXPECT_EQ(hit->status, ShapeCastStatus::PenetratingOrWithinTargetDistance);
  // Overlapping at the start, the normal is t / r: not of unit length.
  EXPECT_NEAR(hit->normal1.norm(), 0.5f, kTol);

  EXPECT_FALSE(cast_shapes_ball_ball(pose(3.0f, 0.0f), {0.0f, 0.0f}, 1.0f, 1.0f, options));
  EXPECT_FALSE(cast_shapes_ball_ball(pose(1.0f, 0.0f), {0.0f, 0.0f}, 1.0f, 1.0f, options));
  options.stop_at_penetration = true;
  hit = cast_shapes_ball_ball(pose(1.0f, 0.0f), {0.0f, 0.0f}, 1.0f, 1.0f, options);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, ShapeCastStatus::PenetratingOrWithinTargetDistance);

  // A target distance stops the cast that much earlier.
  options.target_distance = 0.5f;
  hit = cast_shapes_ball_ball(pose(3.0f, 0.0f), {-1.0f, 0.0f}, 1.0f, 1.0f, options);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time_of_impact, 0.5f);
}

TEST(ShapeCast, HalfSpaceAndSupportMaps) {
  const HalfSpace ground({0.0f, 1.0f});
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  ShapeCastOptions options;
  // Resting on the plane and moving into it.
  auto hit = kDispatcher.cast_shapes(pose(0.0f, 1.0f), {0.0f, -1.0f}, ground, box, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_EQ((*hit)->time_of_impact, 0.0f);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::Converged);
  // Already below the plane.
  hit = kDispatcher.cast_shapes(pose(0.0f, 0.5f), {0.0f, -1.0f}, ground, box, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::PenetratingOrWithinTargetDistance);
  // Falling from above, support map first (the flipped row).
  hit = kDispatcher.cast_shapes(pose(0.0f, -3.0f), {0.0f, 1.0f}, box, ground, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, 2.0f, kTol);
  expect_near((*hit)->normal2, {0.0f, 1.0f});
  EXPECT_NEAR((*hit)->witness1.y, -1.0f, kTol);

  // Two support maps: a capsule falling onto a box.
  const Capsule capsule({-1.0f, 0.0f}, {1.0f, 0.0f}, 0.25f);
  hit = kDispatcher.cast_shapes(pose(0.0f, 3.0f), {0.0f, -2.0f}, box, capsule, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, (3.0f - 1.25f) / 2.0f, kTol);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::Converged);
  expect_near((*hit)->normal1, {0.0f, 1.0f});
  // Moving apart: no hit; a zero velocity: no hit.
  hit = kDispatcher.cast_shapes(pose(0.0f, 3.0f), {0.0f, 2.0f}, box, capsule, options);
  EXPECT_FALSE(*hit);
  hit = kDispatcher.cast_shapes(pose(0.0f, 3.0f), {0.0f, 0.0f}, box, capsule, options);
  EXPECT_FALSE(*hit);
  // Overlapping at the start and moving in: time 0, penetrating, geometry from the contact.
  hit = kDispatcher.cast_shapes(pose(0.0f, 1.0f), {0.0f, -1.0f}, box, capsule, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_EQ((*hit)->time_of_impact, 0.0f);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::PenetratingOrWithinTargetDistance);
  expect_near((*hit)->normal1, {0.0f, 1.0f});
  // Moving out of an overlap without stop_at_penetration: no hit.
  options.stop_at_penetration = false;
  hit = kDispatcher.cast_shapes(pose(0.0f, 1.0f), {0.0f, 1.0f}, box, capsule, options);
  EXPECT_FALSE(*hit);
  // A target distance.
  options = {};
  options.target_distance = 0.5f;
  hit = kDispatcher.cast_shapes(pose(0.0f, 3.0f), {0.0f, -2.0f}, box, capsule, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, (3.0f - 1.75f) / 2.0f, kTol);
  EXPECT_NEAR((*hit)->witness1.y, 1.0f, kTol);
}

TEST(ShapeCast, CompositeShapes) {
  const Polyline line = Polyline::new_polyline({{-2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 1.0f}}).value();
  const Ball ball(0.5f);
  ShapeCastOptions options;
  auto hit = kDispatcher.cast_shapes(pose(-1.0f, 3.0f), {0.0f, -1.0f}, line, ball, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, 2.5f, kTol);
  hit = kDispatcher.cast_shapes(pose(1.0f, -3.0f), {0.0f, 1.0f}, ball, line, options);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->witness2.y, 0.0f, 0.5f);
  // A zero velocity only visits lanes whose grown boxes hold the origin: far away, no hit.
  hit = kDispatcher.cast_shapes(pose(-1.0f, 3.0f), {0.0f, 0.0f}, line, ball, options);
  EXPECT_FALSE(*hit);
}

TEST(RigidMotion, PoseFreezeAndPrepend) {
  RigidMotion m{pose(1.0f, 2.0f, 0.3f), {0.5f, 0.0f}, {1.0f, -1.0f}, 2.0f};
  const Isometry at = m.position_at_time(0.7f);
  RigidMotion frozen = m;
  frozen.freeze(0.7f);
  EXPECT_EQ(frozen.position_at_time(0.0f), at);
  EXPECT_EQ(frozen.position_at_time(5.0f), at);
  const RigidMotion prepended = m.prepend_pose(pose(0.3f, -0.2f, 1.0f));
  expect_near(prepended.start_pose.transform_point(prepended.local_rotation_center),
              m.start_pose.transform_point(m.local_rotation_center));
  // The prepended frame stays fixed on the body.
  const Isometry later = prepended.position_at_time(0.7f);
  const Isometry expected = m.position_at_time(0.7f) * pose(0.3f, -0.2f, 1.0f);
  expect_near(later.translation, expected.translation);
  EXPECT_NEAR(later.rotation.re, expected.rotation.re, kTol);
}

TEST(NonlinearCast, SpinningBarHitsABall) {
  // A bar of half extents (2, 0.1) spinning at 1 rad per unit time about its centre; a ball of radius
  // 0.5 at rest at (0, 1.5). The bar's top face reaches the ball when 1.5 cos(t) - 0.1 = 0.5.
  const Cuboid bar = Cuboid::new_cuboid({2.0f, 0.1f}).value();
  const Ball ball(0.5f);
  const RigidMotion spin{Isometry::identity(), {}, {}, 1.0f};
  const RigidMotion still = RigidMotion::constant(pose(0.0f, 1.5f));
  auto hit = kDispatcher.cast_shapes_nonlinear(spin, bar, still, ball, 0.0f, 3.0f, true);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_NEAR((*hit)->time_of_impact, std::acos(0.4f), 1e-3f);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::Converged);
  expect_near((*hit)->normal1, {0.0f, 1.0f}, 1e-2f);
  // Exchanging the shapes gives the same time with witnesses and normals exchanged.
  auto swapped = kDispatcher.cast_shapes_nonlinear(still, ball, spin, bar, 0.0f, 3.0f, true);
  ASSERT_TRUE(swapped.is_ok() && *swapped);
  EXPECT_NEAR((*swapped)->time_of_impact, (*hit)->time_of_impact, 1e-4f);
  expect_near((*swapped)->normal2, (*hit)->normal1, 1e-3f);
  // The interval ends before the impact: no hit.
  hit = kDispatcher.cast_shapes_nonlinear(spin, bar, still, ball, 0.0f, 1.0f, true);
  ASSERT_TRUE(hit.is_ok());
  EXPECT_FALSE(*hit);
  // A spinning bar against a polyline platform (the composite row) below it.
  const Polyline floor = Polyline::new_polyline({{-3.0f, -1.0f}, {3.0f, -1.0f}}).value();
  hit = kDispatcher.cast_shapes_nonlinear(spin, bar, RigidMotion::identity(), floor, 0.0f, 3.0f, true);
  ASSERT_TRUE(hit.is_ok() && *hit);
  // The corner (-2, -0.1) turned by t reaches y = -1: 2 sin t + 0.1 cos t = 1.
  EXPECT_NEAR((*hit)->time_of_impact, 0.4729f, 2e-3f);
  auto flipped = kDispatcher.cast_shapes_nonlinear(RigidMotion::identity(), floor, spin, bar, 0.0f, 3.0f, true);
  ASSERT_TRUE(flipped.is_ok() && *flipped);
  EXPECT_NEAR((*flipped)->time_of_impact, (*hit)->time_of_impact, 1e-4f);
}

TEST(NonlinearCast, InitialContactsAndAllowance) {
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const RigidMotion here = RigidMotion::constant(Isometry::identity());
  const RigidMotion overlapping = RigidMotion::constant(pose(1.5f, 0.0f));
  auto hit = kDispatcher.cast_shapes_nonlinear(here, box, overlapping, box, 0.0f, 1.0f, true);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_EQ((*hit)->time_of_impact, 0.0f);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::PenetratingOrWithinTargetDistance);
  expect_near((*hit)->witness1, {0.0f, 0.0f});
  expect_near((*hit)->normal1, {1.0f, 0.0f});
  // With the allowance, shapes at rest never impact.
  hit = kDispatcher.cast_shapes_nonlinear(here, box, overlapping, box, 0.0f, 1.0f, false);
  EXPECT_FALSE(*hit);
  // A start time equal to the end time with an initial contact: no hit.
  hit = kDispatcher.cast_shapes_nonlinear(here, box, overlapping, box, 1.0f, 1.0f, false);
  EXPECT_FALSE(*hit);
  // Approaching fast enough to go deeper than the allowance: an impact.
  const RigidMotion driving{pose(1.5f, 0.0f), {}, {-10.0f, 0.0f}, 0.0f};
  hit = kDispatcher.cast_shapes_nonlinear(here, box, driving, box, 0.0f, 1.0f, false);
  ASSERT_TRUE(hit.is_ok() && *hit);
  EXPECT_EQ((*hit)->status, ShapeCastStatus::Converged);
  // Staying apart along the separating direction over the whole interval: no hit.
  const RigidMotion passing{pose(3.0f, -5.0f), {}, {0.0f, 1.0f}, 0.0f};
  hit = kDispatcher.cast_shapes_nonlinear(here, box, passing, box, 0.0f, 10.0f, true);
  EXPECT_FALSE(*hit);
}

TEST(NonlinearCast, CapsEndTheCastWithoutAHit) {
  // Two boxes touching face to face, one sliding along the face very fast while turning slowly: the
  // allowance scan steps by linear allowance / speed and would need millions of steps.
  const Cuboid box = Cuboid::new_cuboid({1.0f, 1.0f}).value();
  const RigidMotion here = RigidMotion::constant(Isometry::identity());
  const RigidMotion sliding{pose(0.0f, 2.0f), {}, {1e6f, 0.0f}, 1e-3f};
  const NonlinearCastResult r = nonlinear_shape_cast_support_map_support_map(
      kDispatcher, here, box, sliding, box, 0.0f, 1.0f, PenetrationAllowance{2.0f, FRAC_PI_2});
  EXPECT_FALSE(r.hit);
  EXPECT_EQ(r.end, NonlinearCastEnd::AllowanceScanCapReached);
  // Times that are not finite are refused the same way.
  const NonlinearCastResult nan = nonlinear_shape_cast_support_map_support_map(kDispatcher, here, box, sliding, box,
                                                                               NAN, 1.0f, std::nullopt);
  EXPECT_FALSE(nan.hit);
  EXPECT_EQ(nan.end, NonlinearCastEnd::NonFiniteTimes);
  // Motions the arithmetic cannot carry get no hit from the dispatcher.
  const RigidMotion wild{Isometry::identity(), {}, {NAN, 0.0f}, 0.0f};
  EXPECT_FALSE(*kDispatcher.cast_shapes_nonlinear(here, box, wild, box, 0.0f, 1.0f, true));
}

TEST(Manifolds, HeightFieldAndTriangleMesh) {
  const HeightField hf = HeightField::new_heightfield({0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 1.0f}).value();
  const Ball ball(0.5f);
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot workspace;
  // Resting across the border of cells 1 and 2 (x = 0.5): one manifold per cell.
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.5f, 0.49f), hf, ball, 0.02f, manifolds, workspace).is_ok());
  ASSERT_EQ(manifolds.size(), 2u);
  EXPECT_EQ(manifolds[0].subshape1, 1u);
  EXPECT_EQ(manifolds[1].subshape1, 2u);
  EXPECT_EQ(manifolds[0].points.size(), 1u);
  // Flipped: the ball first, the indices on the second side.
  std::vector<ContactManifold> flipped;
  ContactManifoldsWorkspaceSlot flipped_ws;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(-0.5f, -0.49f), ball, hf, 0.02f, flipped, flipped_ws).is_ok());
  ASSERT_EQ(flipped.size(), 2u);
  EXPECT_EQ(flipped[0].subshape2, 1u);
  // A removed segment never gets a manifold.
  const HeightField holed =
      HeightField::new_heightfield({0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 1.0f}, std::vector{true, false, true}).value();
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.5f, 0.49f), holed, ball, 0.02f, manifolds, workspace).is_ok());
  ASSERT_EQ(manifolds.size(), 1u);
  EXPECT_EQ(manifolds[0].subshape1, 2u);
  // A box left of the profile meets nothing.
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(-5.0f, 0.0f), hf, ball, 0.02f, manifolds, workspace).is_ok());
  EXPECT_TRUE(manifolds.empty());
  // Against a polyline (the composite generator).
  const Polyline line = Polyline::new_polyline({{-0.4f, 0.0f}, {0.4f, 0.0f}}).value();
  ContactManifoldsWorkspaceSlot composite_ws;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.5f, 0.01f), hf, line, 0.02f, manifolds, composite_ws).is_ok());
  ASSERT_EQ(manifolds.size(), 2u);
  EXPECT_EQ(manifolds[0].subshape2, 0u);

  // A mesh of two triangles; a small move keeps the manifolds and their contact data in place.
  const TriMesh mesh = TriMesh::new_trimesh({{-2.0f, -1.0f}, {0.0f, -1.0f}, {2.0f, -1.0f}, {0.0f, 0.0f}},
                                            {{0, 1, 3}, {1, 2, 3}})
                           .value();
  const Cuboid box = Cuboid::new_cuboid({0.2f, 0.2f}).value();
  std::vector<ContactManifold> mm;
  ContactManifoldsWorkspaceSlot mws;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, 0.19f), mesh, box, 0.02f, mm, mws).is_ok());
  ASSERT_EQ(mm.size(), 2u);
  ASSERT_FALSE(mm[0].points.empty());
  mm[0].points[0].data.normal_impulse = 7.0f;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.001f, 0.19f), mesh, box, 0.02f, mm, mws).is_ok());
  ASSERT_EQ(mm.size(), 2u);
  EXPECT_EQ(mm[0].points[0].data.normal_impulse, 7.0f);
  // A move beyond the margin searches again; triangles found again keep their manifolds.
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.05f, 0.19f), mesh, box, 0.02f, mm, mws).is_ok());
  ASSERT_EQ(mm.size(), 2u);
  EXPECT_EQ(mm[0].subshape1, 0u);
  EXPECT_EQ(mm[1].subshape1, 1u);
  // The mesh second.
  std::vector<ContactManifold> fm;
  ContactManifoldsWorkspaceSlot fws;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, -0.19f), box, mesh, 0.02f, fm, fws).is_ok());
  ASSERT_EQ(fm.size(), 2u);
  EXPECT_EQ(fm[1].subshape2, 1u);
}

TEST(Manifolds, HalfSpace) {
  const HalfSpace ground({0.0f, 1.0f});
  const Segment flat({-1.0f, 0.0f}, {1.0f, 0.0f});
  std::vector<ContactManifold> manifolds;
  ContactManifoldsWorkspaceSlot ws;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, 0.001f), ground, flat, 0.01f, manifolds, ws).is_ok());
  ASSERT_EQ(manifolds.size(), 1u);
  ASSERT_EQ(manifolds[0].points.size(), 2u);
  EXPECT_EQ(manifolds[0].points[0].fid1, FeatureId::pack_face(0));
  expect_near(manifolds[0].local_n1, {0.0f, 1.0f});
  // Flipped: points, ids and normals exchanged, so point 1 lies on the segment.
  std::vector<ContactManifold> flipped;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, -0.001f), flat, ground, 0.01f, flipped, ws).is_ok());
  ASSERT_EQ(flipped[0].points.size(), 2u);
  EXPECT_EQ(flipped[0].points[0].fid2, FeatureId::pack_face(0));
  expect_near(flipped[0].local_n2, {0.0f, 1.0f});
  // A ball meets a half-space through the ball generator.
  const Ball ball(0.5f);
  std::vector<ContactManifold> bm;
  ASSERT_TRUE(kDispatcher.contact_manifolds(pose(0.0f, 0.49f), ground, ball, 0.01f, bm, ws).is_ok());
  ASSERT_EQ(bm[0].points.size(), 1u);
  EXPECT_NEAR(bm[0].points[0].dist, -0.01f, kTol);
}

}  // namespace
}  // namespace quillet2d
