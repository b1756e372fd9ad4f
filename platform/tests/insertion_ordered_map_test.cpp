#include "platform/containers/insertion_ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(InsertionOrderedMap, SwapRemoveMovesTheLastEntryIntoTheGap) {
  platform::InsertionOrderedMap<int, std::string> map;
  for (int k : {5, 1, 9, 3}) map.insert(k, std::to_string(k));
  EXPECT_TRUE(map.swap_remove(1));
  EXPECT_FALSE(map.swap_remove(1));
  std::vector<int> order;
  for (const auto& [k, v] : map) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int>{5, 3, 9}));
  // The moved entry is still found by its key, and removing the last entry moves nothing.
  ASSERT_NE(map.find(3), nullptr);
  EXPECT_EQ(*map.find(3), "3");
  EXPECT_TRUE(map.swap_remove(9));
  map.insert(7, "7");
  order.clear();
  for (const auto& [k, v] : map) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int>{5, 3, 7}));
}
