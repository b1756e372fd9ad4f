// The built-in level set: the thirteen embedded texts in play order, each the current text of its file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "krlevels/built_in_levels.hpp"

namespace {

using namespace gameplay_sim;

std::string file_text(std::string_view id) {
  std::ifstream in(std::string(KR_SOURCE_DIR) + "/krlevels/levels/" + std::string(id) + ".json", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(BuiltInLevelsTest, ThirteenLevelsInPlayOrderFromTheirFiles) {
  const krlevels::LevelSet set = krlevels::built_in_levels();
  ASSERT_EQ(set.ids.size(), 13u);
  ASSERT_EQ(set.levels.size(), 13u);
  EXPECT_EQ(set.levels.at(set.ids.front()).name, "Chemical plant");
  EXPECT_EQ(set.levels.at(set.ids.back()).name, "Walk in the park");
  for (std::size_t i = 0; i < set.ids.size(); ++i) {
    EXPECT_EQ(set.ids[i], krlevels::built_in_level_ids()[i]);
    EXPECT_EQ(set.levels.at(set.ids[i]).id, set.ids[i]);
    // The embedded text is the file as it is now: a changed design reaches the game by a rebuild.
    EXPECT_EQ(krlevels::built_in_level_texts()[i], file_text(set.ids[i])) << set.ids[i];
  }
}

TEST(BuiltInLevelsTest, TwoOptionsIsTheLevelWithTwoExits) {
  const krlevels::LevelSet set = krlevels::built_in_levels();
  const Level& level = set.levels.at("5GmYypClzGsYQcCiL3zSR2");
  EXPECT_EQ(level.name, "Two options");
  std::size_t exits = 0;
  for (const LevelItem& item : level.items) exits += std::holds_alternative<LevelItem::LevelExit>(item.value) ? 1 : 0;
  EXPECT_EQ(exits, 2u);
}

}  // namespace
