// Every pair of shape kinds through every pair query of the dispatcher. Each pair is set up with a
// known answer: shape 1 at the origin, shape 2 turned half a turn at (0, 10), so the gap between them
// is 10 minus both shapes' heights above their origins (every shape is symmetric about its y axis and
// reaches its top at x = 0). A pair that no row of a query serves must answer Unsupported; a pair
// served through a composite's parts none of which is served gets the empty answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/ball.hpp"
#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/convex_polygon.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/halfspace.hpp"
#include "quillet2d/shape/heightfield.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"
#include "quillet2d/shape/trimesh.hpp"

namespace quillet2d {
namespace {

struct Kind {
  std::string name;
  std::shared_ptr<const Shape> shape;
  float top;  // height of the shape's top above its origin
};

std::vector<Kind> kinds() {
  return {
      {"ball", std::make_shared<Ball>(0.5f), 0.5f},
      {"cuboid", std::make_shared<Cuboid>(Cuboid::new_cuboid({0.5f, 0.5f}).value()), 0.5f},
      {"capsule", std::make_shared<Capsule>(Point2{-0.5f, 0.0f}, Point2{0.5f, 0.0f}, 0.25f), 0.25f},
      {"segment", std::make_shared<Segment>(Point2{-0.5f, 0.0f}, Point2{0.5f, 0.0f}), 0.0f},
      {"triangle", std::make_shared<Triangle>(Point2{-0.5f, -0.5f}, Point2{0.5f, -0.5f}, Point2{0.0f, 0.5f}), 0.5f},
      {"trimesh",
       std::make_shared<TriMesh>(TriMesh::new_trimesh({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}},
                                                      {{0, 1, 2}, {0, 2, 3}})
                                     .value()),
       0.5f},
      {"polyline", std::make_shared<Polyline>(Polyline::new_polyline({{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}}).value()),
       0.0f},
      {"halfspace", std::make_shared<HalfSpace>(Vector2{0.0f, 1.0f}), 0.0f},
      {"heightfield", std::make_shared<HeightField>(HeightField::new_heightfield({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}).value()),
       0.0f},
      {"polygon",
       std::make_shared<ConvexPolygon>(
           *ConvexPolygon::from_convex_polyline({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}})),
       0.5f},
  };
}

// What the dispatcher's tables say about a pair, written out kind by kind rather than read from the
// code: a row serves it (Answer), a composite row serves it but none of its parts is served (Empty),
// or no row does (Unsupported).
enum class Expect { Answer, Empty, Unsupported };

bool is(const std::string& k, const char* name) { return k == name; }
bool support_map(const std::string& k) {
  return is(k, "ball") || is(k, "cuboid") || is(k, "capsule") || is(k, "segment") || is(k, "triangle") ||
         is(k, "polygon");
}
bool convex(const std::string& k) { return support_map(k) || is(k, "halfspace"); }
bool composite(const std::string& k) { return is(k, "polyline"); }

using Rule = bool (*)(const std::string&, const std::string&);

// A composite pair is served part by part: the polyline's parts are segments.
Expect through_parts(Rule direct, const std::string& a, const std::string& b) {
  if (direct(a, b)) return Expect::Answer;
  if (composite(a)) {
    if (composite(b)) return through_parts(direct, "segment", "segment");
    return direct("segment", b) || through_parts(direct, "segment", b) == Expect::Answer ? Expect::Answer : Expect::Empty;
  }
  if (composite(b)) return direct(a, "segment") ? Expect::Answer : Expect::Empty;
  return Expect::Unsupported;
}

bool intersection_rows(const std::string& a, const std::string& b) {
  return is(a, "ball") || is(b, "ball") || (is(a, "halfspace") && support_map(b)) ||
         (support_map(a) && is(b, "halfspace")) || (support_map(a) && support_map(b));
}
bool distance_rows(const std::string& a, const std::string& b) {
  return (is(a, "ball") && convex(b)) || (convex(a) && is(b, "ball")) || (is(a, "halfspace") && support_map(b)) ||
         (support_map(a) && is(b, "halfspace")) || (support_map(a) && support_map(b));
}
bool contact_rows(const std::string& a, const std::string& b) { return distance_rows(a, b); }
bool closest_points_rows(const std::string& a, const std::string& b) { return distance_rows(a, b); }
// Height-field rows come before the support-map and composite rows; a height field is cast segment
// by segment, and one unserved segment makes the whole cast Unsupported.
Expect cast_expect(const std::string& a, const std::string& b) {
  if ((is(a, "ball") && is(b, "ball")) || (is(a, "halfspace") && support_map(b)) ||
      (support_map(a) && is(b, "halfspace"))) {
    return Expect::Answer;
  }
  if (is(a, "heightfield")) return cast_expect("segment", b);
  if (is(b, "heightfield")) return cast_expect(a, "segment");
  if (support_map(a) && support_map(b)) return Expect::Answer;
  if (composite(a)) return cast_expect("segment", b) == Expect::Answer ? Expect::Answer : Expect::Empty;
  if (composite(b)) return cast_expect(a, "segment") == Expect::Answer ? Expect::Answer : Expect::Empty;
  return Expect::Unsupported;
}
bool nonlinear_rows(const std::string& a, const std::string& b) { return support_map(a) && support_map(b); }

