/*
 * Checks even-odd polygon filling by sampling points instead of comparing triangle lists, so a
 * test does not depend on how the interior is cut up. For each outline a grid of points is
 * classified twice: by ray crossing on the outline itself, and by counting the result's triangles
 * over the point. The counts must be exactly 1 inside and 0 outside, which catches gaps, overlaps
 * and filled holes alike. Separate tests cover the vertices added at crossings and outlines that
 * have no area or no finite coordinates.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/tess/tess.hpp"

namespace {

using platform::tess::Fill;
using platform::tess::fill_even_odd;
using Pt = std::array<float, 2>;

// Twice the signed area of the triangle o, a, b, positive when b lies to the left of the line from
// o to a. For (0,0), (2,0), (0,2) it is 2 * 2 - 0 * 0 = 4. Widening before subtracting avoids
// float rounding.
double cross(Pt o, Pt a, Pt b) {
  auto d = [](float v) { return static_cast<double>(v); };
  return (d(a[0]) - d(o[0])) * (d(b[1]) - d(o[1])) - (d(a[1]) - d(o[1])) * (d(b[0]) - d(o[0]));
}

// Even-odd inside test by ray crossing; the sample points below never lie on an edge.
bool inside_even_odd(const std::vector<Pt>& poly, double x, double y) {
  bool in = false;
  // j trails i by one and starts at the last point, so the closing edge is tested too.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    auto xi = static_cast<double>(poly[i][0]), yi = static_cast<double>(poly[i][1]);
    auto xj = static_cast<double>(poly[j][0]), yj = static_cast<double>(poly[j][1]);
    // The first condition also rules out horizontal edges, so the division never sees yj == yi.
    // For (1,1) in the square of side 2, only the edge at x = 2 lies to the right: one toggle,
    // inside.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

int triangles_covering(const Fill& f, double x, double y) {
  int n = 0;
  for (std::size_t t = 0; t + 2 < f.indices.size(); t += 3) {
    Pt a = f.vertices[f.indices[t]], b = f.vertices[f.indices[t + 1]], c = f.vertices[f.indices[t + 2]];
    Pt p{float(x), float(y)};
    double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    // Signs that do not mix put p inside for either winding; a zero means p is on an edge line and
    // does not exclude it.
    if (!(neg && pos)) ++n;
  }
  return n;
}

struct Shape {
  std::string name;
  std::vector<Pt> outline;
};

std::vector<Pt> reversed(std::vector<Pt> v) { return {v.rbegin(), v.rend()}; }

std::vector<Pt> pentagram() {
  std::vector<Pt> v;
  for (int k = 0; k < 5; ++k) {
    // Each step turns 144 degrees, giving 90, 234, 18, 162 and 306, so consecutive points skip a
    // corner and the edges cross.
    double a = M_PI / 2 + k * 4 * M_PI / 5;
    v.push_back({float(3 * std::cos(a)), float(3 * std::sin(a))});
  }
  return v;
}

TEST(TessFill, CoversExactlyTheEvenOddInteriorOnce) {
  std::vector<Shape> shapes = {
      {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
      {"square clockwise", reversed({{0, 0}, {2, 0}, {2, 2}, {0, 2}})},
      {"concave L", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}},
      {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}},
      // Under even-odd the pentagon in the middle of the star is a hole.
      {"pentagram", pentagram()},
      {"pentagram clockwise", reversed(pentagram())},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    auto r = fill_even_odd(s.outline);
    ASSERT_TRUE(r.ok()) << *r.error;
    ASSERT_FALSE(r.fill.indices.empty());
    ASSERT_EQ(r.fill.indices.size() % 3, 0u);
    for (uint32_t i : r.fill.indices) ASSERT_LT(i, r.fill.vertices.size());
    // The outline's own points come first, unchanged.
    for (std::size_t i = 0; i < s.outline.size(); ++i) EXPECT_EQ(r.fill.vertices[i], s.outline[i]);

    int in = 0;
    // The uneven starts and steps keep samples off the edges, and the range reaches past every
    // shape, the largest being the star of radius 3.
    for (double y = -3.4817; y < 3.5; y += 0.1731) {
      for (double x = -3.4523; x < 3.5; x += 0.1613) {
        int want = inside_even_odd(s.outline, x, y) ? 1 : 0;
        in += want;
        ASSERT_EQ(triangles_covering(r.fill, x, y), want) << "at " << x << ", " << y;
      }
    }
    // Without this, a grid that missed the shape would pass with every count at zero.
    EXPECT_GT(in, 0);
  }
}

TEST(TessFill, CrossingEdgesMakeNewVertices) {
  // The two diagonals cross at (1,1). That point follows the four outline points as index 4, and
  // the two triangles meeting there use 6 indices.
  auto r = fill_even_odd(std::vector<Pt>{{0, 0}, {2, 2}, {2, 0}, {0, 2}});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.fill.vertices.size(), 5u);
  EXPECT_FLOAT_EQ(r.fill.vertices[4][0], 1.0f);
  EXPECT_FLOAT_EQ(r.fill.vertices[4][1], 1.0f);
  EXPECT_EQ(r.fill.indices.size(), 6u);
}

TEST(TessFill, DegenerateAndBrokenOutlines) {
  // Too few points or no area is a success with nothing to draw; only non-finite coordinates are
  // an error.
  EXPECT_TRUE(fill_even_odd({}).ok());
  auto two = fill_even_odd(std::vector<Pt>{{0, 0}, {1, 1}});
  EXPECT_TRUE(two.ok());
  EXPECT_TRUE(two.fill.indices.empty());
  auto line = fill_even_odd(std::vector<Pt>{{0, 0}, {1, 1}, {2, 2}});
  EXPECT_TRUE(line.ok());
  EXPECT_TRUE(line.fill.indices.empty());

  auto nan = fill_even_odd(std::vector<Pt>{{0, 0}, {1, 0}, {NAN, 1}});
  EXPECT_FALSE(nan.ok());
  EXPECT_TRUE(nan.fill.indices.empty());
  auto inf = fill_even_odd(std::vector<Pt>{{0, 0}, {INFINITY, 0}, {0, 1}});
  EXPECT_FALSE(inf.ok());
}

}  // namespace
