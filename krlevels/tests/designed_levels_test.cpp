// The thirteen designed level texts: each reads through the level reader and holds exactly the id,
// name, start and item counts of its place in the play order, in the compact sorted one-line form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gameplay_sim/level.hpp"

namespace {

using namespace gameplay_sim;

// Checks the level files on disk against a table of expected values. Except for the id check, each
// test loads the file named by a row's id with read_text; except for the text-form check, it then
// turns that text into a Level through level_from_json before comparing. The parameterised tests
// run once per row, while the plain tests at the end walk the table or pick its first row. The
// constant table is all they share, so they can run in any order, but a level whose start or item
// counts change needs its row changed too.
struct Row {
  const char* id;
  const char* name;
  int64_t x, y, angle;  // thousandths of a metre and of a degree
  // The segments column is the total over all platforms of the level: the first row's 2 platforms
  // hold 134 segments together.
  size_t boxes, platforms, segments, crystals, traps, exits;
};

// In play order.
const Row kRows[] = {
    {"0y2eiDKGcm39Dr2u5rz5Bt", "Chemical plant", -2300, 5400, 0, 1, 2, 134, 10, 7, 1},
    {"3l41ID4ekQfH4KpXNr0R9y", "Ancient ruins", 1640, 7354, 55209, 28, 0, 0, 19, 7, 1},
    {"3XVAsNxD1wvorvnPF5Tnv6", "Down, left and right", -15121, 6788, 0, 6, 0, 0, 12, 26, 1},
    {"7gozDFXL4AKdKIkSZWG1bc", "Industrial zone", -5982, -2697, 0, 23, 0, 0, 13, 20, 1},
    {"5kCTVEJDXnxrQF4P2QF1O5", "Just be careful", 5027, -5105, 0, 17, 0, 0, 9, 48, 1},
    {"1U4KuprG2IJ7rC6tXYVOk3", "Secret passage", -447, 8179, -37838, 0, 2, 76, 8, 37, 1},
    {"5GmYypClzGsYQcCiL3zSR2", "Two options", -10055, -129, 0, 6, 2, 148, 7, 41, 2},
    {"5L0pM1ZVHE3mV0f5l6681Q", "Couple of turns", 14460, 5597, 0, 1, 3, 311, 6, 40, 1},
    {"7Ax4hNDLHuccq3GTNGn6rP", "Treasure cave", -15726, 8187, -63099, 62, 0, 0, 7, 2, 1},
    {"6woQoL7Wzp13FR4qeqbC8x", "Void", -11785, -6084, 0, 2, 3, 85, 6, 12, 1},
    {"1TjFAUvjtQ3sltbL7IG9KO", "Smooth ride", -12530, 6381, -180000, 0, 2, 150, 17, 45, 1},
    {"55BBcK02G3r7eL0c4JsgZ4", "Dragon eye", 0, -731, 0, 0, 6, 172, 14, 14, 1},
    {"12S2mBBJ3oSlN3klHP7abU", "Walk in the park", 6277, 6072, 144399, 0, 6, 371, 13, 44, 1},
};

// The one level whose outer walls may run far to the right.
constexpr const char* kWideLevel = "5L0pM1ZVHE3mV0f5l6681Q";

// A file that can't be opened gives an empty string, not an error, so callers must treat empty as
// missing. Binary mode keeps the bytes as stored, which matters to the one-line check.
std::string read_text(const std::string& id) {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/krlevels/levels/" + id + ".json", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Counts {
  size_t boxes = 0, platforms = 0, segments = 0, crystals = 0, traps = 0, exits = 0;
};

Counts count(const Level& level) {
  Counts c;
  for (const LevelItem& item : level.items) {
    if (std::holds_alternative<LevelItem::BoxPlatform>(item.value)) ++c.boxes;
    if (const auto* p = std::get_if<LevelItem::Platform>(&item.value)) {
      ++c.platforms;
      c.segments += p->indices.size();
    }
    if (std::holds_alternative<LevelItem::Crystal>(item.value)) ++c.crystals;
    if (std::holds_alternative<LevelItem::Trap>(item.value)) ++c.traps;
    if (std::holds_alternative<LevelItem::LevelExit>(item.value)) ++c.exits;
  }
  return c;
}

// Every stored position: the start, box centres, platform points and outlines, and item points.
std::vector<LevelPoint> stored_positions(const Level& level) {
  std::vector<LevelPoint> out{{level.rocket.x, level.rocket.y}};
  for (const LevelItem& item : level.items) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, LevelItem::BoxPlatform>) {
            out.push_back({v.pose.x, v.pose.y});
          } else if constexpr (std::is_same_v<T, LevelItem::Platform>) {
            out.insert(out.end(), v.points.begin(), v.points.end());
            out.insert(out.end(), v.visual_shape.begin(), v.visual_shape.end());
          } else {
            // Crystals, traps and exits land here. An item kind with no position member would fail
            // to compile, so a new kind can't slip past the bounds check unnoticed.
            out.push_back(v.position);
          }
        },
        item.value);
  }
  return out;
}

// Shoelace sum: the sign follows the winding direction, so the caller takes the absolute value.
// For the unit square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1 and 0, giving 2. The modulo
// closes the outline from the last point to the first, and an empty polygon gives 0.
double twice_area(const std::vector<LevelPoint>& polygon) {
  double sum = 0.0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const LevelPoint& a = polygon[i];
    const LevelPoint& b = polygon[(i + 1) % polygon.size()];
    sum += static_cast<double>(a.x) * static_cast<double>(b.y) - static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return sum;
}

