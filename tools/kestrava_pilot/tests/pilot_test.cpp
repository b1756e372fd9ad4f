// The pilot: waypoint files read or refused with the line at fault, and a flight along waypoints that
// ends in a script which, run afresh, finishes the level where the flight did.
#include "tools/kestrava_pilot/pilot.hpp"

#include <gtest/gtest.h>

#include "gameplay_sim/parser.hpp"
#include "krlevels/tutorial.hpp"

namespace kestrava_pilot {
namespace {

// Checks the waypoint reader and the pilot, from text to a replayed script. Waypoint text goes
// through parse_waypoints, which gives either the list or an error string. The list goes to fly
// with a level and options, and the script that comes back is written as text, parsed and run once
// more so that the finish ticks can be compared. The tests share no state, and the flights have
// shadows switched off.
TEST(PilotTest, ReadsWaypointsAndRefusesBadLines) {
  const auto read = parse_waypoints("# start\n\n-5 3.5 r=0.6 v=1\n2.9 3.1 land hold=40 clear=0.5 drift=-0.2\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<Waypoint>>(read)) << std::get<std::string>(read);
  const auto& w = std::get<std::vector<Waypoint>>(read);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].x, -5.0);
  EXPECT_EQ(w[0].radius, 0.6);
  EXPECT_EQ(w[0].speed, 1.0);
  EXPECT_FALSE(w[0].land);
  EXPECT_TRUE(w[1].land);
  EXPECT_EQ(w[1].hold, 40u);
  EXPECT_EQ(w[1].clear, 0.5);
  EXPECT_EQ(w[1].drift, -0.2);
  EXPECT_FALSE(w[0].drift.has_value());

  const std::pair<const char*, const char*> bad[] = {
      {"1 2\n3\n", "line 2: expected"},
      {"1 y\n", "line 1: the position is not two numbers"},
      {"1 2 r=-1\n", "line 1: unknown or out-of-range option \"r=-1\""},
      {"1 2 speed=3\n", "unknown or out-of-range option"},
      {"1 2 v=fast\n", "line 1: cannot read \"v=fast\""},
      {"1 2 land drift=3\n", "unknown or out-of-range option \"drift=3\""},
      {"# nothing\n", "no waypoints"},
  };
  for (const auto& [text, message] : bad) {
    const auto r = parse_waypoints(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << text;
    EXPECT_NE(std::get<std::string>(r).find(message), std::string::npos) << std::get<std::string>(r);
  }
}

TEST(PilotTest, FlightThroughTheTutorialGivesAScriptThatFinishesItAgain) {
  const gameplay_sim::Level level = krlevels::tutorial_level();
  // std::get throws if the reader refused the text, so a bad list fails the test here.
  const auto waypoints = std::get<std::vector<Waypoint>>(parse_waypoints("-5 3.2 r=0.6\n-1 4 r=0.3\n2.929 3.071 r=0.2\n"));
  PilotOptions options;
  options.shadows = false;
  options.start_wait = 100;
  const FlightResult r = fly(level, waypoints, options);
  ASSERT_TRUE(r.finish_tick.has_value()) << r.message;
  EXPECT_EQ(r.crystals_collected, 1u);
  // Every step lasts a whole number of blocks, and the flight begins with the wait asked for.
  for (const gameplay_sim::Step& s : r.script.steps()) EXPECT_EQ(s.duration % options.block, 0u);
  EXPECT_FALSE(r.script.steps().front().keys[0] || r.script.steps().front().keys[1]);
  // This is a lower bound, so a first step that stays off beyond the 100 ticks passes too.
  EXPECT_GE(r.script.steps().front().duration, 100u);

  const std::optional<std::string> text = solution_text(r.script, *r.finish_tick);
  ASSERT_TRUE(text.has_value());
  const auto parsed = gameplay_sim::parse_norm_script(*text);
  ASSERT_TRUE(std::holds_alternative<gameplay_sim::Script>(parsed));
  // The 500 spare ticks let a late finish show up as a different tick.
  EXPECT_EQ(finish_tick_of(level, std::get<gameplay_sim::Script>(parsed), *r.finish_tick + 500), r.finish_tick);
}

TEST(PilotTest, AListThatNeverReachesTheExitEndsWithoutAFinish) {
  const gameplay_sim::Level level = krlevels::tutorial_level();
  const auto waypoints = std::get<std::vector<Waypoint>>(parse_waypoints("-5 3.2 r=0.6\n"));
  PilotOptions options;
  options.shadows = false;
  const FlightResult r = fly(level, waypoints, options);
  EXPECT_FALSE(r.finish_tick.has_value());
  EXPECT_NE(r.message.find("no waypoint left"), std::string::npos) << r.message;
  // The one waypoint was reached, so the flight ended for want of another.
  EXPECT_EQ(r.waypoints_reached, 1u);
}

}  // namespace
}  // namespace kestrava_pilot
