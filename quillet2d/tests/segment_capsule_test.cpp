// Segment and capsule: projection with location and features, the segment ray cast (including the
// degenerate inputs that must not produce phantom hits), the capsule's queries and support points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quillet2d/shape/capsule.hpp"
#include "quillet2d/shape/polyline.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {
namespace {

// Pins the answers Segment and Capsule give to geometric queries: projection, ray casts, support
// points, feature normals and bounding volumes. The larger tests walk a table of named rows, put
// each row through several entry points of the same shape and require them to agree with the row
// and with one another. Shallow ray casts are also measured against a double-precision solution
// and against a Polyline and a Triangle built on the same segment. The tests share no mutable
// state, so they can run in any order.
constexpr float kTol = 1e-6f;

// Failures raised here carry this helper's own source position, so the what text is the only thing
// that tells which table row went wrong. The checks are non-fatal, so a loop goes on to its
// remaining rows.
void expect_vec_near(Vector2 actual, Vector2 expected, const std::string& what, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
}

// ---------------------------------------------------------------------------------------------
// Segment

TEST(Segment, UtilitiesAndDegenerateLength) {
  const Segment s({0, 0}, {2, 0});
  // The normal is the direction turned a quarter turn clockwise, (x, y) to (y, -x), so (1, 0)
  // gives (0, -1). This sign decides which side is face 0 in the tests below.
  EXPECT_EQ(s.unit_direction(), std::optional<Vector2>(Vector2{1, 0}));
  EXPECT_EQ(s.unit_normal(), std::optional<Vector2>(Vector2{0, -1}));
  const Segment dot({1, 1}, {1, 1});
  EXPECT_FALSE(dot.unit_direction().has_value());
  EXPECT_FALSE(dot.unit_normal().has_value());
  const Segment tiny({0, 0}, {1e-7f, 0});  // squared length 1e-14, at or below 2^-46
  EXPECT_FALSE(tiny.unit_normal().has_value());

  // Rotation takes cosine then sine, so {0, 1} is a quarter turn counterclockwise. It is applied
  // before the translation: b goes from (2, 0) to (0, 2), then to (1, 3).
  const Segment moved = s.transform(Isometry{Rotation{0, 1}, {1, 1}});
  EXPECT_EQ(moved.a(), (Point2{1, 1}));
  EXPECT_EQ(moved.b(), (Point2{1, 3}));

  // Weights are ordered (a, b), so vertex 0 is all a and vertex 1 all b. An edge location returns
  // the pair it was built with.
  EXPECT_EQ(SegmentLocation::on_vertex(0).weights(), (std::pair{1.0f, 0.0f}));
  EXPECT_EQ(SegmentLocation::on_vertex(1).weights(), (std::pair{0.0f, 1.0f}));
  EXPECT_EQ(SegmentLocation::on_edge(0.25f, 0.75f).weights(), (std::pair{0.25f, 0.75f}));
}

struct SegmentProjectionCase {
  std::string name;
  Point2 p;
  // Expected projection. It equals weights.first * a + weights.second * b, so the two columns of a
  // row must be changed together.
  Point2 q;
  bool inside;
  std::pair<float, float> weights;
  FeatureId feature;
};

TEST(Segment, ProjectionWithLocationAndFeature) {
  const Segment s({0, 0}, {2, 0});  // unit normal (0, -1): face 0 is below
  // Face 1 is the side opposite the unit normal, and a point exactly on the segment falls to face
  // 0. The last row lies a quarter of the way along, giving weights (0.75, 0.25); its offset of
  // 1e-8 counts as inside, yet still picks face 1 because the side is taken from the sign. Past an
  // end the projection clamps to the vertex, as (-1, 5) does to (0, 0).
  const std::vector<SegmentProjectionCase> cases = {
      {"above the middle", {1, 1}, {1, 0}, false, {0.5f, 0.5f}, FeatureId::face(1)},
      {"below the middle", {1, -1}, {1, 0}, false, {0.5f, 0.5f}, FeatureId::face(0)},
      {"beyond b", {3, 0}, {2, 0}, false, {0, 1}, FeatureId::vertex(1)},
      {"before a", {-1, 5}, {0, 0}, false, {1, 0}, FeatureId::vertex(0)},
      {"on the segment", {1, 0}, {1, 0}, true, {0.5f, 0.5f}, FeatureId::face(0)},
      {"within tolerance of it", {0.5f, 1e-8f}, {0.5f, 0}, true, {0.75f, 0.25f}, FeatureId::face(1)},
  };
  for (const auto& c : cases) {
    auto [proj, location] = s.project_local_point_and_get_location(c.p);
    // Exact equality works because these coordinates and weights are exactly representable in
    // float. It also requires the 1e-8 row to land on y = 0 itself, not merely near it.
    EXPECT_EQ(proj.point, c.q) << c.name;
    EXPECT_EQ(proj.is_inside, c.inside) << c.name;
    EXPECT_EQ(location.weights(), c.weights) << c.name;
    auto [fproj, feature] = s.project_local_point_with_feature(c.p);
    EXPECT_EQ(fproj.point, c.q) << c.name;
    EXPECT_EQ(feature, c.feature) << c.name;
    // A segment has no inside: solid changes nothing.
    EXPECT_EQ(s.project_local_point(c.p, true).point, s.project_local_point(c.p, false).point) << c.name;
    EXPECT_EQ(s.contains_local_point(c.p), c.inside) << c.name;
  }
  EXPECT_FLOAT_EQ(s.distance_to_local_point({1, -3}, false), 3.0f);
}

struct SegmentRayCase {
  std::string name;
  Segment segment;
  Ray ray;
  // Limit on the hit time, counted in multiples of the ray direction as given, not in distance.
  float max_toi;
  // Empty means a miss is expected; the row's normal and feature are then not looked at.
  std::optional<float> toi;
  Vector2 normal;
  FeatureId feature;
};

TEST(Segment, RayCastCases) {
  const Segment s({0, 0}, {2, 0});
  // Times are not rescaled for unnormalised directions: from (0, 2) along (1, -4) the hit comes at
  // 0.5, at the point (0.5, 0). A crossing ray gets the normal of the side it comes from. A
  // collinear ray has no side, so it gets the segment's own unit normal and the vertex it meets
  // first, or face 0 when it starts between the ends. With direction 4e-4 and a gap of 1 the time
  // is 2500, hence the large limits on the short-direction rows.
  const std::vector<SegmentRayCase> cases = {
      {"from above, straight down", s, {{1, 1}, {0, -1}}, 10, 1.0f, {0, 1}, FeatureId::face(1)},
      {"from below, straight up", s, {{1, -1}, {0, 1}}, 10, 1.0f, {0, -1}, FeatureId::face(0)},
      {"slanted, unnormalised", s, {{0, 2}, {1, -4}}, 10, 0.5f, {0, 1}, FeatureId::face(1)},
      {"hit beyond max toi", s, {{1, 1}, {0, -1}}, 0.5f, std::nullopt, {}, {}},
      {"misses past the end", s, {{3, 1}, {0, -1}}, 10, std::nullopt, {}, {}},
      {"segment behind the ray", s, {{1, 1}, {0, 1}}, 10, std::nullopt, {}, {}},
      {"collinear, both ends ahead", s, {{-1, 0}, {1, 0}}, 10, 1.0f, {0, -1}, FeatureId::vertex(0)},
      {"collinear, coming from beyond b", s, {{5, 0}, {-1, 0}}, 10, 3.0f, {0, -1}, FeatureId::vertex(1)},
      {"collinear, both ends behind", s, {{3, 0}, {1, 0}}, 10, std::nullopt, {}, {}},
      {"collinear, starting on it", s, {{1, 0}, {1, 0}}, 10, 0.0f, {0, -1}, FeatureId::face(0)},
      {"collinear, first end beyond max", s, {{-1, 0}, {1, 0}}, 0.5f, std::nullopt, {}, {}},
      {"parallel and offset", s, {{-1, 1}, {1, 0}}, 10, std::nullopt, {}, {}},
      // Degenerate inputs are misses, never hits at whatever distance closest points suggest.
      {"zero direction on the segment", s, {{1, 0}, {0, 0}}, 10, std::nullopt, {}, {}},
      {"near-zero direction above it", s, {{1, 5}, {1e-8f, 0}}, 10, std::nullopt, {}, {}},
      {"point segment on the ray's line", Segment({3, 0}, {3, 0}), {{0, 0}, {1, 0}}, 10, std::nullopt, {}, {}},
      {"duplicated vertex far off the line", Segment({3, 7}, {3, 7}), {{0, 0}, {1, 0}}, 10, std::nullopt, {}, {}},
      // Short is not degenerate: times are in units of the direction, and a short segment is still hit.
      {"short collinear direction", s, {{-1, 0}, {1e-4f, 0}}, 1e5f, 1e4f, {0, -1}, FeatureId::vertex(0)},
      {"short segment on the ray's line", Segment({0, 0}, {1e-4f, 0}), {{-1, 0}, {1, 0}}, 10, 1.0f, {0, -1},
       FeatureId::vertex(0)},
      {"short direction", s, {{-1, 0}, {4e-4f, 0}}, 1e5f, 2500.0f, {0, -1}, FeatureId::vertex(0)},
  };
  for (const auto& c : cases) {
    auto hit = c.segment.ray_intersection(c.ray, c.max_toi);
    // A fatal check, because the rest of the loop body dereferences both optionals. Once presence
    // agrees, the continue below covers hit, c.toi and shape_hit together.
    ASSERT_EQ(hit.has_value(), c.toi.has_value()) << c.name;
    // Solid makes no difference to a segment, and the time-only forms agree.
    auto shape_hit = c.segment.Shape::cast_local_ray(c.ray, c.max_toi, true);
    // The qualified call Shape::cast_local_ray runs the base class version even if Segment has its
    // own, so this ties the generic path to ray_intersection.
    ASSERT_EQ(shape_hit.has_value(), c.toi.has_value()) << c.name;
    EXPECT_EQ(c.segment.intersects_local_ray(c.ray, c.max_toi), c.toi.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_FLOAT_EQ(hit->time_of_impact, *c.toi) << c.name;
    // No tolerance here: the base version must return the very same float as ray_intersection,
    // while the table value above may differ by a few rounding steps.
    EXPECT_EQ(*shape_hit, hit->time_of_impact) << c.name;
    expect_vec_near(hit->normal, c.normal, c.name);
    EXPECT_EQ(hit->feature, c.feature) << c.name;
  }
}

// Shallow crossings, short segments and far-off rays, against answers worked out in double precision:
// the test for "parallel" must scale with the lengths involved, and the time must stay accurate close
// to parallel. A polyline and a triangle through the same segment must agree with it.
struct ShallowRayCase {
  std::string name;
  Segment segment;
  Point2 origin;
  Vector2 dir;
  float max_toi;
  bool hits;
  Vector2 normal;
};

// The time at which the ray's line crosses the segment's line, in double precision from the same
// float inputs.
double reference_toi(const Segment& s, const Ray& ray) {
  const auto w = [](float v) { return static_cast<double>(v); };
  const double dx = w(ray.dir.x), dy = w(ray.dir.y);
  const double ex = w(s.b().x) - w(s.a().x), ey = w(s.b().y) - w(s.a().y);
  const double wx = w(s.a().x) - w(ray.origin.x), wy = w(s.a().y) - w(ray.origin.y);
  return (wx * ey - wy * ex) / (dx * ey - dy * ex);
}

// The two points must differ, since their distance is the divisor. The result is rounded to float,
// which does no harm because reference_toi is given the same rounded direction.
Vector2 unit_toward(Point2 from, Point2 to) { return (to - from) / (to - from).norm(); }

TEST(Segment, RayCastShallowAndShortCases) {
  const Segment short_flat({0, 0}, {0.05f, 0});
  const Point2 low{-2, 0.01f};
  // The first row aims from (-2, 0.01) at the middle of a segment 0.05 long: the cross product of
  // direction and edge is only about 2.5e-4, yet the hit is real, at about t = 2.025. The next two
  // aim 1e-4 short of and beyond the end and must differ. Over the long segment the ray drops
  // 0.001 at 1e-5 per unit of time, landing at t = 100, x = 99. The direction of 1e30 has a
  // squared length too large for float, and its hit time is 1e-30.
  const std::vector<ShallowRayCase> cases = {
      {"shallow crossing of a short segment", short_flat, low, unit_toward(low, {0.025f, 0}), 3,
       true, {0, 1}},
      {"the same, crossing near the far end", short_flat, low, unit_toward(low, {0.0499f, 0}), 3,
       true, {0, 1}},
      {"the same, crossing just past the end", short_flat, low, unit_toward(low, {0.0501f, 0}), 3, false, {}},
      {"the same from below", short_flat, {-2, -0.01f}, unit_toward({-2, -0.01f}, {0.025f, 0}), 3, true,
       {0, -1}},
      {"a thousandth of a radian over a long segment", Segment({0, 0}, {100, 0}), {-1, 0.001f}, {1, -1e-5f}, 1000,
       true, {0, 1}},
      {"tiny segment crossed square on", Segment({0, 0}, {1e-5f, 0}), {5e-6f, 1}, {0, -1}, 3, true, {0, 1}},
      {"long direction", Segment({0, 0}, {2, 0}), {1, 1}, {0, -1e30f}, 1, true, {0, 1}},
      // Rays beside a short segment, once reported as hits by the absolute test.
      {"straight up beside it", Segment({0, 0}, {0.01f, 0}), {5, 0}, {0, 0.01f}, 1e9f, false, {}},
      {"slanting up beside it", Segment({0, 0}, {0.01f, 0}), {5, 0}, {-0.001f, 0.01f}, 1e9f, false, {}},
      {"parallel, a hair above", Segment({0, 0}, {2, 0}), {-1, 1e-6f}, {1, 0}, 10, false, {}},
  };
  for (const ShallowRayCase& c : cases) {
    const Ray ray{c.origin, c.dir};
    const auto hit = c.segment.ray_intersection(ray, c.max_toi);
    ASSERT_EQ(hit.has_value(), c.hits) << c.name;

    // The same segment inside a polyline (with a far-away neighbour) and as a triangle edge.
    const Polyline line = Polyline::new_polyline({c.segment.a(), c.segment.b(), {1e3f, -1e3f}}).value();
    // The polyline's extra vertex hangs far down to the right, so its second piece does not catch
    // the rays meant to miss. The ray just past the end descends by about 0.005 per unit of x,
    // while that piece drops by about 1, so they draw apart.
    const auto line_hit = line.ray_intersection(ray, c.max_toi, true);
    // The third corner lies 1000 below the segment's midpoint, which makes the segment the top
    // edge of the triangle.
    const Triangle tri(c.segment.a(), c.segment.b(), (c.segment.a() + c.segment.b()) * 0.5f - Vector2{0, 1e3f});
    // Must come before reference_toi is called: the parallel row would divide by zero there. On a
    // miss only the polyline is compared, not the triangle.
    if (!hit) {
      EXPECT_FALSE(line_hit.has_value()) << c.name;
      continue;
    }
    const double expected = reference_toi(c.segment, ray);
    // The tolerance is relative, one part in a million, because expected times run from 1e-30 to
    // 100. A fixed tolerance would accept almost anything at the small end.
    EXPECT_NEAR(hit->time_of_impact, expected, expected * 1e-6) << c.name;
    EXPECT_EQ(hit->normal, c.normal) << c.name;
    ASSERT_TRUE(line_hit.has_value()) << c.name;
    EXPECT_EQ(line_hit->time_of_impact, hit->time_of_impact) << c.name;
    EXPECT_EQ(line_hit->normal, hit->normal) << c.name;
    // A ray from below would meet one of the triangle's long sides before it reached the segment,
    // so its time could not match.
    if (c.normal.y > 0.0f) {  // from above, outside the triangle hanging below the segment
      const auto tri_hit = tri.ray_intersection(ray, c.max_toi, false);
      ASSERT_TRUE(tri_hit.has_value()) << c.name;
      EXPECT_EQ(tri_hit->time_of_impact, hit->time_of_impact) << c.name;
    }
  }
}

TEST(Segment, RayAtAPose) {
  const Segment s({0, 0}, {2, 0});
  const Isometry pose{Rotation{0, 1}, {1, 0}};  // the segment now runs from (1, 0) to (1, 2)
  // In the segment's frame the ray starts at (1, -2) and points along (0, 1). It therefore reaches
  // face 0 at time 2 with local normal (0, -1), which the pose turns into (1, 0). The time needs
  // no conversion because a rigid motion keeps lengths.
  auto hit = s.ray_intersection_at(pose, Ray{{3, 1}, {-1, 0}}, 10, false);
  ASSERT_TRUE(hit.has_value());
  EXPECT_FLOAT_EQ(hit->time_of_impact, 2.0f);
  expect_vec_near(hit->normal, {1, 0}, "world normal");
  EXPECT_EQ(hit->feature, FeatureId::face(0));
}

TEST(Segment, SupportAndPolygonalFeature) {
  const Segment s({0, 0}, {2, 1});
  EXPECT_EQ(s.local_support_point({-1, 0}), (Point2{0, 0}));
  EXPECT_EQ(s.local_support_point({1, 0}), (Point2{2, 1}));
  EXPECT_EQ(s.local_support_point({1, -2}), (Point2{2, 1}));  // a tie goes to b
  EXPECT_EQ(s.local_support_point_toward({0, 1}), (Point2{2, 1}));

  // A segment has just one edge to offer, so the same feature is returned for any of these
  // directions, the zero vector included.
  for (Vector2 dir : {Vector2{1, 0}, Vector2{0, -1}, Vector2{0, 0}}) {
    const PolygonalFeature f = s.support_face(dir);
    EXPECT_EQ(f.num_vertices, 2u);
    EXPECT_EQ(f.vertices[0], s.a());
    EXPECT_EQ(f.vertices[1], s.b());
    EXPECT_EQ(f.vids[0], 0x40000000u);  // vertex 0
    EXPECT_EQ(f.vids[1], 0x40000002u);  // vertex 2: b counts as 2k with k = 1
    EXPECT_EQ(f.fid, 0xC0000001u);      // the edge after a
  }
}

TEST(Segment, FeatureNormals) {
  const Segment s({0, 0}, {2, 0});
  EXPECT_EQ(s.feature_normal_at_point(FeatureId::face(0), {}), std::optional<Vector2>(Vector2{0, -1}));
  // Float comparison treats -0.0 and 0.0 as equal, so the signs of zeros in these expectations are
  // not actually tested. Face 7 shows that a face number other than 0 is answered like face 1.
  EXPECT_EQ(s.feature_normal_at_point(FeatureId::face(1), {}), std::optional<Vector2>(Vector2{-0.0f, 1}));
  EXPECT_EQ(s.feature_normal_at_point(FeatureId::face(7), {}), std::optional<Vector2>(Vector2{-0.0f, 1}));
  EXPECT_EQ(s.feature_normal_at_point(FeatureId::vertex(0), {}), std::optional<Vector2>(Vector2{1, 0}));
  EXPECT_EQ(s.feature_normal_at_point(FeatureId::vertex(1), {}), std::optional<Vector2>(Vector2{-1, -0.0f}));
  EXPECT_FALSE(s.feature_normal_at_point(FeatureId::unknown(), {}).has_value());
  // A point segment answers (0, 1) for everything, the unknown feature included.
  const Segment dot({1, 1}, {1, 1});
  EXPECT_EQ(dot.feature_normal_at_point(FeatureId::unknown(), {}), std::optional<Vector2>(Vector2{0, 1}));
}

TEST(Segment, BoundingVolumes) {
  const Segment s({2, -1}, {0, 3});
  // The box takes its minimum and maximum per axis, so each of its corners mixes coordinates from
  // both ends.
  EXPECT_EQ(s.local_aabb(), (Aabb{{0, -1}, {2, 3}}));
  const Isometry pose{Rotation{0, 1}, {1, 0}};
  // Under the pose (2, -1) goes to (2, 2) and (0, 3) goes to (-2, 0).
  EXPECT_EQ(s.aabb(pose), (Aabb{{-2, 0}, {2, 2}}));
  const BoundingSphere sphere = s.local_bounding_sphere();
  EXPECT_EQ(sphere.center, (Point2{1, 1}));
  EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(5.0f));
  const Isometry end = Isometry::translation_of(10, 0);
  // The swept box is the union of the boxes at the two poses: (-2, 0) to (2, 2) at the start and
  // (10, -1) to (12, 3) at the end.
  EXPECT_EQ(s.swept_aabb(pose, end), (Aabb{{-2, -1}, {12, 3}}));
}

// ---------------------------------------------------------------------------------------------
// Capsule

struct CapsuleProjectionCase {
  std::string name;
  Capsule capsule;
  Point2 p;
  // With solid set, a point inside projects to itself; without it, the point is moved out to the
  // border. Points outside give the same result either way.
  bool solid;
  Point2 q;
  bool inside;
};

TEST(Capsule, PointProjection) {
  const Capsule c({0, 0}, {2, 0}, 0.5f);
  // The hollow answer leaves the nearest core point in the direction of p until it is one radius
  // away: (1, 0.2) goes to (1, 0.5). On the core there is no such direction, so the segment's
  // normal (0, -1) stands in. A point capsule has no normal either and falls back to straight up,
  // giving (3, 3.5).
  const std::vector<CapsuleProjectionCase> cases = {
      {"outside the side", c, {1, 2}, false, {1, 0.5f}, false},
      {"outside the side, solid", c, {1, 2}, true, {1, 0.5f}, false},
      {"inside, hollow", c, {1, 0.2f}, false, {1, 0.5f}, true},
      {"inside, solid", c, {1, 0.2f}, true, {1, 0.2f}, true},
      {"around the cap at a", c, {-1, 0}, false, {-0.5f, 0}, false},
      {"on the core, hollow: face 0 side", c, {1, 0}, false, {1, -0.5f}, true},
      {"on the core, solid", c, {1, 0}, true, {1, 0}, true},
      {"point capsule centre, hollow", Capsule({3, 3}, {3, 3}, 0.5f), {3, 3}, false, {3, 3.5f}, true},
  };
  for (const auto& k : cases) {
    auto proj = k.capsule.project_local_point(k.p, k.solid);
    expect_vec_near(proj.point, k.q, k.name);
    EXPECT_EQ(proj.is_inside, k.inside) << k.name;
    EXPECT_EQ(k.capsule.contains_local_point(k.p), k.inside) << k.name;
  }
  // Hollow distance is negative inside, here -(0.5 - 0.2). Solid distance stops at zero.
  EXPECT_NEAR(c.distance_to_local_point({1, 0.2f}, false), -0.3f, kTol);
  EXPECT_FLOAT_EQ(c.distance_to_local_point({1, 0.2f}, true), 0.0f);
  EXPECT_FLOAT_EQ(c.distance_to_local_point({1, 2}, false), 1.5f);

  auto [proj, feature] = c.project_local_point_with_feature({1, 0.2f});
  expect_vec_near(proj.point, {1, 0.5f}, "with feature");
  EXPECT_TRUE(proj.is_inside);
  // The segment alone would report face 1 for a point above it; the capsule reports face 0 here,
  // so the two numberings must not be mixed.
  EXPECT_EQ(feature, FeatureId::face(0));

  // The point is 1.5 from the border, and the limit is inclusive: 1.5 finds it, 1.4 does not.
  EXPECT_FALSE(c.project_local_point_within({1, 2}, false, 1.4f).has_value());
  EXPECT_TRUE(c.project_local_point_within({1, 2}, false, 1.5f).has_value());
}

struct CapsuleRayCase {
  std::string name;
  Ray ray;
  float max_toi;
  bool solid;
  std::optional<float> toi;
  Vector2 normal;
};

TEST(Capsule, RayCastCases) {
  const Capsule c({0, 0}, {2, 0}, 0.5f);
  // Leaving (2, 0.2) along x, the ray crosses the circle of radius 0.5 around b where x - 2 =
  // sqrt(0.5^2 - 0.2^2), about 0.458.
  const float cap_exit = std::sqrt(0.25f - 0.04f);
  // For rays starting inside, solid hits at time 0 with the normal set against the ray, while
  // hollow reports the exit with the outward normal reversed. In the side-exit row 0.2 + 2t = 0.5
  // gives t = 0.15. A zero direction is a miss even for a solid capsule that contains the origin.
  const std::vector<CapsuleRayCase> cases = {
      {"onto the side", {{1, 3}, {0, -1}}, 10, true, 2.5f, {0, 1}},
      {"onto the cap at a", {{-3, 0}, {1, 0}}, 10, true, 2.5f, {-1, 0}},
      {"onto the cap at b, unnormalised", {{5, 0}, {-2, 0}}, 10, true, 1.25f, {1, 0}},
      {"from outside, hollow: same as solid", {{-2, 0}, {1, 0}}, 10, false, 1.5f, {-1, 0}},
      {"hit beyond max toi", {{1, 3}, {0, -1}}, 2.0f, true, std::nullopt, {}},
      {"passes above", {{-3, 1}, {1, 0}}, 10, true, std::nullopt, {}},
      {"moving away", {{-3, 0}, {-1, 0}}, 10, true, std::nullopt, {}},
      {"inside, solid: at once, against the ray", {{1, 0.2f}, {0, 2}}, 10, true, 0.0f, {0, -1}},
      {"inside, hollow: exit through the side", {{1, 0.2f}, {0, 2}}, 10, false, 0.15f, {0, -1}},
      {"inside, hollow: exit through the cap", {{2, 0.2f}, {1, 0}}, 10, false, cap_exit, -(Vector2{cap_exit, 0.2f} / 0.5f)},
      {"inside, hollow: exit beyond max", {{1, 0.2f}, {0, 1}}, 0.1f, false, std::nullopt, {}},
      {"zero direction inside", {{1, 0}, {0, 0}}, 10, true, std::nullopt, {}},
  };
  for (const auto& k : cases) {
    auto hit = c.ray_intersection(k.ray, k.max_toi, k.solid);
    ASSERT_EQ(hit.has_value(), k.toi.has_value()) << k.name;
    EXPECT_EQ(c.cast_local_ray(k.ray, k.max_toi, k.solid).has_value(), k.toi.has_value()) << k.name;
    if (!hit) continue;
    EXPECT_NEAR(hit->time_of_impact, *k.toi, 1e-5f) << k.name;
    expect_vec_near(hit->normal, k.normal, k.name, 1e-5f);
    // Capsule ray hits do not name a feature, unlike those of a bare segment.
    EXPECT_EQ(hit->feature, FeatureId::unknown()) << k.name;
  }
  // A hollow cast of this ray leaves at 0.3, beyond the limit of 0.1, and reports nothing, as the
  // exit-beyond-max row shows.
  EXPECT_TRUE(c.intersects_local_ray({{1, 0.2f}, {0, 1}}, 0.1f));  // solid test from inside
}

TEST(Capsule, SupportPoints) {
  const Capsule c({0, 0}, {2, 0}, 0.5f);
  // The direction is normalised before the radius is applied: (3, 0) adds 0.5 to the end at x = 2,
  // not 1.5.
  EXPECT_EQ(c.local_support_point({3, 0}), (Point2{2.5f, 0}));
  EXPECT_EQ(c.local_support_point({-4, 0}), (Point2{-0.5f, 0}));
  EXPECT_EQ(c.local_support_point({0, 0}), (Point2{2, 0.5f}));  // no direction: up, from b
  EXPECT_EQ(c.local_support_point_toward({0, -1}), (Point2{2, -0.5f}));  // a tie goes to b
  const SupportMap& map = c;
  // The world direction (0, 7) becomes (7, 0) in the capsule's frame. The local answer (2.5, 0) is
  // then rotated to (0, 2.5) and shifted to (1, 2.5).
  expect_vec_near(map.support_point(Isometry{Rotation{0, 1}, {1, 0}}, {0, 7}), {1, 2.5f}, "posed");
}

TEST(Capsule, BoundingVolumesAndView) {
  const Capsule c({0, 0}, {2, 0}, 0.5f);
  // Radius is half the core length plus the capsule's radius, 1 + 0.5.
  EXPECT_EQ(c.local_bounding_sphere(), (BoundingSphere{{1, 0}, 1.5f}));
  EXPECT_EQ(c.local_aabb(), (Aabb{{-0.5f, -0.5f}, {2.5f, 0.5f}}));
  const Isometry pose{Rotation{0, 1}, {1, 0}};
  // The posed core runs from (1, 0) to (1, 2), and the box adds 0.5 on each side.
  EXPECT_EQ(c.aabb(pose), (Aabb{{0.5f, -0.5f}, {1.5f, 2.5f}}));
  EXPECT_EQ(c.swept_aabb(pose, pose), c.aabb(pose));
  EXPECT_EQ(c.bounding_sphere(pose).center, (Point2{1, 1}));

  auto view = c.as_polygonal_feature_map();
  ASSERT_TRUE(view.has_value());
  // Addresses are compared: the view points at the segment held by the capsule, not at a copy, so
  // it must not outlive the capsule. The rounding travels separately as border_radius.
  EXPECT_EQ(view->map, &c.segment());
  EXPECT_EQ(view->border_radius, 0.5f);
  EXPECT_FALSE(c.feature_normal_at_point(FeatureId::face(0), {1, 0.5f}).has_value());
}

}  // namespace
}  // namespace quillet2d
