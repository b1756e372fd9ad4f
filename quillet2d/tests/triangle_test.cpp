// Triangle: projection with location, ray cast, bounds, support and the separation from a cuboid.
#include <gtest/gtest.h>

#include <string>

#include <cmath>

#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

const Triangle UNIT{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};

using Loc = TriangleLocation;

TEST(TriangleProjection, LocationByRegion) {
  struct Case {
    Point2 p;
    Point2 projection;
    TriangleLocation location;
  };
  const Case cases[] = {
      {{-1.0f, -1.0f}, {0.0f, 0.0f}, Loc::on_vertex(0)},
      {{2.0f, -1.0f}, {1.0f, 0.0f}, Loc::on_vertex(1)},
      {{-1.0f, 2.0f}, {0.0f, 1.0f}, Loc::on_vertex(2)},
      {{0.5f, -1.0f}, {0.5f, 0.0f}, Loc::on_edge(0, 0.5f, 0.5f)},
      {{1.0f, 1.0f}, {0.5f, 0.5f}, Loc::on_edge(1, 0.5f, 0.5f)},
      {{-1.0f, 0.5f}, {0.0f, 0.5f}, Loc::on_edge(2, 0.5f, 0.5f)},  // weights of (a, c)
  };
  for (const Case& k : cases) {
    for (bool solid : {false, true}) {
      auto [proj, location] = UNIT.project_local_point_and_get_location(k.p, solid);
      EXPECT_EQ(proj.point, k.projection);
      EXPECT_FALSE(proj.is_inside);
      EXPECT_EQ(location, k.location);
    }
  }
}

TEST(TriangleProjection, InsidePointGoesToTheNearestEdgeUnlessSolid) {
  auto [proj, location] = UNIT.project_local_point_and_get_location({0.2f, 0.1f}, false);
  EXPECT_EQ(proj.point, Point2(0.2f, 0.0f));
  EXPECT_TRUE(proj.is_inside);
  EXPECT_EQ(location.kind, Loc::Kind::OnEdge);
  EXPECT_EQ(location.index, 0u);
  EXPECT_FLOAT_EQ(location.weights[1], 0.2f);

  auto [solid_proj, solid_location] = UNIT.project_local_point_and_get_location({0.2f, 0.1f}, true);
  EXPECT_EQ(solid_proj.point, Point2(0.2f, 0.1f));
  EXPECT_TRUE(solid_proj.is_inside);
  EXPECT_EQ(solid_location, Loc::on_solid());

  // Nearer to the long edge bc.
  auto [bc, bc_location] = UNIT.project_local_point_and_get_location({0.4f, 0.4f}, false);
  EXPECT_EQ(bc_location.index, 1u);
  EXPECT_NEAR(bc.point.x, 0.5f, 1e-6f);
  EXPECT_NEAR(bc.point.y, 0.5f, 1e-6f);
  // Equally near ab and ca: ca wins.
  EXPECT_EQ(UNIT.project_local_point_and_get_location({0.1f, 0.1f}, false).second.index, 2u);
  // Equally near ca and bc (mirror images about x = 0): bc wins.
  const Triangle isosceles{{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 2.0f}};
  EXPECT_EQ(isosceles.project_local_point_and_get_location({0.0f, 1.5f}, false).second.index, 1u);
}

TEST(TriangleProjection, BoundaryPointsAreInsideOnlyWhenExactlyProjected) {
  auto [vertex, vertex_location] = UNIT.project_local_point_and_get_location({1.0f, 0.0f}, false);
  EXPECT_TRUE(vertex.is_inside);
  EXPECT_EQ(vertex_location, Loc::on_vertex(1));

  EXPECT_TRUE(UNIT.project_local_point({0.5f, 0.0f}, false).is_inside);
  EXPECT_TRUE(UNIT.contains_local_point({0.5f, 0.0f}));
  EXPECT_FALSE(UNIT.contains_local_point({0.5f, -1e-7f}));
}