const DefaultQueryDispatcher kDispatcher;

TEST(DispatcherRows, EveryPairOfKindsInEveryQuery) {
  const Isometry pos12{Rotation::from_angle(PI), {0.0f, 10.0f}};
  for (const Kind& k1 : kinds()) {
    for (const Kind& k2 : kinds()) {
      SCOPED_TRACE(k1.name + " / " + k2.name);
      const Shape& s1 = *k1.shape;
      const Shape& s2 = *k2.shape;
      const float gap = 10.0f - k1.top - k2.top;
      // GJK stops once its bounds agree to sqrt(1.1920929e-6) (about 1.1e-3) of the distance.
      const float tol = 1.2e-3f * gap;

      // Intersection: ball rows first, then half-spaces, support maps, composites.
      const Expect ei = through_parts(intersection_rows, k1.name, k2.name);
      const auto inter = kDispatcher.intersection_test(pos12, s1, s2);
      ASSERT_EQ(inter.is_unsupported(), ei == Expect::Unsupported);
      if (inter.is_ok()) {
        EXPECT_FALSE(*inter);
      }

      const Expect ed = through_parts(distance_rows, k1.name, k2.name);
      const auto dist = kDispatcher.distance(pos12, s1, s2);
      // A composite with no served part has no distance to give.
      ASSERT_EQ(dist.is_unsupported(), ed != Expect::Answer);
      if (dist.is_ok()) {
        EXPECT_NEAR(*dist, gap, tol);
      }

      const Expect ec = through_parts(contact_rows, k1.name, k2.name);
      const auto contact = kDispatcher.contact(pos12, s1, s2, 20.0f);
      ASSERT_EQ(contact.is_unsupported(), ec == Expect::Unsupported);
      if (ec == Expect::Answer) {
        ASSERT_TRUE(contact->has_value());
        EXPECT_NEAR((*contact)->dist, gap, tol);
      } else if (ec == Expect::Empty) {
        EXPECT_FALSE(contact->has_value());
      }

      const Expect ecp = through_parts(closest_points_rows, k1.name, k2.name);
      const auto cp = kDispatcher.closest_points(pos12, s1, s2, 20.0f);
      ASSERT_EQ(cp.is_unsupported(), ecp == Expect::Unsupported);
      if (ecp == Expect::Answer) {
        ASSERT_EQ(cp->kind, ClosestPoints::Kind::WithinMargin);
        EXPECT_NEAR((cp->point1 - pos12.transform_point(cp->point2)).norm(), gap, tol);
      } else if (ecp == Expect::Empty) {
        EXPECT_EQ(cp->kind, ClosestPoints::Kind::Disjoint);
      }

      // Shape 2 falls at unit speed: it touches after `gap`.
      const Expect es = cast_expect(k1.name, k2.name);
      const auto cast = kDispatcher.cast_shapes(pos12, {0.0f, -1.0f}, s1, s2, ShapeCastOptions{});
      ASSERT_EQ(cast.is_unsupported(), es == Expect::Unsupported);
      if (es == Expect::Answer) {
        ASSERT_TRUE(cast->has_value());
        EXPECT_NEAR((*cast)->time_of_impact, gap, tol);
      } else if (es == Expect::Empty) {
        EXPECT_FALSE(cast->has_value());
      }

      const Expect en = through_parts(nonlinear_rows, k1.name, k2.name);
      const RigidMotion m2{pos12, {}, {0.0f, -1.0f}, 0.0f};
      const auto nl = kDispatcher.cast_shapes_nonlinear(RigidMotion::identity(), s1, m2, s2, 0.0f, 20.0f, true);
      ASSERT_EQ(nl.is_unsupported(), en == Expect::Unsupported);
      if (en == Expect::Answer) {
        ASSERT_TRUE(nl->has_value());
        EXPECT_NEAR((*nl)->time_of_impact, gap, tol);
      } else if (en == Expect::Empty) {
        EXPECT_FALSE(nl->has_value());
      }
    }
  }
}

}  // namespace
}  // namespace quillet2d