class DesignedLevelTest : public ::testing::TestWithParam<Row> {};

TEST_P(DesignedLevelTest, ReadsWithItsIdNameStartAndCounts) {
  const Row& row = GetParam();
  const std::string text = read_text(row.id);
  ASSERT_FALSE(text.empty()) << row.id;
  const std::optional<Level> level = level_from_json(text);
  ASSERT_TRUE(level.has_value()) << row.id;
  EXPECT_EQ(level->id, row.id);
  EXPECT_EQ(level->name, row.name);
  // The row's whole thousandths go through iso_from_msg, so the table needs no rounded sines or
  // cosines.
  EXPECT_EQ(level->rocket, iso_from_msg(Iso2dMsg{{{row.x}, {row.y}}, {row.angle}}));

  const Counts c = count(*level);
  EXPECT_EQ(c.boxes, row.boxes);
  EXPECT_EQ(c.platforms, row.platforms);
  EXPECT_EQ(c.segments, row.segments);
  EXPECT_EQ(c.crystals, row.crystals);
  EXPECT_EQ(c.traps, row.traps);
  EXPECT_EQ(c.exits, row.exits);
}

TEST_P(DesignedLevelTest, IsCompactSortedJsonOnOneLine) {
  std::string text = read_text(GetParam().id);
  // One final newline is allowed, because dump() writes none; a second one would fail the check
  // below.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The parser keeps object keys sorted and writes compact text, so only a sorted compact text
  // survives the round trip unchanged.
  EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
}

TEST_P(DesignedLevelTest, SegmentsJoinTheirOwnPointsAndOutlinesHaveArea) {
  const std::optional<Level> level = level_from_json(read_text(GetParam().id));
  ASSERT_TRUE(level.has_value());
  for (const LevelItem& item : level->items) {
    const auto* p = std::get_if<LevelItem::Platform>(&item.value);
    if (p == nullptr) continue;
    // With the index check below, this gives each segment two points of its own: segment 3 uses
    // points 6 and 7, and neighbours share none.
    ASSERT_EQ(p->points.size(), 2 * p->indices.size());
    for (uint32_t k = 0; k < p->indices.size(); ++k) {
      EXPECT_EQ(p->indices[k], (SegmentIndices{2 * k, 2 * k + 1}));
      const LevelPoint& a = p->points[p->indices[k].first];
      const LevelPoint& b = p->points[p->indices[k].second];
      EXPECT_FALSE(a == b) << "segment " << k << " has no length";
    }
    ASSERT_GE(p->visual_shape.size(), 3u);
    // The outline may wind either way; only a nearly flat one, with an area of 0.0005 or less,
    // fails.
    EXPECT_GT(std::abs(twice_area(p->visual_shape)), 1e-3);
  }
  for (const LevelItem& item : level->items) {
    if (const auto* b = std::get_if<LevelItem::BoxPlatform>(&item.value)) {
      EXPECT_GT(b->half_width, 0.0f);
      EXPECT_GT(b->half_height, 0.0f);
    }
  }
}

TEST_P(DesignedLevelTest, StoredPositionsKeepToTheLevelSetBounds) {
  const Row& row = GetParam();
  const std::optional<Level> level = level_from_json(read_text(row.id));
  ASSERT_TRUE(level.has_value());
  const bool wide = std::string(row.id) == kWideLevel;
  for (const LevelPoint& p : stored_positions(*level)) {
    // Only stored points are tested, so a box counts by its centre and not by its edges. Together
    // with the check below, x runs from -21.3 to 22.1 for every level but the wide one, which may
    // reach 34.2.
    EXPECT_TRUE(p.x >= -21.3f && p.x <= 34.2f && p.y >= -14.6f && p.y <= 14.1f) << p.x << ", " << p.y;
    if (!wide) {
      EXPECT_LE(std::abs(p.x), 22.1f);
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them distinct,
// so the id is used; a level name such as "Ancient ruins" has a space.
INSTANTIATE_TEST_SUITE_P(PlayOrder, DesignedLevelTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });

TEST(DesignedLevelsTest, IdsAreUniqueAndOfTwentyTwoLettersAndDigits) {
  std::set<std::string> seen;
  for (const Row& row : kRows) {
    const std::string id = row.id;
    EXPECT_EQ(id.size(), 22u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isalnum(ch) != 0; }));
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  EXPECT_EQ(seen.size(), 13u);
}

TEST(DesignedLevelsTest, FirstLevelEndsWithItsExit) {
  const std::optional<Level> level = level_from_json(read_text(kRows[0].id));
  ASSERT_TRUE(level.has_value());
  ASSERT_FALSE(level->items.empty());
  const auto* exit = std::get_if<LevelItem::LevelExit>(&level->items.back().value);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->position, (LevelPoint{4.619f, 1.0f}));
}

TEST(DesignedLevelsTest, OnlyTwoOptionsHasTwoExits) {
  for (const Row& row : kRows) {
    const std::optional<Level> level = level_from_json(read_text(row.id));
    ASSERT_TRUE(level.has_value());
    // The expected number comes from the level name, not from the exits column, so a wrong file
    // and a row changed to match it still fail here.
    EXPECT_EQ(count(*level).exits, std::string(row.name) == "Two options" ? 2u : 1u) << row.name;
  }
}

}  // namespace