TEST(TriangleProjection, EitherOrientation) {
  const Triangle cw{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
  auto [proj, location] = cw.project_local_point_and_get_location({0.5f, -1.0f}, true);
  EXPECT_EQ(proj.point, Point2(0.5f, 0.0f));
  EXPECT_EQ(location, Loc::on_edge(2, 0.5f, 0.5f));
  EXPECT_EQ(cw.project_local_point_and_get_location({0.2f, 0.1f}, true).second, Loc::on_solid());
}

TEST(TriangleProjection, FeaturesAndDistances) {
  EXPECT_EQ(UNIT.project_local_point_with_feature({2.0f, -1.0f}).second, FeatureId::vertex(1));
  EXPECT_EQ(UNIT.project_local_point_with_feature({1.0f, 1.0f}).second, FeatureId::face(1));
  EXPECT_EQ(UNIT.project_local_point_with_feature({0.2f, 0.1f}).second, FeatureId::face(0));
  EXPECT_NEAR(UNIT.distance_to_local_point({0.2f, 0.1f}, false), -0.1f, 1e-6f);
  EXPECT_EQ(UNIT.distance_to_local_point({0.2f, 0.1f}, true), 0.0f);
  EXPECT_EQ(UNIT.distance_to_local_point({0.5f, -2.0f}, true), 2.0f);
}

TEST(TriangleRayCast, SolidAndNonSolidFromInside) {
  const Ray ray{{0.2f, 0.2f}, {1.0f, 0.0f}};
  for (const Triangle& t : {UNIT, Triangle{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}}}) {
    const auto solid = t.ray_intersection(ray, 10.0f, true);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->time_of_impact, 0.0f);
    EXPECT_EQ(solid->normal, Vector2(0.0f, 1.0f));
    EXPECT_EQ(solid->feature, FeatureId::face(0));
  }
  const auto exit = UNIT.ray_intersection(ray, 10.0f, false);
  ASSERT_TRUE(exit);
  EXPECT_NEAR(exit->time_of_impact, 0.6f, 1e-6f);
  // The exit edge bc, its normal turned back toward the ray origin.
  EXPECT_NEAR(exit->normal.x, -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(exit->normal.y, -std::sqrt(0.5f), 1e-6f);
  EXPECT_TRUE(UNIT.intersects_local_ray(ray, 0.1f));
  EXPECT_FALSE(UNIT.cast_local_ray(ray, 0.5f, false));
}

TEST(TriangleRayCast, FromOutsideTheNearestEdgeWins) {
  const auto hit = UNIT.ray_intersection(Ray{{0.25f, -2.0f}, {0.0f, 2.0f}}, 10.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time_of_impact, 1.0f);
  EXPECT_EQ(hit->normal, Vector2(0.0f, -1.0f));
  EXPECT_FALSE(UNIT.ray_intersection(Ray{{2.0f, 2.0f}, {1.0f, 0.0f}}, 10.0f, true));
  // A ray through the shared vertex b reports edge ab, the first in the order ab, bc, ca.
  const auto corner = UNIT.ray_intersection(Ray{{1.0f, -1.0f}, {0.0f, 1.0f}}, 10.0f, false);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->time_of_impact, 1.0f);
  EXPECT_EQ(corner->normal, Vector2(0.0f, -1.0f));
}

