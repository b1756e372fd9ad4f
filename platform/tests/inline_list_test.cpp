/*
 * Checks a list with room for two values: order, truncation, and a stop on overflow.
 */
#include "platform/containers/inline_list.hpp"

#include <gtest/gtest.h>

TEST(InlineList, KeepsOrderUpToCapacity) {
  platform::InlineList<int, 2> list;
  list.push_back(4);
  list.push_back(7);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], 4);
  EXPECT_EQ(list[1], 7);
  list.truncate(1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.back(), 4);
}

TEST(InlineListDeathTest, AppendingPastCapacityStops) {
  platform::InlineList<int, 2> list{1, 2};
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(list.push_back(3), "called `Result::unwrap\\(\\)` on an `Err` value");
}
