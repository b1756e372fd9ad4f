// Shapes built from caller data refuse what their arithmetic cannot carry (non-finite coordinates,
// coordinates whose squares overflow), and a shape once accepted answers every query without
// stopping: a query that is not finite, or lies beyond the range, is a miss or a NaN projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both coordinates must be NaN: a failed projection is lost as a whole and never keeps one
// plausible coordinate.
bool is_nan_point(Point2 p) { return std::isnan(p.x) && std::isnan(p.y); }

TEST(OutOfRange, RepeatedPolylineVertexWithANonFiniteOrHugeQuery) {
  // The first segment runs from (0, 0) to (0, 0). Its squared length is 0, so a projection that
  // divides by it would compute 0/0 even for ordinary queries.
  const Polyline line = Polyline::new_polyline({{0, 0}, {0, 0}, {1, 0}}).value();
  const PointProjection nan_proj = line.project_local_point({kNaN, kNaN}, false);
  EXPECT_TRUE(is_nan_point(nan_proj.point));
  EXPECT_FALSE(nan_proj.is_inside);
  // Finite input whose local form overflows: the pose moves the point to (-inf, -inf).
  const Isometry far{Rotation::identity(), {3.4e38f, 3.4e38f}};
  // Going to local space subtracts the translation: -3.4e38 - 3.4e38 exceeds the largest float,
  // about 3.4028e38, and becomes -infinity.
  EXPECT_TRUE(is_nan_point(line.project_point(far, {-3.4e38f, -3.4e38f}, false).point));
  EXPECT_EQ(line.project_local_point_with_feature({kNaN, 0}).second, FeatureId::unknown());
  // Even the largest finite distance limit must not let a NaN distance through as a result.
  EXPECT_FALSE(line.project_local_point_within({kNaN, 0}, true, MAXF).has_value());
  EXPECT_FALSE(line.contains_local_point({kInf, 0}));
  // The repeated vertex is a segment without length: rays miss it, and still hit the next segment.
  const auto hit = line.ray_intersection(Ray{{0.5f, 1}, {0, -1}}, 10, true);
  ASSERT_TRUE(hit.has_value());
  // The ray starts at height 1 and goes straight down at unit speed, so it meets the segment from
  // (0, 0) to (1, 0) at time 1.
  EXPECT_EQ(hit->time_of_impact, 1.0f);

  const Segment dot({1, 1}, {1, 1});
  const auto [proj, location] = dot.project_local_point_and_get_location({kNaN, 0});
  EXPECT_TRUE(is_nan_point(proj.point));
  EXPECT_FALSE(proj.is_inside);
  // For a finite query a segment without length behaves like a point, and its endpoint is the
  // answer.
  EXPECT_EQ(dot.project_local_point({5, 1}, false).point, (Point2{1, 1}));
}

// One set of three points is fed to all constructors with the same expected verdict. Segments and
// capsules take only the second and third point, so a coordinate that is to be refused must not
// sit in the first one alone.
struct RefusalCase {
  std::string name;
  std::vector<Point2> points;
  bool accepted;
};

