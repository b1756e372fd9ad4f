// The shape interface as every concrete shape answers it: per-kind answers and views, downcasts, the
// posed forms derived from the local ones, the point-query relations, shared shapes and mass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shared_shape.hpp"

namespace quillet2d {
namespace {

// Checks each concrete shape through the base Shape interface, mostly by relations instead of
// fixed tables: an answer at a pose must equal the local answer to the query moved into the
// shape's frame. The relation tests share one set of sample shapes and this pose, a turn whose
// parts are exactly 0 and 1 plus a shift of 1 along x. They compare floats with exact equality, so
// a posed method must do the same arithmetic as its local twin. Later tests cover shared
// ownership, the checked cuboid builder and mass against hand-worked values.
constexpr Isometry kQuarterTurn{Rotation{0.0f, 1.0f}, {1.0f, 0.0f}};

struct Named {
  std::string name;
  std::shared_ptr<const Shape> shape;
};

// Builds fresh shapes on each call, so tests share no instance. The names double as keys in the
// downcast test and must stay in step with it. The segment is slanted, with its midpoint at (0,
// -0.25), so errors that symmetry about the origin would hide can show.
std::vector<Named> all_shapes() {
  return {
      {"ball", std::make_shared<Ball>(1.0f)},
      {"cuboid", std::make_shared<Cuboid>(Cuboid::new_cuboid({1.0f, 0.5f}).value())},
      {"segment", std::make_shared<Segment>(Point2{-1, -1}, Point2{1, 0.5f})},
      {"capsule", std::make_shared<Capsule>(Point2{-1, 0}, Point2{1, 0}, 0.5f)},
  };
}

TEST(ShapeKinds, PerKindAnswersAndViews) {
  const Ball ball(2.0f);
  const Cuboid cuboid = Cuboid::new_cuboid({3.0f, 0.25f}).value();
  const Segment segment({0, 0}, {1, 0});
  const Capsule capsule({0, 0}, {1, 0}, 0.75f);

  // Rows borrow the four locals above, so those must outlive the table. Thickness is the radius
  // for ball and capsule, the smaller half extent for the cuboid (0.25 of 3 and 0.25) and 0 for
  // the segment. The capsule's feature view is its inner segment, with the radius carried as the
  // border.
  struct Row {
    std::string name;
    const Shape* shape;
    ShapeType type;
    float thickness;
    float angular;
    const PolygonalFeatureMap* pfm;  // nullptr: no view
    float border;
  };
  const std::vector<Row> rows = {
      {"ball", &ball, ShapeType::Ball, 2.0f, PI, nullptr, 0.0f},
      {"cuboid", &cuboid, ShapeType::Cuboid, 0.25f, FRAC_PI_2, &cuboid, 0.0f},
      {"segment", &segment, ShapeType::Segment, 0.0f, FRAC_PI_2, &segment, 0.0f},
      {"capsule", &capsule, ShapeType::Capsule, 0.75f, FRAC_PI_2, &capsule.segment(), 0.75f},
  };
  for (const auto& r : rows) {
    const Shape& s = *r.shape;
    EXPECT_EQ(s.shape_type(), r.type) << r.name;
    EXPECT_EQ(s.typed_shape().type, r.type) << r.name;
    // Identity, not equality: the typed view must point at this very object, not at a copy.
    EXPECT_EQ(s.typed_shape().shape, r.shape) << r.name;
    EXPECT_EQ(s.ccd_thickness(), r.thickness) << r.name;
    EXPECT_EQ(s.ccd_angular_thickness(), r.angular) << r.name;
    EXPECT_TRUE(s.is_convex()) << r.name;
    EXPECT_NE(s.as_support_map(), nullptr) << r.name;
    EXPECT_EQ(s.as_composite_shape(), nullptr) << r.name;
    auto view = s.as_polygonal_feature_map();
    // Asserted, because a view that appears or goes missing makes the field checks below
    // meaningless for that row.
    ASSERT_EQ(view.has_value(), r.pfm != nullptr) << r.name;
    if (view) {
      EXPECT_EQ(view->map, r.pfm) << r.name;
      EXPECT_EQ(view->border_radius, r.border) << r.name;
      EXPECT_FALSE(view->map->is_convex_polyhedron()) << r.name;
    }
  }
  // The cast yields the address of the SupportMap base within the ball, which is what the accessor
  // has to return.
  EXPECT_EQ(ball.as_support_map(), static_cast<const SupportMap*>(&ball));
}

TEST(ShapeKinds, DowncastsGoByConcreteType) {
  for (const auto& [name, shape] : all_shapes()) {
    EXPECT_EQ(shape->as_ball() != nullptr, name == "ball") << name;
    EXPECT_EQ(shape->as_cuboid() != nullptr, name == "cuboid") << name;
    EXPECT_EQ(shape->as_segment() != nullptr, name == "segment") << name;
    EXPECT_EQ(shape->as_capsule() != nullptr, name == "capsule") << name;
  }
  // A ball is a convex support map like a cuboid, and still no cuboid.
  const SharedShape ball = SharedShape::ball(1.0f).value();
  EXPECT_EQ(ball->as_cuboid(), nullptr);
  ASSERT_NE(ball->as_ball(), nullptr);
  EXPECT_EQ(ball->as_ball()->radius(), 1.0f);
}

// The posed cast must act as if the ray were moved into the shape's frame. World ray (1, -3) along
// (0, 1) becomes local origin (-3, 0) along (1, 0), straight through the centre. The fourth ray
// starts at local (0.1, 0), inside all but the segment, so solid and hollow differ there; the last
// starts at local (5, 0) and points away, giving a miss.
TEST(ShapeRelations, PosedRayCastsMatchTheLocalCastOfTheMovedRay) {
  const std::vector<Ray> world_rays = {
      {{1, -3}, {0, 1}}, {{5, 0.2f}, {-2, 0}}, {{-2, 2}, {1, -1}}, {{1, 0.1f}, {0, 1}}, {{1, 5}, {0, 1}},
  };
  for (const auto& [name, shape] : all_shapes()) {
    for (bool solid : {true, false}) {
      for (const Ray& ray : world_rays) {
        const Ray local = ray.inverse_transform_by(kQuarterTurn);
        const std::string what = name + (solid ? " solid" : " hollow");
        EXPECT_EQ(shape->cast_ray(kQuarterTurn, ray, 10, solid), shape->cast_local_ray(local, 10, solid)) << what;
        EXPECT_EQ(shape->intersects_ray(kQuarterTurn, ray, 10), shape->intersects_local_ray(local, 10)) << what;
        auto world_hit = shape->ray_intersection_at(kQuarterTurn, ray, 10, solid);
        auto local_hit = shape->ray_intersection(local, 10, solid);
        ASSERT_EQ(world_hit.has_value(), local_hit.has_value()) << what;
        // A miss on both sides is agreement, with no fields left to compare.
        if (!world_hit) continue;
        EXPECT_EQ(world_hit->time_of_impact, local_hit->time_of_impact) << what;
        // A normal is a direction, so only the rotation applies to it, never the shift. The time
        // needs no conversion because a rigid move keeps lengths.
        EXPECT_EQ(world_hit->normal, kQuarterTurn.rotation * local_hit->normal) << what;
        EXPECT_EQ(world_hit->feature, local_hit->feature) << what;
      }
    }
  }
}

TEST(ShapeRelations, IntersectsLocalRayIsTheSolidTestFromInside) {
  // Origins inside (or on, for the segment): the solid test hits at once even with max 0, while a
  // hollow cast (the segment aside) reports the exit further on.
  struct Row {
    std::string name;
    std::shared_ptr<const Shape> shape;
    Ray ray;
  };
  // The hollow exits are at sqrt(0.75), about 0.866, for the ball, 1 for the cuboid and 0.5 for
  // the capsule: all above 0 and well under the limit of 10.
  const std::vector<Row> rows = {
      {"ball", std::make_shared<Ball>(1.0f), {{0, 0.5f}, {1, 0}}},
      {"cuboid", std::make_shared<Cuboid>(Cuboid::new_cuboid({1, 1}).value()), {{0, 0}, {1, 0}}},
      {"capsule", std::make_shared<Capsule>(Point2{-1, 0}, Point2{1, 0}, 0.5f), {{0, 0}, {0, 1}}},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(r.shape->intersects_local_ray(r.ray, 0.0f)) << r.name;
    EXPECT_EQ(r.shape->cast_local_ray(r.ray, 10, true), std::optional<float>(0.0f)) << r.name;
    auto exit = r.shape->cast_local_ray(r.ray, 10, false);
    ASSERT_TRUE(exit.has_value()) << r.name;
    EXPECT_GT(*exit, 0.0f) << r.name;
    // With a limit of 0 the exit lies out of range, so the hollow cast finds nothing where the
    // solid test above still hits.
    EXPECT_FALSE(r.shape->cast_local_ray(r.ray, 0.0f, false).has_value()) << r.name;
  }
}

// The distance limit is inclusive. All three points lie outside every sample shape, so d is above
// 0 and nextafter gives the largest float below it; at d = 0 there would be no smaller limit to
// try. The distance must be computed here as the shape computes it, since one rounding step
// decides the result.
TEST(ShapeRelations, ProjectWithinKeepsAProjectionAtExactlyTheDistance) {
  for (const auto& [name, shape] : all_shapes()) {
    for (Point2 p : {Point2{3, 4}, Point2{-2.5f, 0.3f}, Point2{0.2f, -3}}) {
      for (bool solid : {true, false}) {
        const PointProjection proj = shape->project_local_point(p, solid);
        const float d = (p - proj.point).norm();
        auto at = shape->project_local_point_within(p, solid, d);
        ASSERT_TRUE(at.has_value()) << name;
        EXPECT_EQ(at->point, proj.point) << name;
        EXPECT_FALSE(shape->project_local_point_within(p, solid, std::nextafter(d, 0.0f)).has_value()) << name;
      }
    }
  }
}

TEST(ShapeRelations, PosedPointQueriesMoveThePointInAndTheAnswerOut) {
  // In the local frame these become (4, -2), (0.2, 0), (-2, 0.5) and (0.5, -0.5). The second is
  // inside all but the segment; the last is inside the ball and right on the edge of the cuboid
  // and the capsule.
  const std::vector<Point2> world_points = {{3, 4}, {1, 0.2f}, {0.5f, -2}, {1.5f, 0.5f}};
  for (const auto& [name, shape] : all_shapes()) {
    for (Point2 p : world_points) {
      const Point2 local = kQuarterTurn.inverse_transform_point(p);
      for (bool solid : {true, false}) {
        const PointProjection world = shape->project_point(kQuarterTurn, p, solid);
        const PointProjection expected = shape->project_local_point(local, solid);
        // Only the projected point has to be carried back to world space; the inside flag, the
        // distance and the feature do not depend on the pose.
        EXPECT_EQ(world.point, kQuarterTurn.transform_point(expected.point)) << name;
        EXPECT_EQ(world.is_inside, expected.is_inside) << name;
        EXPECT_EQ(shape->distance_to_point(kQuarterTurn, p, solid), shape->distance_to_local_point(local, solid))
            << name;
        // The limit of 100 is far beyond any distance here, so a projection must come back.
        EXPECT_EQ(shape->project_point_within(kQuarterTurn, p, solid, 100.0f).has_value(), true) << name;
      }
      auto [fproj, feature] = shape->project_point_with_feature(kQuarterTurn, p);
      auto [lproj, lfeature] = shape->project_local_point_with_feature(local);
      EXPECT_EQ(fproj.point, kQuarterTurn.transform_point(lproj.point)) << name;
      EXPECT_EQ(feature, lfeature) << name;
      EXPECT_EQ(shape->contains_point(kQuarterTurn, p), shape->contains_local_point(local)) << name;
    }
  }
}

// For the ball and p = (0.1, 0.1), about 0.141 from the centre, the hollow projection is about
// 0.859 away on the rim, so the expected distance is -0.859. The solid expectation is a plain norm
// and cannot go below 0. The point (3, 4) covers the outside, where both stay positive.
TEST(ShapeRelations, DistanceIsNegativeInsideOnlyWhenHollow) {
  for (const auto& [name, shape] : all_shapes()) {
    for (Point2 p : {Point2{0.1f, 0.1f}, Point2{3, 4}, Point2{-0.2f, -0.3f}}) {
      const PointProjection solid = shape->project_local_point(p, true);
      const PointProjection hollow = shape->project_local_point(p, false);
      EXPECT_EQ(shape->contains_local_point(p), solid.is_inside) << name;
      EXPECT_NEAR(shape->distance_to_local_point(p, true), (p - solid.point).norm(), 1e-6f) << name;
      const float d = (p - hollow.point).norm();
      EXPECT_NEAR(shape->distance_to_local_point(p, false), hollow.is_inside ? -d : d, 1e-6f) << name;
    }
  }
}

TEST(ShapeRelations, BoundingVolumesAtPoses) {
  const Isometry end{Rotation::from_angle(0.7f), {-4, 2}};
  for (const auto& [name, shape] : all_shapes()) {
    const BoundingSphere local = shape->local_bounding_sphere();
    const BoundingSphere world = shape->bounding_sphere(kQuarterTurn);
    EXPECT_EQ(world.radius, local.radius) << name;
    EXPECT_EQ(world.center, kQuarterTurn.transform_point(local.center)) << name;
    // The swept box is exactly the union of the boxes at the two end poses; poses in between add
    // nothing to it.
    EXPECT_EQ(shape->swept_aabb(kQuarterTurn, end), shape->aabb(kQuarterTurn).merged(shape->aabb(end))) << name;
    // Exact equality means that going through the identity pose may not introduce any rounding.
    EXPECT_EQ(shape->aabb(Isometry::identity()), shape->local_aabb()) << name;
  }
}

TEST(ShapeRelations, CloneIsAnIndependentCopy) {
  for (const auto& [name, shape] : all_shapes()) {
    // The caller owns the clone, which must keep the concrete kind although it is made through the
    // base interface.
    std::unique_ptr<Shape> copy = shape->clone_shape();
    EXPECT_NE(copy.get(), shape.get()) << name;
    EXPECT_EQ(copy->shape_type(), shape->shape_type()) << name;
    EXPECT_EQ(copy->local_aabb(), shape->local_aabb()) << name;
    EXPECT_EQ(copy->local_bounding_sphere(), shape->local_bounding_sphere()) << name;
  }
}

TEST(SharedShape, BuildsCheckedAndShares) {
  EXPECT_FALSE(SharedShape::ball(-0.5f).has_value());
  EXPECT_FALSE(SharedShape::cuboid(-0.5f, 1.0f).has_value());
  const SharedShape ball = SharedShape::ball(0.5f).value();
  ASSERT_NE(ball->as_ball(), nullptr);
  EXPECT_EQ(ball->as_ball()->radius(), 0.5f);
  // The builder may not keep a handle of its own, or the count would start above 1.
  EXPECT_EQ(ball.use_count(), 1);

  // A zero half extent is accepted; only negative values are refused.
  const SharedShape cuboid = SharedShape::cuboid(0.0f, 2.0f).value();
  ASSERT_NE(cuboid->as_cuboid(), nullptr);
  EXPECT_EQ(cuboid->as_cuboid()->half_extents(), (Vector2{0.0f, 2.0f}));
  {
    const SharedShape copy = cuboid;
    // Copying a SharedShape copies the handle, so both refer to one shape and the count rises
    // until the inner scope ends.
    EXPECT_EQ(&copy.shape(), &cuboid.shape());
    EXPECT_EQ(cuboid.use_count(), 2);
  }
  EXPECT_EQ(cuboid.use_count(), 1);
}

TEST(SharedShape, ACuboidIsOnlyMadeThroughTheCheck) {
  // A negative box reached a world through SharedShape and gave NaN poses after one step; the
  // checked builder is now the only way to make one.
  static_assert(!std::is_constructible_v<Cuboid, Vector2>);
  // Each pair has one bad component, in either position. NaN needs its own case because every
  // ordered comparison with it is false, so a test for "below 0 or above the limit" alone would
  // let it through. 2^61 is finite but over the limit.
  for (const Vector2 h : {Vector2{-1.0f, 1.0f}, Vector2{1.0f, -0.0001f}, Vector2{NAN, 1.0f},
                          Vector2{1.0f, INFINITY}, Vector2{0x1p61f, 1.0f}}) {
    const auto box = Cuboid::new_cuboid(h);
    EXPECT_FALSE(box.has_value()) << h.x << " " << h.y;
    // Matches only the start of the message, so the same line serves whichever half extent is
    // refused.
    EXPECT_NE(box.error().find("A cuboid half"), std::string::npos);
    // SharedShape must pass on the builder's message unchanged.
    EXPECT_EQ(SharedShape::cuboid(h.x, h.y).error(), box.error());
  }
  EXPECT_EQ(Cuboid::new_cuboid({-1.0f, 1.0f}).error(),
            "A cuboid half width must be a finite number from 0 to 2^60; -1 was given.");
  // Both ends of the range, 0 and 2^60, are themselves allowed.
  EXPECT_EQ(Cuboid::new_cuboid({0.0f, 0x1p60f}).value().half_extents(), (Vector2{0.0f, 0x1p60f}));
}

TEST(MassPropertiesOfShapes, Table) {
  struct Row {
    std::string name;
    std::shared_ptr<const Shape> shape;
    float density;
    float mass;
    float inertia;
    Point2 com;
  };
  // Capsule (0,0)-(2,0), r = 0.5: mass pi/4 + 2; inertia (1 + 0.375) pi/4 + (pi/32 + (1/3 + 1/12) 2).
  const float pi_r2 = PI * 0.25f;
  // The cuboid is 2 by 1 with density 2, so its mass is 4 and its inertia 4 (4 + 1) / 12 = 5/3.
  // The capsule's centre of mass is the midpoint of its axis. The segment has no area, hence no
  // mass, and reports its centre of mass as the origin, not its midpoint (1, 0).
  const std::vector<Row> rows = {
      {"ball", std::make_shared<Ball>(1.0f), 1.0f, 3.1415927f, 1.5707964f, {0, 0}},
      {"cuboid", std::make_shared<Cuboid>(Cuboid::new_cuboid({1.0f, 0.5f}).value()), 2.0f, 4.0f, 5.0f / 3.0f, {0, 0}},
      {"capsule", std::make_shared<Capsule>(Point2{0, 0}, Point2{2, 0}, 0.5f), 1.0f, pi_r2 + 2.0f,
       1.375f * pi_r2 + (0.125f * pi_r2 + (5.0f / 12.0f) * 2.0f), {1, 0}},
      {"segment", std::make_shared<Segment>(Point2{0, 0}, Point2{2, 0}), 1.0f, 0.0f, 0.0f, {0, 0}},
  };
  for (const auto& r : rows) {
    const MassProperties mp = r.shape->mass_properties(r.density);
    EXPECT_NEAR(mp.mass(), r.mass, 1e-5f) << r.name;
    EXPECT_NEAR(mp.principal_inertia(), r.inertia, 1e-5f) << r.name;
    EXPECT_EQ(mp.local_com, r.com) << r.name;
  }
  EXPECT_EQ(Segment({0, 0}, {2, 0}).mass_properties(1.0f), MassProperties::zero());
  // The inverse mass of a unit ball with density 1 is 1/pi.
  EXPECT_FLOAT_EQ(Ball(1.0f).mass_properties(1.0f).inv_mass, 0.31830987f);
}

}  // namespace
}  // namespace quillet2d
