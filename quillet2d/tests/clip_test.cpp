// Clipping a line by a box and two segments against each other.
#include "quillet2d/query/clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>

namespace quillet2d {
// GoogleTest finds PrintTo through argument-dependent lookup, so these overloads have to sit
// directly in quillet2d. Inside the unnamed namespace below they would not be found, and a failed
// comparison would fall back to the default printing. static keeps them local to this translation
// unit.
static void PrintTo(const Vector2& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
static void PrintTo(const LineClipEnd& e, std::ostream* os) {
  *os << "{param " << e.param << ", normal (" << e.normal.x << ", " << e.normal.y << "), side " << e.side << "}";
}
static void PrintTo(const ClippedPoints& c, std::ostream* os) {
  *os << "{(" << c.point1.x << ", " << c.point1.y << ") #" << c.feature1 << ", (" << c.point2.x << ", "
      << c.point2.y << ") #" << c.feature2 << "}";
}
}  // namespace quillet2d

namespace quillet2d {
namespace {

// Centred and 2 wide, so a unit-speed line that starts 3 away on an axis enters at parameter 2 and
// leaves at 4.
const Aabb UNIT_BOX{{-1.0f, -1.0f}, {1.0f, 1.0f}};

TEST(ClipAabbLine, Cases) {
  // 1/sqrt(2) as a float. The ends are compared exactly, so this literal must equal the normal
  // computed for the diagonal row.
  const float d = 0.70710677f;
  struct Case {
    const char* name;
    Point2 origin;
    // Need not have unit length: parameters count multiples of dir. From y = 3, the direction (0,
    // -2) reaches the top face at 1 and the bottom face at 2.
    Vector2 dir;
    // Each row fills both entry and exit or leaves both empty; empty means the whole result must
    // be empty.
    std::optional<LineClipEnd> entry;
    std::optional<LineClipEnd> exit;
  };
  // The side is 1 for x and 2 for y, positive on the box's lower face and negative on its upper
  // one. Both normals point against the travel, so the exit normal points back into the box. In
  // the oblique row the x slab spans parameters 1 to 2 and the y slab -0.5 to 1.5; the later start
  // and the earlier end give 1 and 1.5. In the oblique miss, x spans 2 to 4 but y only -0.5 to
  // 0.5, so the spans never overlap.
  const Case cases[] = {
      {"along +x", {-3.0f, 0.0f}, {1.0f, 0.0f}, LineClipEnd{2.0f, {-1.0f, 0.0f}, 1},
       LineClipEnd{4.0f, {-1.0f, 0.0f}, -1}},
      {"along -x", {3.0f, 0.5f}, {-1.0f, 0.0f}, LineClipEnd{2.0f, {1.0f, 0.0f}, -1},
       LineClipEnd{4.0f, {1.0f, 0.0f}, 1}},
      {"along +y", {0.0f, -3.0f}, {0.0f, 1.0f}, LineClipEnd{2.0f, {0.0f, -1.0f}, 2},
       LineClipEnd{4.0f, {0.0f, -1.0f}, -2}},
      {"along -y, twice as fast", {0.5f, 3.0f}, {0.0f, -2.0f}, LineClipEnd{1.0f, {0.0f, 1.0f}, -2},
       LineClipEnd{2.0f, {0.0f, 1.0f}, 2}},
      {"diagonal through two corners", {-3.0f, -3.0f}, {1.0f, 1.0f}, LineClipEnd{2.0f, {-d, -d}, 1},
       LineClipEnd{4.0f, {-d, -d}, -1}},
      {"oblique: in through -x, out through +y", {-3.0f, -0.5f}, {2.0f, 1.0f}, LineClipEnd{1.0f, {-1.0f, 0.0f}, 1},
       LineClipEnd{1.5f, {0.0f, -1.0f}, -2}},
      {"origin inside: the entry lies behind", {0.0f, 0.0f}, {1.0f, 0.0f}, LineClipEnd{-1.0f, {-1.0f, 0.0f}, 1},
       LineClipEnd{1.0f, {-1.0f, 0.0f}, -1}},
      {"box behind the origin", {3.0f, 0.0f}, {1.0f, 0.0f}, std::nullopt, std::nullopt},
      {"box behind the origin on y", {0.0f, 3.0f}, {0.0f, 1.0f}, std::nullopt, std::nullopt},
      {"parallel outside the y slab", {-3.0f, 2.0f}, {1.0f, 0.0f}, std::nullopt, std::nullopt},
      {"parallel outside the x slab", {2.0f, -3.0f}, {0.0f, 1.0f}, std::nullopt, std::nullopt},
      {"oblique miss", {-3.0f, 0.0f}, {1.0f, 2.0f}, std::nullopt, std::nullopt},
      {"zero direction inside: unbounded, no face", {0.5f, 0.5f}, {0.0f, 0.0f}, LineClipEnd{-MAXF, {0.0f, 0.0f}, 0},
       LineClipEnd{MAXF, {0.0f, 0.0f}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clip = clip_aabb_line(UNIT_BOX, c.origin, c.dir);
    // Must stop this test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(clip.has_value(), c.entry.has_value());
    if (!clip) continue;
    // Exact comparison works here because the slab distances and the reciprocals of the directions
    // are exact in binary.
    EXPECT_EQ(clip->entry, *c.entry);
    EXPECT_EQ(clip->exit, *c.exit);
  }
}

TEST(ClipAabbLine, TinyDirectionComponentNeverYieldsANonFiniteResult) {
  // 1 / 1e-40 overflows: the x slab then reaches infinitely far and crosses no face.
  const auto clip = clip_aabb_line(UNIT_BOX, {0.0f, -3.0f}, {1e-40f, 1.0f});
  // x = 0 lies strictly between the x faces, so that slab spans minus to plus infinity and the y
  // slab alone decides both ends, at 2 and 4.
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->entry, (LineClipEnd{2.0f, {0.0f, -1.0f}, 2}));
  EXPECT_EQ(clip->exit, (LineClipEnd{4.0f, {0.0f, -1.0f}, -2}));
  // Outside the x slab the same overflow puts the box out of reach.
  EXPECT_FALSE(clip_aabb_line(UNIT_BOX, {-3.0f, -3.0f}, {1e-40f, 1.0f}).has_value());
}

// Feature codes: 0 is the segment's first end as the caller gave it, 2 its second end, and 1 a
// point cut from its interior. Each clipped pair holds one point from either segment at the same
// tangent coordinate.
TEST(ClipSegments, Cases) {
  // With the normal (0, -1) the tangent coordinate of a point is its x.
  const Vector2 n{0.0f, -1.0f};
  struct Case {
    const char* name;
    SegmentPoints s1, s2;
    std::optional<ClippedPoints> start, end;
    // Segment 1 as the call must leave it: its ends are swapped in place when they run against the
    // tangent.
    SegmentPoints s1_after;
  };
  // At the start, the segment that begins earlier is cut where the other begins; at the end, the
  // one that finishes later is cut. On a tie segment 1 keeps its end and segment 2 is cut. In the
  // partial overlap, the ranges 0..2 and 1..3 share 1..2: segment 1 is cut at x = 1, and segment 2
  // at x = 2, halfway along, giving y = 1.5.
  const Case cases[] = {
      {"identical segments: segment 2 is cut on both ties",
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       ClippedPoints{{0.0f, 0.0f}, {0.0f, 0.0f}, 0, 1},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 0.0f}, 2, 1},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
      {"segment 2 inside segment 1",
       {{0.0f, 0.0f}, {4.0f, 0.0f}},
       {{1.0f, 1.0f}, {2.0f, 1.0f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.0f}, 1, 2},
       {{0.0f, 0.0f}, {4.0f, 0.0f}}},
      {"partial overlap",
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       {{1.0f, 1.0f}, {3.0f, 2.0f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.5f}, 2, 1},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
      {"touching at one value",
       {{0.0f, 0.0f}, {1.0f, 0.0f}},
       {{1.0f, 1.0f}, {2.0f, 1.0f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 2, 1},
       {{0.0f, 0.0f}, {1.0f, 0.0f}}},
      {"apart", {{0.0f, 0.0f}, {1.0f, 0.0f}}, {{1.5f, 1.0f}, {2.0f, 1.0f}}, std::nullopt, std::nullopt,
       {{0.0f, 0.0f}, {1.0f, 0.0f}}},
      {"segment 1 given backwards is reordered",
       {{2.0f, 0.0f}, {0.0f, 0.0f}},
       {{-1.0f, 1.0f}, {3.0f, 1.0f}},
       ClippedPoints{{0.0f, 0.0f}, {0.0f, 1.0f}, 2, 1},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.0f}, 0, 1},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
      {"segment 2 given backwards keeps its caller's indices",
       {{0.0f, 0.0f}, {4.0f, 0.0f}},
       {{2.0f, 1.0f}, {1.0f, 1.0f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 2},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.0f}, 1, 0},
       {{0.0f, 0.0f}, {4.0f, 0.0f}}},
      {"degenerate segment 1 inside: never cut, segment 2 cut twice",
       {{1.0f, 0.0f}, {1.0f, 0.5f}},
       {{0.0f, 1.0f}, {2.0f, 1.0f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 0, 1},
       ClippedPoints{{1.0f, 0.5f}, {1.0f, 1.0f}, 2, 1},
       {{1.0f, 0.0f}, {1.0f, 0.5f}}},
      {"degenerate segment 2 inside: keeps its ends, segment 1 cut twice",
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       {{1.0f, 1.0f}, {1.0f, 1.5f}},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0},
       ClippedPoints{{1.0f, 0.0f}, {1.0f, 1.5f}, 1, 2},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
      {"degenerate segment 2 tied with segment 1's end: cut at its first end in the end pair",
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       {{2.0f, 1.0f}, {2.0f, 1.5f}},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.0f}, 1, 0},
       ClippedPoints{{2.0f, 0.0f}, {2.0f, 1.0f}, 2, 1},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
      {"degenerate segment 2 tied with segment 1's start",
       {{0.0f, 0.0f}, {2.0f, 0.0f}},
       {{0.0f, 1.0f}, {0.0f, 1.5f}},
       ClippedPoints{{0.0f, 0.0f}, {0.0f, 1.0f}, 0, 1},
       ClippedPoints{{0.0f, 0.0f}, {0.0f, 1.5f}, 1, 2},
       {{0.0f, 0.0f}, {2.0f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // clip_segments may reorder its arguments, so it gets copies and the constant table stays
    // intact.
    SegmentPoints s1 = c.s1;
    SegmentPoints s2 = c.s2;
    const auto clip = clip_segments(s1, s2, n);
    // Checked before the early continue, so the row without an overlap also pins what happens to
    // segment 1.
    EXPECT_EQ(s1, c.s1_after);
    ASSERT_EQ(clip.has_value(), c.start.has_value());
    if (!clip) continue;
    EXPECT_EQ(clip->start, *c.start);
    EXPECT_EQ(clip->end, *c.end);
  }
}

// Along the tangent (-h, h) both segments run from -2h to 2h, so their ends tie exactly.
TEST(ClipSegments, ObliqueNormalMeasuresAlongItsTangent) {
  // Normal (1, 1)/sqrt(2): the tangent runs along (-1, 1), the way both segments are already given.
  const float h = 0.70710677f;
  SegmentPoints s1{{1.0f, -1.0f}, {-1.0f, 1.0f}};
  SegmentPoints s2{{2.0f, 0.0f}, {0.0f, 2.0f}};
  const auto clip = clip_segments(s1, s2, {h, h});
  ASSERT_TRUE(clip.has_value());
  // Already in tangent order, so neither segment is swapped.
  EXPECT_EQ(s1.first, Point2(1.0f, -1.0f));
  EXPECT_EQ(s2.first, Point2(2.0f, 0.0f));
  // The tie leaves segment 1 with its own ends, 0 and 2.
  EXPECT_EQ(clip->start.feature1, 0u);
  EXPECT_EQ(clip->end.feature1, 2u);
  // Segment 2's points come from cutting it at the tie, so they are compared with a few units of
  // rounding allowed.
  EXPECT_FLOAT_EQ(clip->start.point2.x, 2.0f);
  EXPECT_FLOAT_EQ(clip->end.point2.y, 2.0f);
  // Matching ends face each other across the normal.
  const Vector2 gap_start = clip->start.point2 - clip->start.point1;
  // The gap is (2, 0) - (1, -1) = (1, 1), parallel to the normal, so its cross product with the
  // normal vanishes up to rounding.
  EXPECT_NEAR(gap_start.perp({h, h}), 0.0f, 1e-6f);
}

}  // namespace
}  // namespace quillet2d
