// Feature ids, contacts from two polygonal features, and the triangle's support edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/shape/feature_id.hpp"
#include "quillet2d/shape/polygonal_feature.hpp"
#include "quillet2d/shape/triangle_support_face.hpp"

namespace quillet2d {
// Checks how feature ids pack into 32 bits, how two polygonal features become contact points, and
// which triangle edge is chosen for a direction. Small builders make features with packed ids, and
// a shared fixture supplies a facing pair with both poses and both directions; tests pass these to
// the contact routine and inspect the points. The poses and directions are separate arguments, so
// a test that moves shape 2 must keep them consistent. The printer gives readable failure
// messages; GoogleTest finds it by argument-dependent lookup, which would miss it inside the
// unnamed namespace.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
}  // namespace quillet2d

namespace quillet2d {
namespace {

TEST(FeatureId, PackingTable) {
  struct Case {
    FeatureId feature;
    uint32_t packed;
  };
  // The top two bits hold the kind (01 vertex, 11 face, 00 unknown) and the low 30 bits the index.
  // Vertex 5 is 0x40000000 + 5, and 0x3FFFFFFF is the largest index that fits.
  const Case cases[] = {
      {FeatureId::vertex(5), 0x40000005u},
      {FeatureId::face(5), 0xC0000005u},
      {FeatureId::unknown(), 0u},
      {FeatureId::vertex(0), 0x40000000u},
      {FeatureId::face(0), 0xC0000000u},
      {FeatureId::vertex(0x3FFFFFFFu), 0x7FFFFFFFu},
      {FeatureId::face(0x3FFFFFFFu), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "packed 0x" << std::hex << c.packed);
    EXPECT_EQ(FeatureId::pack(c.feature), c.packed);
    // Unpacking must restore both kind and index, so the packed form loses nothing over this
    // range.
    EXPECT_EQ(FeatureId::unpack(c.packed), c.feature);
  }
  EXPECT_EQ(FeatureId::pack_face(0), 0xC0000000u);
  EXPECT_EQ(FeatureId::pack_vertex(7), 0x40000007u);
  // Vertex 0 and face 0 stay distinct from each other and from unknown.
  EXPECT_NE(FeatureId::pack_vertex(0), FeatureId::pack(FeatureId::unknown()));
  EXPECT_NE(FeatureId::pack_vertex(0), FeatureId::pack_face(0));
}

// An index that reaches the two kind bits would change the kind, so packing aborts instead. The
// message shows just those bits: 0x80000001 is reported as 2147483648, without its lowest bit.
TEST(FeatureIdDeathTest, IndicesNeedingMoreThanThirtyBitsStopTheProgram) {
  EXPECT_DEATH(FeatureId::pack(FeatureId::vertex(0x40000000u)), "left: 1073741824, right: 0");
  EXPECT_DEATH(FeatureId::pack_face(0x80000001u), "left: 2147483648, right: 0");
}

// The ids arrive as plain indices and are packed here, so expectations can be written with the
// same pack functions.
PolygonalFeature edge(Point2 a, Point2 b, uint32_t vid_a, uint32_t vid_b, uint32_t fid) {
  PolygonalFeature f;
  f.vertices[0] = a;
  f.vertices[1] = b;
  f.vids[0] = FeatureId::pack_vertex(vid_a);
  f.vids[1] = FeatureId::pack_vertex(vid_b);
  f.fid = FeatureId::pack_face(fid);
  f.num_vertices = 2;
  return f;
}

// Both slots hold the same point and id, while num_vertices = 1 marks the feature as a vertex. The
// face id is left at its default.
PolygonalFeature vertex(Point2 p, uint32_t vid) {
  PolygonalFeature f;
  f.vertices[0] = p;
  f.vertices[1] = p;
  f.vids[0] = FeatureId::pack_vertex(vid);
  f.vids[1] = f.vids[0];
  f.num_vertices = 1;
  return f;
}

// Shape 1's top edge at y = 0 and shape 2, turned upside down 0.1 above it, showing its own top edge.
struct FacingEdges {
  // A half turn plus a lift of 0.1 sends a local point (x, y) of shape 2 to (-x, 0.1 - y) in shape
  // 1's frame. Members are initialized in declaration order, so pos12 must come before pos21, and
  // pos21 and sep1 before sep2.
  Isometry pos12{Rotation::from_cos_sin(-1.0f, 0.0f), {0.0f, 0.1f}};
  Isometry pos21 = pos12.inverse();
  Vector2 sep1{0.0f, 1.0f};
  Vector2 sep2 = pos21.transform_vector(-sep1);
  PolygonalFeature feature1 = edge({-1.0f, 0.0f}, {1.0f, 0.0f}, 0, 1, 10);
  PolygonalFeature feature2 = edge({-1.0f, 0.0f}, {1.0f, 0.0f}, 2, 3, 20);
};

TEST(PolygonalFeatureContacts, ParallelFacingEdgesGiveTheEndsOfTheCommonInterval) {
  const FacingEdges s;
  ContactManifold manifold;
  PolygonalFeature::contacts(s.pos12, s.pos21, s.sep1, s.sep2, s.feature1, s.feature2, manifold, false);
  ASSERT_EQ(manifold.points.size(), 2u);

  // Along the tangent (-1, 0) shape 1's edge runs from (1, 0) to (-1, 0); its ends are cut from
  // neither side, so they keep their vertex ids, while the ties make shape 2's points clipped ones.
  const TrackedContact& start = manifold.points[0];
  // Shape 2's (-1, 0) lands at (1, 0.1) in shape 1's frame, directly above this point, which gives
  // the distance 0.1.
  EXPECT_EQ(start.local_p1, Point2(1.0f, 0.0f));
  EXPECT_EQ(start.local_p2, Point2(-1.0f, 0.0f));
  EXPECT_FLOAT_EQ(start.dist, 0.1f);
  EXPECT_EQ(start.fid1, FeatureId::pack_vertex(1));
  EXPECT_EQ(start.fid2, FeatureId::pack_face(20));
  EXPECT_EQ(start.data, ContactData{});

  const TrackedContact& end = manifold.points[1];
  EXPECT_EQ(end.local_p1, Point2(-1.0f, 0.0f));
  EXPECT_EQ(end.local_p2, Point2(1.0f, 0.0f));
  EXPECT_FLOAT_EQ(end.dist, 0.1f);
  EXPECT_EQ(end.fid1, FeatureId::pack_vertex(0));
  EXPECT_EQ(end.fid2, FeatureId::pack_face(20));
}

TEST(PolygonalFeatureContacts, ShorterEdgeCutsTheLongerOne) {
  FacingEdges s;
  s.pos12 = Isometry::translation_of(0.25f, 0.1f);
  s.pos21 = s.pos12.inverse();
  // Without a rotation the opposite direction is simply (0, -1). The fixture's values belong to
  // the half turn, so the inverse and this direction are both replaced.
  s.sep2 = {0.0f, -1.0f};
  s.feature2 = edge({0.5f, 0.0f}, {-0.5f, 0.0f}, 2, 3, 20);
  ContactManifold manifold;
  PolygonalFeature::contacts(s.pos12, s.pos21, s.sep1, s.sep2, s.feature1, s.feature2, manifold, false);
  ASSERT_EQ(manifold.points.size(), 2u);
  // Shape 2's edge spans x in [-0.25, 0.75] in shape 1's frame: shape 1 is clipped at both ends.
  EXPECT_EQ(manifold.points[0].local_p1, Point2(0.75f, 0.0f));
  // Shape 2's own end at 0.5 is shifted by 0.25 to x = 0.75 in shape 1's frame. It is a real
  // vertex there, so it keeps its vertex id, while the cut point on shape 1 takes the face id.
  EXPECT_EQ(manifold.points[0].local_p2, Point2(0.5f, 0.0f));
  EXPECT_EQ(manifold.points[0].fid1, FeatureId::pack_face(10));
  EXPECT_EQ(manifold.points[0].fid2, FeatureId::pack_vertex(2));
  EXPECT_EQ(manifold.points[1].local_p1, Point2(-0.25f, 0.0f));
  EXPECT_EQ(manifold.points[1].local_p2, Point2(-0.5f, 0.0f));
  EXPECT_EQ(manifold.points[1].fid1, FeatureId::pack_face(10));
  EXPECT_EQ(manifold.points[1].fid2, FeatureId::pack_vertex(3));
  for (const TrackedContact& c : manifold.points) EXPECT_FLOAT_EQ(c.dist, 0.1f);
}

TEST(PolygonalFeatureContacts, EdgesThatDoNotOverlapGiveNoContact) {
  FacingEdges s;
  // Shape 2 now spans x from 1.5 to 3.5, while shape 1 ends at 1. The tangential intervals are
  // disjoint, so no point is made even though the heights differ by just 0.1.
  s.pos12 = Isometry::translation_of(2.5f, 0.1f);
  s.pos21 = s.pos12.inverse();
  s.sep2 = {0.0f, -1.0f};
  ContactManifold manifold;
  PolygonalFeature::contacts(s.pos12, s.pos21, s.sep1, s.sep2, s.feature1, s.feature2, manifold, false);
  EXPECT_TRUE(manifold.points.empty());
}

TEST(PolygonalFeatureContacts, FlippedExchangesPointsAndIds) {
  const FacingEdges s;
  ContactManifold plain;
  ContactManifold flipped;
  PolygonalFeature::contacts(s.pos12, s.pos21, s.sep1, s.sep2, s.feature1, s.feature2, plain, false);
  // The inputs keep their order; the flag changes just the roles in the output. The order of the
  // points must stay the same too, since they are compared index by index.
  PolygonalFeature::contacts(s.pos12, s.pos21, s.sep1, s.sep2, s.feature1, s.feature2, flipped, true);
  ASSERT_EQ(flipped.points.size(), plain.points.size());
  for (std::size_t i = 0; i < plain.points.size(); ++i) {
    TrackedContact expected = plain.points[i];
    expected.flip();
    EXPECT_EQ(flipped.points[i], expected);
  }
}

TEST(PolygonalFeatureContacts, VertexAboveAFace) {
  // Shape 2's vertex sits 0.2 above shape 1's horizontal face, off its middle by 0.3.
  const Isometry pos12 = Isometry::translation_of(0.3f, 0.2f);
  const PolygonalFeature face = edge({1.0f, 0.0f}, {-1.0f, 0.0f}, 0, 1, 4);
  const PolygonalFeature tip = vertex({0.0f, 0.0f}, 7);
  ContactManifold manifold;
  // The vertex is at (0.3, 0.2) in shape 1's frame and is projected along the separating direction
  // onto y = 0.
  PolygonalFeature::contacts(pos12, pos12.inverse(), {0.0f, 1.0f}, {0.0f, -1.0f}, face, tip, manifold, false);
  ASSERT_EQ(manifold.points.size(), 1u);
  const TrackedContact& c = manifold.points[0];
  EXPECT_FLOAT_EQ(c.dist, 0.2f);
  EXPECT_EQ(c.local_p1, Point2(0.3f, 0.0f));  // directly below the vertex
  EXPECT_EQ(c.local_p2, Point2(0.0f, 0.0f));
  EXPECT_EQ(c.fid1, FeatureId::pack_face(4));
  EXPECT_EQ(c.fid2, FeatureId::pack_vertex(7));
}

TEST(PolygonalFeatureContacts, VertexOfShapeOneAgainstAFaceOfShapeTwo) {
  // Shape 2 lies 0.2 below shape 1; the face is shape 2's, the vertex shape 1's.
  const Isometry pos12 = Isometry::translation_of(0.0f, -0.2f);
  const PolygonalFeature tip = vertex({0.3f, 0.0f}, 7);
  const PolygonalFeature face = edge({-1.0f, 0.0f}, {1.0f, 0.0f}, 0, 1, 4);
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "not flipped");
    ContactManifold manifold;
    PolygonalFeature::contacts(pos12, pos12.inverse(), {0.0f, -1.0f}, {0.0f, 1.0f}, tip, face, manifold, flipped);
    ASSERT_EQ(manifold.points.size(), 1u);
    TrackedContact c = manifold.points[0];
    // Undoing the exchange lets one set of expectations serve both runs.
    if (flipped) c.flip();
    EXPECT_FLOAT_EQ(c.dist, 0.2f);
    EXPECT_EQ(c.local_p1, Point2(0.3f, 0.0f));
    // The hit at (0.3, -0.2) in shape 1's frame becomes (0.3, 0) once shape 2's offset is removed.
    EXPECT_EQ(c.local_p2, Point2(0.3f, 0.0f));
    EXPECT_EQ(c.fid1, FeatureId::pack_vertex(7));
    EXPECT_EQ(c.fid2, FeatureId::pack_face(4));
  }
}

