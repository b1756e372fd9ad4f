// Platform outlines into meshes: the filled area, the texture coordinates, broken outlines, and every
// built-in platform.
#include "game/play/polygon_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using gameplay_sim::LevelPoint;
using kestrava::polygon_mesh::fill_polygon;
using kestrava::polygon_mesh::uv_from_positions;
using platform::gfx::Mesh;

// Adds up half the absolute cross product of each index triple. Taking the absolute value per
// triangle makes the winding irrelevant and also means overlapping triangles add up instead of
// cancelling, so a region filled twice shows as too large an area. An empty mesh gives 0.
double area(const Mesh& m) {
  double sum = 0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const auto& a = m.positions[m.indices[t]];
    const auto& b = m.positions[m.indices[t + 1]];
    const auto& c = m.positions[m.indices[t + 2]];
    // Widened before subtracting, so the differences and products are not rounded to float.
    auto d = [](float v) { return static_cast<double>(v); };
    sum += std::abs((d(b[0]) - d(a[0])) * (d(c[1]) - d(a[1])) - (d(b[1]) - d(a[1])) * (d(c[0]) - d(a[0]))) / 2;
  }
  return sum;
}

// The size checks come first because the loop indexes normals and uvs by position. A failed ASSERT
// returns from this helper only; the calling test carries on.
void expect_well_formed(const Mesh& m) {
  ASSERT_EQ(m.normals.size(), m.positions.size());
  ASSERT_TRUE(m.uvs.has_value());
  ASSERT_EQ(m.uvs->size(), m.positions.size());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    EXPECT_EQ(m.positions[i][2], 0.0f);
    EXPECT_EQ(m.normals[i], (std::array<float, 3>{0, 0, 1}));
    // Straight from fill_polygon the texture coordinates equal x and y; uv_from_positions applies
    // the scale later.
    EXPECT_EQ((*m.uvs)[i], (std::array<float, 2>{m.positions[i][0], m.positions[i][1]}));
  }
  for (uint32_t i : m.indices) EXPECT_LT(i, m.positions.size());
}

TEST(PolygonMesh, SquareFillsTwoTrianglesAndTexturesAtTheScale) {
  std::vector<LevelPoint> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  Mesh m = fill_polygon(square);
  expect_well_formed(m);
  EXPECT_EQ(m.positions.size(), 4u);
  EXPECT_EQ(m.indices.size(), 6u);
  EXPECT_DOUBLE_EQ(area(m), 4.0);

  Mesh textured = uv_from_positions(m, 0.105f);
  EXPECT_EQ(textured.positions, m.positions);
  EXPECT_EQ(textured.indices, m.indices);
  ASSERT_TRUE(textured.uvs);
  for (std::size_t i = 0; i < textured.positions.size(); ++i) {
    if (textured.positions[i][0] == 2.0f && textured.positions[i][1] == 2.0f) {
      // The corner at 2 times the scale 0.105 gives 0.21, compared with float tolerance; the
      // origin stays exactly 0 at any scale.
      EXPECT_FLOAT_EQ((*textured.uvs)[i][0], 0.21f);
      EXPECT_FLOAT_EQ((*textured.uvs)[i][1], 0.21f);
    }
    if (textured.positions[i][0] == 0.0f && textured.positions[i][1] == 0.0f) {
      EXPECT_EQ((*textured.uvs)[i], (std::array<float, 2>{0, 0}));
    }
  }
}

TEST(PolygonMesh, OutlinesFillTheirEvenOddArea) {
  struct Case {
    std::string name;
    std::vector<LevelPoint> outline;
    std::size_t triangles;  // 0: not fixed
    double area;
  };
  // Expected areas by hand: the triangle is 3 * 1.5 / 2 = 2.25, and the concave L is a 4 by 1
  // strip plus a 1 by 2 column, 6 in all.
  std::vector<Case> cases = {
      {"triangle", {{0, 0}, {3, 0}, {0, 1.5f}}, 1, 2.25},
      {"square counter-clockwise", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 2, 4.0},
      {"square clockwise", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 2, 4.0},
      {"concave", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, 0, 6.0},
      // Crosses itself at (1, 1): two triangles of area 1 each.
      {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2, 2.0},
      // An outline that winds twice round the square covers it an even number of times: nothing.
      {"square wound twice", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m = fill_polygon(c.outline);
    expect_well_formed(m);
    if (c.triangles) {
      EXPECT_EQ(m.indices.size(), 3 * c.triangles);
    }
    EXPECT_NEAR(area(m), c.area, 1e-5);
  }
}

// Absent coordinates stay absent instead of being created, and the other arrays come through
// unchanged.
TEST(PolygonMesh, UvFromPositionsLeavesAMeshWithoutCoordinatesAlone) {
  Mesh plain;
  plain.positions = {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}};
  plain.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  plain.indices = {0, 1, 2};
  Mesh out = uv_from_positions(plain, 0.105f);
  EXPECT_FALSE(out.uvs.has_value());
  EXPECT_EQ(out.positions, plain.positions);
  EXPECT_EQ(out.normals, plain.normals);
  EXPECT_EQ(out.indices, plain.indices);
}

// EXPECT_DEATH runs each call in a child process and matches the text against its stderr, so
// rewording either message breaks this test.
TEST(PolygonMeshDeathTest, BrokenOutlinesStopTheProgram) {
  EXPECT_DEATH(fill_polygon(std::vector<LevelPoint>{}), "points can't be empty");
  EXPECT_DEATH(fill_polygon(std::vector<LevelPoint>{{0, 0}, {NAN, 1}, {1, 0}}), "tesselation result");
}

}  // namespace

namespace {

// Every drawn platform of the shipped levels and the tutorial fills to the area its outline
// encloses, which for these simple outlines is the shoelace area.
TEST(PolygonMesh, EveryBuiltInPlatformFills) {
  std::vector<gameplay_sim::Level> levels;
  for (auto& [id, level] : krlevels::built_in_levels().levels) levels.push_back(level);
  levels.push_back(krlevels::tutorial_level());
  int platforms = 0;
  for (const auto& level : levels) {
    for (const auto& item : level.items) {
      const auto* p = std::get_if<gameplay_sim::LevelItem::Platform>(&item.value);
      if (!p) continue;
      // The number runs on across levels and does not restart at each one.
      SCOPED_TRACE(level.id + " platform " + std::to_string(platforms));
      ++platforms;
      Mesh m = fill_polygon(p->visual_shape);
      expect_well_formed(m);
      double shoelace = 0;
      const auto& v = p->visual_shape;
      // j trails i and starts at the last point, so the closing edge is counted. The sum is twice
      // the signed area: a 2 by 2 square gives 0 + 0 + 4 + 4 = 8, halved to 4, and the opposite
      // winding gives -8, hence the abs below.
      for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        shoelace += double(v[j].x) * double(v[i].y) - double(v[i].x) * double(v[j].y);
      }
      // The tolerance grows with the platform: a sum of 100, area 50, allows 0.1, and small shapes
      // still get 0.001.
      EXPECT_NEAR(area(m), std::abs(shoelace) / 2, 1e-3 * std::max(1.0, std::abs(shoelace)));
    }
  }
  // Keeps the test from passing without having checked a single platform.
  EXPECT_GT(platforms, 0);
}

}  // namespace