TEST(OutOfRange, ConstructorsRefuseWhatTheArithmeticCannotCarry) {
  // The limit itself is still accepted; the next float above it is the first one refused.
  const float big = MAX_COORDINATE;
  const std::vector<RefusalCase> cases = {
      {"ordinary", {{0, 0}, {1, 0}, {0, 1}}, true},
      {"at the range limit", {{-big, -big}, {big, -big}, {0, big}}, true},
      {"just beyond it", {{0, 0}, {1, 0}, {0, std::nextafter(big, MAXF)}}, false},
      {"a square that overflows", {{1e5f, 0}, {-3.4e38f, 3.4e38f}, {-16, -16}}, false},
      {"another one", {{-1e7f, 0}, {3.4e38f, -3.4e38f}, {-16, -16}}, false},
      {"infinite", {{0, 0}, {kInf, 0}, {0, 1}}, false},
      {"not a number", {{0, 0}, {1, kNaN}, {0, 1}}, false},
  };
  for (const RefusalCase& c : cases) {
    const Point2 a = c.points[0], b = c.points[1], p = c.points[2];
    const auto polygon = ConvexPolygon::try_from_convex_polyline(c.points);
    EXPECT_EQ(polygon.has_value(), c.accepted) << c.name;
    EXPECT_EQ(ConvexPolygon::from_convex_polyline(c.points).has_value(), c.accepted) << c.name;
    EXPECT_EQ(SharedShape::convex_polyline(c.points).has_value(), c.accepted) << c.name;
    EXPECT_EQ(Polyline::new_polyline(c.points).has_value(), c.accepted) << c.name;
    EXPECT_EQ(Triangle::new_triangle(a, b, p).has_value(), c.accepted) << c.name;
    EXPECT_EQ(Segment::new_segment(b, p).has_value(), c.accepted) << c.name;
    EXPECT_EQ(Capsule::new_capsule(b, p, 0.5f).has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      // The message is checked too, so that a refusal for another reason, such as coinciding
      // points, does not pass for a range check.
      EXPECT_NE(polygon.error().find("not finite or lies beyond"), std::string::npos) << c.name;
    }
  }
  // A capsule radius has to be finite and not negative. Zero is allowed, even together with a core
  // of zero length.
  EXPECT_FALSE(Capsule::new_capsule({0, 0}, {1, 0}, kNaN).has_value());
  EXPECT_FALSE(Capsule::new_capsule({0, 0}, {1, 0}, -0.1f).has_value());
  EXPECT_FALSE(Capsule::new_capsule({0, 0}, {1, 0}, kInf).has_value());
  EXPECT_TRUE(Capsule::new_capsule({0, 0}, {0, 0}, 0.0f).has_value());
  // The indices in the message count from zero: points 1 and 2 are the two copies of (1, 0).
  EXPECT_EQ(ConvexPolygon::try_from_convex_polyline({{0, 0}, {1, 0}, {1, 0}}).error(),
            "Convex polygon points 1 and 2 coincide.");
}

TEST(OutOfRange, QueriesOutOfRangeAreMissesOrNaN) {
  // Held through the base class so that the same queries run on five kinds of shape. Each one
  // crosses the y axis between y = -1 and y = 0 when met from below, which the finite rays further
  // down rely on.
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.push_back(std::make_unique<Segment>(Segment::new_segment({-1, 0}, {1, 0}).value()));
  shapes.push_back(std::make_unique<Capsule>(Capsule::new_capsule({-1, 0}, {1, 0}, 0.5f).value()));
  shapes.push_back(std::make_unique<Triangle>(Triangle::new_triangle({-1, -1}, {1, -1}, {0, 1}).value()));
  shapes.push_back(std::make_unique<ConvexPolygon>(
      ConvexPolygon::try_from_convex_polyline({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}).value()));
  shapes.push_back(std::make_unique<Polyline>(Polyline::new_polyline({{-1, 0}, {1, 0}, {1, 1}}).value()));
  // Being finite is not enough: 1e30 squared is far beyond the largest float, so such points get
  // the same answer as infinite ones.
  const std::vector<Point2> points = {{kNaN, 0}, {0, kInf}, {-kInf, kNaN}, {1e30f, 0}, {0, -3.4e38f}};
  // The faults sit in the origin, the direction or both. The ray from (-1e30, 0) does point
  // towards the shapes, but its origin is out of range and so it counts as a miss.
  const std::vector<Ray> rays = {
      {{kNaN, 0}, {1, 0}}, {{-5, 0}, {kInf, 0}}, {{-5, 0}, {kNaN, kNaN}}, {{-1e30f, 0}, {1, 0}}, {{kInf, 0}, {-1, 0}}};
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const Shape& shape = *shapes[k];
    const std::string what = "shape kind " + std::to_string(static_cast<int>(shape.shape_type()));
    for (const Point2& p : points) {
      // The solid flag concerns points and rays that start inside a shape, so it must make no
      // difference to these queries.
      for (const bool solid : {false, true}) {
        const PointProjection proj = shape.project_local_point(p, solid);
        EXPECT_TRUE(is_nan_point(proj.point)) << what;
        EXPECT_FALSE(proj.is_inside) << what;
        EXPECT_FALSE(shape.project_local_point_within(p, solid, MAXF).has_value()) << what;
      }
      EXPECT_FALSE(shape.contains_local_point(p)) << what;
      // Only the return matters here; which feature is reported is not checked.
      shape.project_local_point_with_feature(p);
    }
    for (const Ray& ray : rays) {
      for (const bool solid : {false, true}) {
        EXPECT_FALSE(shape.ray_intersection(ray, MAXF, solid).has_value()) << what;
        // An infinite time limit must not turn an infinite or NaN time into a hit.
        EXPECT_FALSE(shape.ray_intersection(ray, kInf, solid).has_value()) << what;
      }
    }
    // A direction too long to square is still a ray: its times are tiny, not lost.
    const auto hit = shape.ray_intersection(Ray{{0, -5}, {0, 1e30f}}, 1, true);
    ASSERT_TRUE(hit.has_value()) << what;
    // The surfaces are 4 to 5 units above the origin of the ray, so at speed 1e30 the hit times
    // lie between 4e-30 and 5e-30.
    EXPECT_GT(hit->time_of_impact, 3e-30f) << what;
    EXPECT_LT(hit->time_of_impact, 6e-30f) << what;
    // Far away but within range: a finite answer.
    const auto far = shape.ray_intersection(Ray{{0, -1e15f}, {0, 1}}, MAXF, true);
    ASSERT_TRUE(far.has_value()) << what;
    // Near 1e15 neighbouring floats are about 6.7e7 apart, so the position of the surface is lost
    // in rounding and the tolerance covers some fifteen such steps.
    EXPECT_NEAR(far->time_of_impact, 1e15f, 1e9f) << what;
  }
}