// A line through the vertex along (1, 0) stays at height 0.2 and never meets the face, so no
// finite distance exists. The point is still added, so code reading these contacts can meet an
// infinite or NaN distance.
TEST(PolygonalFeatureContacts, DirectionParallelToTheFaceKeepsTheNonFiniteDistance) {
  const Isometry pos12 = Isometry::translation_of(0.0f, 0.2f);
  const PolygonalFeature face = edge({-1.0f, 0.0f}, {1.0f, 0.0f}, 0, 1, 4);
  ContactManifold manifold;
  PolygonalFeature::contacts(pos12, pos12.inverse(), {1.0f, 0.0f}, {-1.0f, 0.0f}, face, vertex({0.0f, 0.0f}, 7),
                             manifold, false);
  ASSERT_EQ(manifold.points.size(), 1u);
  EXPECT_FALSE(std::isfinite(manifold.points[0].dist));
}

TEST(PolygonalFeatureContactsDeathTest, TwoVerticesAreNotImplemented) {
  ContactManifold manifold;
  const Isometry id = Isometry::identity();
  // The statement runs in a child process, so the abort does not end the test program.
  EXPECT_DEATH(PolygonalFeature::contacts(id, id, {0.0f, 1.0f}, {0.0f, -1.0f}, vertex({0.0f, 0.0f}, 0),
                                          vertex({0.0f, 1.0f}, 0), manifold, false),
               "not implemented");
}

