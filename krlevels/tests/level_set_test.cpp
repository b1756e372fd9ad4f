// The tutorial level and the loader that turns level texts into a level set.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "krlevels/level_set.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using namespace gameplay_sim;
using krlevels::LevelSet;

// Checks the built-in tutorial and the path from level texts to a LevelSet: the play order in ids
// and the lookup by id in levels. small_level writes minimal level texts as input, with one
// crystal first and then the requested number of exits, so each exit can start with a comma. The
// loader takes the texts as string_view, so the strings they point at must outlive the array.
std::string small_level(const std::string& id, const std::string& name, int exits) {
  std::string items = R"({"_t":"crystal","x":{"value":1000},"y":{"value":2000}})";
  for (int i = 0; i < exits; ++i) items += R"(,{"_t":"level-exit","x":{"value":)" + std::to_string(i) + R"(},"y":{"value":0}})";
  return R"({"id":")" + id + R"(","items":[)" + items + R"(],"name":")" + name +
         R"(","rocket":{"r":{"value":55209},"t":{"x":{"value":1640},"y":{"value":7354}}}})";
}

size_t count_exits(const Level& level) {
  size_t n = 0;
  for (const LevelItem& item : level.items) n += std::holds_alternative<LevelItem::LevelExit>(item.value) ? 1 : 0;
  return n;
}

TEST(TutorialTest, LoadsToExactFloats) {
  const Level tutorial = krlevels::tutorial_level();
  // Stored thousandths become metres, so -5021 reads as -5.021f, and a rotation of 0 reads as the
  // pair 1, 0. Items stand in text order.
  const Level expected{
      "2WhtPhjVtV1qbvmxDwoCot",
      "Tutorial 1",
      Iso2d{1.0f, 0.0f, -5.021f, 2.03f},
      {
          {LevelItem::LevelExit{{2.929f, 3.071f}}},
          {LevelItem::Crystal{{-1.015f, 3.987f}}},
          {LevelItem::BoxPlatform{Iso2d{1.0f, 0.0f, -5.0f, 0.0f}, 0.5f, 0.5f}},
      },
  };
  EXPECT_EQ(tutorial, expected);
  // Indented by four spaces.
  EXPECT_NE(krlevels::tutorial_text().find("\n    \"id\": \"2WhtPhjVtV1qbvmxDwoCot\""), std::string_view::npos);
}

TEST(TutorialTest, TwoCallsGiveEqualLevels) { EXPECT_EQ(krlevels::tutorial_level(), krlevels::tutorial_level()); }

TEST(LevelSetTest, LoaderKeepsPlayOrderAndIndexesById) {
  const std::string a = small_level("aaaaaaaaaaaaaaaaaaaaa1", "First", 1);
  const std::string b = small_level("bbbbbbbbbbbbbbbbbbbbb2", "Two exits", 2);
  // These ids are in neither rising nor falling order, so a loader that sorted them would fail the
  // check on ids.
  const std::array<std::string_view, 3> texts = {b, krlevels::tutorial_text(), a};
  const LevelSet set = krlevels::level_set_from_texts(texts);
  EXPECT_EQ(set.ids, (std::vector<std::string>{"bbbbbbbbbbbbbbbbbbbbb2", "2WhtPhjVtV1qbvmxDwoCot", "aaaaaaaaaaaaaaaaaaaaa1"}));
  ASSERT_EQ(set.levels.size(), 3u);
  for (const std::string& id : set.ids) EXPECT_EQ(set.levels.at(id).id, id);
  EXPECT_EQ(set.levels.at("bbbbbbbbbbbbbbbbbbbbb2").name, "Two exits");
  EXPECT_EQ(count_exits(set.levels.at("bbbbbbbbbbbbbbbbbbbbb2")), 2u);
  EXPECT_EQ(set.levels.at("2WhtPhjVtV1qbvmxDwoCot"), krlevels::tutorial_level());
  EXPECT_EQ(set.levels.at("aaaaaaaaaaaaaaaaaaaaa1").rocket.x, 1.64f);
}

TEST(LevelSetTest, RepeatedIdKeepsBothIdsAndTheLaterLevel) {
  Level first{"same", "First", {}, {}};
  Level second{"same", "Second", {}, {}};
  // A repeated id leaves ids longer than levels: two entries against one, both leading to the
  // second level.
  const LevelSet set = LevelSet::from_levels({first, second});
  EXPECT_EQ(set.ids, (std::vector<std::string>{"same", "same"}));
  ASSERT_EQ(set.levels.size(), 1u);
  EXPECT_EQ(set.levels.at("same").name, "Second");
  EXPECT_TRUE(LevelSet::from_levels({}).ids.empty());
}

using LevelSetDeathTest = ::testing::Test;

// EXPECT_DEATH runs the call in a child process and matches its error output. The first text is
// good, so the stop comes from the second, which has only an id.
TEST_F(LevelSetDeathTest, BrokenBuiltInTextStops) {
  const std::string good = small_level("aaaaaaaaaaaaaaaaaaaaa1", "First", 1);
  const std::array<std::string_view, 2> texts = {good, R"({"id":"x"})"};
  EXPECT_DEATH(krlevels::level_set_from_texts(texts), "broken built-in level text");
}

}  // namespace