TEST(OutOfRange, PairQueriesWithAPoseOutOfRange) {
  const DefaultQueryDispatcher dispatcher;
  const Cuboid box = Cuboid::new_cuboid({1, 1}).value();
  const Ball ball(0.5f);
  const ConvexPolygon hull =
      ConvexPolygon::try_from_convex_polyline({{-0.3f, -0.4f}, {0.3f, -0.4f}, {0.0f, 0.55f}}).value();
  const Polyline ground = Polyline::new_polyline({{-3, 0}, {0, 0.2f}, {3, 0}}).value();
  // A NaN translation, a finite one whose square overflows, a NaN rotation and an infinite
  // translation, each of which has to give no contact.
  const std::vector<Isometry> poses = {
      {Rotation::identity(), {kNaN, 0}},
      {Rotation::identity(), {0, 1e30f}},
      {Rotation{kNaN, kNaN}, {0, 0}},
      {Rotation::identity(), {-kInf, 0}},
  };
  // The box and the hull appear in both orders, since a pair is passed as an ordered pair of
  // shapes.
  const std::vector<std::pair<const Shape*, const Shape*>> pairs = {
      {&box, &hull}, {&hull, &box}, {&hull, &hull}, {&ball, &hull}, {&ground, &hull}, {&ground, &ground}};
  for (const Isometry& pos12 : poses) {
    for (const auto& [s1, s2] : pairs) {
      const auto hit = dispatcher.intersection_test(pos12, *s1, *s2);
      // Not every pair has to be supported. The left side is tested first so that the result is
      // read only when there is one.
      EXPECT_TRUE(hit.is_unsupported() || !*hit);
      const auto contact = dispatcher.contact(pos12, *s1, *s2, 1.0f);
      EXPECT_TRUE(contact.is_unsupported() || !contact->has_value());
      const auto distance = dispatcher.distance(pos12, *s1, *s2);
      // NaN says that the distance is unknown; 0 would read as touching.
      EXPECT_TRUE(distance.is_unsupported() || std::isnan(*distance));

      // Manifolds computed at a touching pose lose their points, and keep their places.
      std::vector<ContactManifold> manifolds;
      ContactManifoldsWorkspaceSlot workspace;
      // This first call fills the vector and the workspace at an ordinary pose. Both go into the
      // second call unchanged, so that there are old contact points to drop.
      ASSERT_TRUE(dispatcher.contact_manifolds(Isometry::translation_of(0.0f, 0.5f), *s1, *s2, 0.1f, manifolds,
                                               workspace).is_ok());
      const std::size_t count = manifolds.size();
      ASSERT_TRUE(dispatcher.contact_manifolds(pos12, *s1, *s2, 0.1f, manifolds, workspace).is_ok());
      EXPECT_EQ(manifolds.size(), count);
      for (const ContactManifold& m : manifolds) EXPECT_TRUE(m.points.empty());
    }
  }
}

}  // namespace
}  // namespace quillet2d

