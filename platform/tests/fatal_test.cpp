/*
 * Checks that a fatal error ends the process with its message, and that asking twice for a log
 * target yields one logger.
 */
#include "platform/fatal.hpp"

#include <gtest/gtest.h>

#include "platform/log/log.hpp"

TEST(FatalDeathTest, LogsTheMessageAndAborts) {
  EXPECT_DEATH(platform::fatal("No element at index"), "No element at index");
}

TEST(Log, SameTargetGivesSameLogger) {
  auto a = platform::log::get("quillet2d::shape");
  auto b = platform::log::get("quillet2d::shape");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->name(), "quillet2d::shape");
}