TEST(TriangleSupportFace, ChoosesTheEdgeFacingTheDirection) {
  struct Case {
    const char* name;
    Point2 a, b, c;
    Vector2 dir;
    uint32_t edge;
  };
  const Point2 o{0.0f, 0.0f}, x{1.0f, 0.0f}, y{0.0f, 1.0f};
  // An edge scores by its outward normal against the direction. For (-1, -1), ab with normal (0,
  // -1) and ca with normal (-1, 0) both score 1, and the lower index wins. A zero-length edge is
  // passed over rather than scored 0; otherwise ab would win the zero-direction case. With no
  // usable edge left, the result falls back to edge 0.
  const Case cases[] = {
      {"down: edge ab", o, x, y, {0.0f, -1.0f}, 0},
      {"diagonal: edge bc", o, x, y, {1.0f, 1.0f}, 1},
      {"left: edge ca", o, x, y, {-1.0f, 0.0f}, 2},
      {"tie between ab and ca: the first wins", o, x, y, {-1.0f, -1.0f}, 0},
      {"repeated a = b: edge ab never wins", o, o, x, {0.0f, -1.0f}, 1},
      {"repeated a = b, zero direction", o, o, x, {0.0f, 0.0f}, 1},
      {"all degenerate: edge ab", x, x, x, {0.0f, 1.0f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point2 vertices[3] = {c.a, c.b, c.c};
    // Edge i runs from vertex i to the next one and wraps around, so edge 2 joins c to a and
    // carries the vertex ids 2 and 0.
    const uint32_t next = (c.edge + 1) % 3;
    const PolygonalFeature f = triangle_support_face(c.a, c.b, c.c, c.dir);
    EXPECT_EQ(f.num_vertices, 2u);
    // Exact equality holds because the corners are expected to be passed through unchanged, in the
    // triangle's own winding order.
    EXPECT_EQ(f.vertices[0], vertices[c.edge]);
    EXPECT_EQ(f.vertices[1], vertices[next]);
    EXPECT_EQ(f.vids[0], FeatureId::pack_vertex(c.edge));
    EXPECT_EQ(f.vids[1], FeatureId::pack_vertex(next));
    EXPECT_EQ(f.fid, FeatureId::pack_face(c.edge));
  }
}

}  // namespace
}  // namespace quillet2d