namespace quillet2d {
namespace {

// The plain constructors check nothing; what they build must still never stop a pair query.
TEST(OutOfRange, PairQueriesOnUncheckedShapesNeverStop) {
  std::vector<std::unique_ptr<Shape>> unchecked;
  // 16777216 is 2^24, where floats are already whole units apart. The tiny 1e-7 disappears in any
  // difference with it, so the length of the segment is rounded.
  unchecked.push_back(std::make_unique<Segment>(Point2{16777216.0f, 16777216.0f}, Point2{16777216.0f, 1e-7f}));
  // Each endpoint is finite, but their difference of 6e38 overflows to infinity. The edge vector
  // is unusable before anything is squared.
  unchecked.push_back(std::make_unique<Segment>(Point2{3e38f, 3e38f}, Point2{-3e38f, -3e38f}));
  unchecked.push_back(std::make_unique<Capsule>(Point2{0.0f, 0.0f}, Point2{1.0f, 0.0f}, 3e38f));
  unchecked.push_back(std::make_unique<Triangle>(Point2{-3e38f, 0.0f}, Point2{3e38f, 1.0f}, Point2{0.0f, 3e38f}));
  // Two vertices are ordinary and only one is NaN, so comparisons between vertices give different
  // answers depending on which pair is looked at.
  unchecked.push_back(std::make_unique<Triangle>(Point2{0.0f, 0.0f}, Point2{kNaN, 0.0f}, Point2{0.0f, 1.0f}));
  // The partners are valid shapes from the checked constructors, so any trouble comes from the
  // other shape or the pose.
  std::vector<std::unique_ptr<Shape>> others;
  others.push_back(std::make_unique<Cuboid>(Cuboid::new_cuboid({1.0f, 0.5f}).value()));
  others.push_back(std::make_unique<Capsule>(Capsule::new_capsule({-1, 0}, {1, 0}, 0.5f).value()));
  others.push_back(std::make_unique<Triangle>(Triangle::new_triangle({-1, -1}, {1, -1}, {0, 1}).value()));
  others.push_back(std::make_unique<ConvexPolygon>(
      ConvexPolygon::try_from_convex_polyline({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}).value()));
  others.push_back(std::make_unique<Segment>(Segment::new_segment({-1, 0}, {1, 0}).value()));
  const DefaultQueryDispatcher dispatcher;
  // The first pose overlays the origins, the second adds a translation as large as the coordinates
  // of the first segment, and the third is close with a tiny offset.
  const Isometry poses[] = {Isometry::identity(), Isometry::new_pose({16777216.0f, 8388608.0f}, 0.3f),
                            Isometry::new_pose({-2.0f, 1e-7f}, 2.0f)};
  for (const auto& a : unchecked) {
    for (const auto& b : others) {
      for (const Isometry& pose : poses) {
        // Puts the unchecked shape on either side of the pair. With 5 unchecked shapes, 5 partners
        // and 3 poses this makes 150 combinations.
        for (const bool swap : {false, true}) {
          const Shape& s1 = swap ? *b : *a;
          const Shape& s2 = swap ? *a : *b;
          // The answers are discarded, as there is no meaningful value to expect; the calls only
          // have to return.
          dispatcher.intersection_test(pose, s1, s2);
          dispatcher.contact(pose, s1, s2, 0.1f);
          // Fresh for each combination, so that no contact left by an earlier pair can influence
          // the next.
          std::vector<ContactManifold> manifolds;
          ContactManifoldsWorkspaceSlot workspace;
          dispatcher.contact_manifolds(pose, s1, s2, 0.1f, manifolds, workspace);
          // Whatever the numbers were, a manifold between two flat features in 2D needs no more
          // than two points.
          for (const ContactManifold& m : manifolds) EXPECT_LE(m.points.size(), 2u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillet2d