TEST(TriangleRayCast, FlatTriangleHasNoInside) {
  // Three points on the x axis: an origin on that line but far away is not inside.
  const Triangle flat{{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
  EXPECT_FALSE(flat.ray_intersection(Ray{{5.0f, 0.0f}, {0.0f, 1.0f}}, 10.0f, true));
  const Triangle dot{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
  EXPECT_FALSE(dot.ray_intersection(Ray{{5.0f, 0.0f}, {0.0f, 1.0f}}, 10.0f, true));
  const auto hit = flat.ray_intersection(Ray{{0.5f, 1.0f}, {0.0f, -1.0f}}, 10.0f, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time_of_impact, 1.0f);
}

TEST(TriangleShape, SupportBoundsAndNormals) {
  // Ties go to the later vertex.
  EXPECT_EQ(UNIT.local_support_point({1.0f, 1.0f}), Point2(0.0f, 1.0f));
  EXPECT_EQ(UNIT.local_support_point({-1.0f, -1.0f}), Point2(0.0f, 0.0f));
  EXPECT_EQ(UNIT.local_support_point({1.0f, 0.0f}), Point2(1.0f, 0.0f));

  const PolygonalFeature face = UNIT.local_support_feature({0.0f, -1.0f});
  EXPECT_EQ(face.vertices[0], Point2(0.0f, 0.0f));
  EXPECT_EQ(face.vertices[1], Point2(1.0f, 0.0f));
  EXPECT_EQ(face.fid, FeatureId::pack_face(0));

  EXPECT_EQ(UNIT.local_aabb(), Aabb::new_box({0.0f, 0.0f}, {1.0f, 1.0f}));
  const Isometry shifted = Isometry::translation_of(1.0f, 2.0f);
  EXPECT_EQ(UNIT.aabb(shifted), Aabb::new_box({1.0f, 2.0f}, {2.0f, 3.0f}));
  const BoundingSphere sphere = UNIT.local_bounding_sphere();
  const float w = 0.33333334f;
  EXPECT_EQ(sphere.center, Point2(0.0f, 1.0f) * w + (Point2(1.0f, 0.0f) * w + Point2(0.0f, 0.0f) * w));
  EXPECT_NEAR(sphere.radius, std::sqrt(5.0f) / 3.0f, 1e-6f);

  EXPECT_EQ(UNIT.feature_normal_at_point(FeatureId::face(0), {}), Vector2(0.0f, -1.0f));
  const Triangle cw{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
  EXPECT_EQ(cw.feature_normal_at_point(FeatureId::face(0), {}), Vector2(-1.0f, -0.0f));
  EXPECT_FALSE(UNIT.feature_normal_at_point(FeatureId::vertex(0), {}));

  EXPECT_EQ(UNIT.shape_type(), ShapeType::Triangle);
  EXPECT_EQ(UNIT.as_triangle(), &UNIT);
  EXPECT_EQ(UNIT.clone_shape()->as_triangle()->c(), Point2(0.0f, 1.0f));
}

TEST(TriangleShape, FaceSeparationFromCuboid) {
  // A box of half extents 0.5 centred 1 below the triangle: its top is 0.5 below edge ab.
  auto [sep, normal] = UNIT.face_separation_from_cuboid({0.5f, 0.5f}, Isometry::translation_of(0.5f, -1.0f));
  EXPECT_EQ(sep, 0.5f);
  EXPECT_EQ(normal, Vector2(0.0f, -1.0f));
  // Overlapping: every edge gives a negative separation and the largest is kept, here along edge ca.
  auto [inside, inside_normal] = UNIT.face_separation_from_cuboid({0.1f, 0.1f}, Isometry::translation_of(0.2f, 0.3f));
  EXPECT_NEAR(inside, -0.3f, 1e-6f);
  EXPECT_EQ(inside_normal, Vector2(-1.0f, 0.0f));

  // A box straight above the apex of a symmetric triangle is as far from bc as from ca: the earlier
  // edge bc is kept.
  const Triangle isosceles{{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 2.0f}};
  auto [tie, tie_normal] = isosceles.face_separation_from_cuboid({0.5f, 0.5f}, Isometry::translation_of(0.0f, 5.0f));
  EXPECT_GT(tie, 0.0f);
  EXPECT_EQ(tie_normal, Vector2(2.0f, 1.0f) / std::sqrt(5.0f));

  const Triangle dot{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
  auto [none, none_normal] = dot.face_separation_from_cuboid({0.5f, 0.5f}, Isometry::identity());
  EXPECT_EQ(none, -MAXF);
  EXPECT_EQ(none_normal, Vector2(0.0f, 0.0f));
}

}  // namespace
}  // namespace quillet2d

namespace quillet2d {
namespace {

TEST(TriangleProjection, FlatTriangleWithARepeatedCornerProjectsOnItsLongEdge) {
  // b = c: edge bc has no length and its parameter is 0 / 0; a point on the triangle keeps its place.
  const Triangle flat{{-0.015625f, -0.015625f}, {0.265625f, 0.265625f}, {0.265625f, 0.265625f}};
  for (const Triangle& t : {flat, Triangle(flat.b(), flat.a(), flat.a())}) {
    const PointProjection proj = t.project_local_point({0, 0}, false);
    EXPECT_NEAR(proj.point.x, 0.0f, 1e-7f);
    EXPECT_NEAR(proj.point.y, 0.0f, 1e-7f);
    EXPECT_TRUE(proj.is_inside);
  }
}

// A sliver 1.7e14 m long and 1.3e9 m wide, with a point 0.1 m from its sharp corner: the dot
// products of edge bc cancel to a parameter of x / 0, and that edge must not be taken as the nearest.
TEST(TriangleProjection, SliverInsideProjectionStaysFinite) {
  const Triangle sliver = Triangle::new_triangle({0x1.4p-4f, -0x1p-4f}, {-0x1.adacp+46f, -0x1.adadacp+46f},
                                                 {-0x1.adadacp+46f, -0x1.adadacp+46f})
                              .value();
  const PointProjection proj = sliver.project_local_point({0.0f, 0.0f}, false);
  EXPECT_TRUE(std::isfinite(proj.point.x) && std::isfinite(proj.point.y));
  EXPECT_LT(proj.point.norm(), 1.0f);
}

}  // namespace
}  // namespace quillet2d

namespace quillet2d {
namespace {

// Triangles too thin to tell their inside at their scale are refused, as coinciding corners are;
// one just wide enough answers point queries as it should.
TEST(TriangleRefusals, ThinFlatAndRepeatedCornersAreRefused) {
  struct Case {
    const char* name;
    Point2 a, b, c;
    const char* quoted;
  };
  const Case cases[] = {
      {"flat at its scale", {0.0f, 1e-14f}, {0.0f, 0.0f}, {-1e-40f, 2.0f}, "corners 0 and 1 coincide"},
      {"a needle", {1.828125f, 2.3766e-38f}, {-0.015625f, -0.015625f}, {-0.015625f, 3.6029e16f}, "A triangle must be wider"},
      {"three points on a line", {0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, "this one is 0 of it"},
      {"a repeated corner", {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, "corners 1 and 2 coincide"},
      {"corners 1e-8 apart", {0.0f, 0.0f}, {1e-8f, 0.0f}, {0.0f, 1.0f}, "corners 0 and 1 coincide"},
  };
  for (const Case& c : cases) {
    const auto built = Triangle::new_triangle(c.a, c.b, c.c);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_NE(built.error().find(c.quoted), std::string::npos) << c.name << ": " << built.error();
  }

  // Height 2^-18 of a 2 m side: accepted, and a point 1 m outside is outside.
  const Triangle thin = Triangle::new_triangle({0.0f, 0.0f}, {2.0f, 0.0f}, {1.0f, 0x1p-17f}).value();
  EXPECT_FALSE(thin.contains_local_point({1.0f, 1.0f}));
  const PointProjection proj = thin.project_local_point({1.0f, 1.0f}, false);
  EXPECT_FALSE(proj.is_inside);
  EXPECT_NEAR(proj.point.x, 1.0f, 1e-6f);
  EXPECT_NEAR(proj.point.y, 0x1p-17f, 1e-6f);
  EXPECT_TRUE(thin.contains_local_point({1.0f, 0x1p-19f}));
}

}  // namespace
}  // namespace quillet2d
