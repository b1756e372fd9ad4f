// The inline-first list: order and copies across the move from inline room to the heap and back to empty.
#include <gtest/gtest.h>

#include <vector>

#include "quillet2d/utils/small_vector.hpp"

namespace quillet2d {
namespace {

std::vector<int> contents(const SmallVector<int, 3>& v) { return {v.begin(), v.end()}; }

TEST(SmallVector, KeepsOrderAndCopiesInlineAndSpilled) {
  SmallVector<int, 3> v;
  for (int i = 1; i <= 3; ++i) v.push_back(i);
  const SmallVector<int, 3> inline_copy = v;
  v.push_back(4);
  v.push_back(5);
  EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(contents(inline_copy), (std::vector<int>{1, 2, 3}));

  SmallVector<int, 3> spilled_copy;
  spilled_copy.push_back(9);
  spilled_copy = v;
  v.pop_back();
  v[0] = 7;
  EXPECT_EQ(contents(v), (std::vector<int>{7, 2, 3, 4}));
  EXPECT_EQ(contents(spilled_copy), (std::vector<int>{1, 2, 3, 4, 5}));

  v.clear();
  EXPECT_TRUE(v.empty());
  v.push_back(6);
  EXPECT_EQ(contents(v), (std::vector<int>{6}));
  EXPECT_EQ(v.front(), 6);
  EXPECT_EQ(v.back(), 6);

  // Assigning an inline list over a spilled one leaves only the inline contents.
  spilled_copy = inline_copy;
  EXPECT_EQ(contents(spilled_copy), (std::vector<int>{1, 2, 3}));
  spilled_copy.push_back(8);
  EXPECT_EQ(contents(spilled_copy), (std::vector<int>{1, 2, 3, 8}));
}

}  // namespace
}  // namespace quillet2d
