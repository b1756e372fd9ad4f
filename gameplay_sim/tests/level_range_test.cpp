// The range check of a level's stored values: values at, just inside and just outside the bounds for
// every kind of place a length or an angle is stored, the path and kind the refusal names, and a
// level at the bounds that the simulation can build and step.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/script.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/tutorial.hpp"

namespace {

using namespace gameplay_sim;

// Bounds are in stored units, thousandths of a metre or of a degree. One unit past the coordinate
// bound prints as 10000.001 m, so the bound itself is 10,000,000.
constexpr int64_t kC = kMaxLevelCoordinate;
constexpr int64_t kA = kMaxLevelAngle;
// Half extents run from 0 to this bound, not from its negative.
constexpr int64_t kH = kMaxLevelHalfExtent;

// Takes thousandths of a metre: at(-5021, 2030) is the point (-5.021 m, 2.03 m).
Vector2dMsg at(int64_t x, int64_t y) { return Vector2dMsg{F1Msg{x}, F1Msg{y}}; }

// The tutorial's layout in message form, every item kind present once.
LevelMsg sample() {
  LevelMsg level;
  level.id = "range";
  level.name = "Range";
  level.rocket = Iso2dMsg{at(-5021, 2030), A1Msg{0}};
  // The push order fixes the item indices. The accessors below and the expected paths, such as
  // "items.3.y (trap)", depend on it, so a new kind belongs at the end.
  level.items.push_back({LevelItemMsg::BoxPlatform{BoxPlatformMsg{Iso2dMsg{at(-5000, 0), A1Msg{0}}, {{500}, {500}}}}});
  level.items.push_back(
      {LevelItemMsg::Platform{PlatformMsg{{at(0, 0), at(1000, 0)}, {{0, 1}}, {at(0, 0), at(1000, 0), at(0, -100)}}}});
  level.items.push_back({LevelItemMsg::Crystal{at(-1015, 3987)}});
  level.items.push_back({LevelItemMsg::Trap{at(1, -1)}});
  level.items.push_back({LevelItemMsg::LevelExit{at(2929, 3071)}});
  return level;
}

// These accessors return references into the given level, so a write through them changes it.
// std::get throws if the item at that index is of another kind.
BoxPlatformMsg& box(LevelMsg& l) { return std::get<LevelItemMsg::BoxPlatform>(l.items[0].value).payload; }
PlatformMsg& platform(LevelMsg& l) { return std::get<LevelItemMsg::Platform>(l.items[1].value).payload; }
Vector2dMsg& crystal(LevelMsg& l) { return std::get<LevelItemMsg::Crystal>(l.items[2].value).payload; }
Vector2dMsg& trap(LevelMsg& l) { return std::get<LevelItemMsg::Trap>(l.items[3].value).payload; }
Vector2dMsg& level_exit(LevelMsg& l) { return std::get<LevelItemMsg::LevelExit>(l.items[4].value).payload; }

TEST(LevelRange, ValuesAtTheBoundsPassAndJustOutsideAreNamed) {
  // The unchanged sample has to pass first; after that, a refusal can come only from the one value
  // a case changes.
  ASSERT_EQ(level_range_problem(sample()), std::nullopt);
  struct Case {
    const char* what;
    std::function<int64_t&(LevelMsg&)> place;
    int64_t lo, hi;
    // These may be just the start of the message, since the comparison below is by prefix. Some
    // rows spell out the range as well.
    std::string outside_low, outside_high;  // the message for lo - 1 and hi + 1
  };
  // The explicit int64_t& return type matters: without it a lambda returns a plain value, which
  // cannot bind to the reference that place must give.
  const std::vector<Case> cases{
      {"rocket x", [](LevelMsg& l) -> int64_t& { return l.rocket.t.x.value; }, -kC, kC,
       "rocket.t.x is -10000.001 m, outside -10000 to 10000 m", "rocket.t.x is 10000.001 m, outside -10000 to 10000 m"},
      {"rocket angle", [](LevelMsg& l) -> int64_t& { return l.rocket.r.value; }, -kA, kA,
       "rocket.r is -10000.001 degrees, outside -10000 to 10000 degrees",
       "rocket.r is 10000.001 degrees, outside -10000 to 10000 degrees"},
      {"box centre y", [](LevelMsg& l) -> int64_t& { return box(l).iso.t.y.value; }, -kC, kC,
       "items.0.iso.t.y (box-platform) is -10000.001 m", "items.0.iso.t.y (box-platform) is 10000.001 m"},
      {"box angle", [](LevelMsg& l) -> int64_t& { return box(l).iso.r.value; }, -kA, kA,
       "items.0.iso.r (box-platform) is -10000.001 degrees", "items.0.iso.r (box-platform) is 10000.001 degrees"},
      {"box half width", [](LevelMsg& l) -> int64_t& { return box(l).size.hw.value; }, 0, kH,
       "items.0.size.hw (box-platform) is -0.001 m, outside 0 to 10000 m",
       "items.0.size.hw (box-platform) is 10000.001 m, outside 0 to 10000 m"},
      {"box half height", [](LevelMsg& l) -> int64_t& { return box(l).size.hh.value; }, 0, kH,
       "items.0.size.hh (box-platform) is -0.001 m", "items.0.size.hh (box-platform) is 10000.001 m"},
      {"platform point", [](LevelMsg& l) -> int64_t& { return platform(l).points[1].x.value; }, -kC, kC,
       "items.1.points.1.x (platform) is -10000.001 m", "items.1.points.1.x (platform) is 10000.001 m"},
      {"outline point", [](LevelMsg& l) -> int64_t& { return platform(l).visual_shape[2].y.value; }, -kC, kC,
       "items.1.visual-shape.2.y (platform) is -10000.001 m", "items.1.visual-shape.2.y (platform) is 10000.001 m"},
      {"crystal", [](LevelMsg& l) -> int64_t& { return crystal(l).x.value; }, -kC, kC,
       "items.2.x (crystal) is -10000.001 m", "items.2.x (crystal) is 10000.001 m"},
      {"trap", [](LevelMsg& l) -> int64_t& { return trap(l).y.value; }, -kC, kC, "items.3.y (trap) is -10000.001 m",
       "items.3.y (trap) is 10000.001 m"},
      {"exit", [](LevelMsg& l) -> int64_t& { return level_exit(l).x.value; }, -kC, kC,
       "items.4.x (level-exit) is -10000.001 m", "items.4.x (level-exit) is 10000.001 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a new sample on each call, so one probe value does not carry over into the next.
    const auto with = [&](int64_t v) {
      LevelMsg l = sample();
      c.place(l) = v;
      return level_range_problem(l);
    };
    // Both bounds are inclusive. For the box half width, 0 and 1 pass while -1 is refused as
    // -0.001 m.
    EXPECT_EQ(with(c.lo), std::nullopt);
    EXPECT_EQ(with(c.lo + 1), std::nullopt);
    EXPECT_EQ(with(c.hi), std::nullopt);
    EXPECT_EQ(with(c.hi - 1), std::nullopt);
    const std::optional<std::string> low = with(c.lo - 1), high = with(c.hi + 1);
    // Both results are dereferenced below, so a missing refusal has to stop the test here.
    ASSERT_TRUE(low && high);
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with the expected text.
    EXPECT_EQ(low->rfind(c.outside_low, 0), 0u) << *low;
    EXPECT_EQ(high->rfind(c.outside_high, 0), 0u) << *high;
  }
}

TEST(LevelRange, ExtremeIntegersAreReportedExactlyAndTheFirstProblemWins) {
  LevelMsg l = sample();
  // The smallest int64_t has no positive counterpart, so a formatter that negates first would
  // overflow. A double has 53 bits of precision and would lose the last digits, so the exact text
  // below also rules out a detour through floating point.
  trap(l).x.value = std::numeric_limits<int64_t>::min();
  level_exit(l).y.value = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(level_range_problem(l), "items.3.x (trap) is -9223372036854775.808 m, outside -10000 to 10000 m");
  trap(l).x.value = 430'000'000'000;  // where the rocket's colliders leave the broad phase's grid
  EXPECT_EQ(level_range_problem(l), "items.3.x (trap) is 430000000.000 m, outside -10000 to 10000 m");
  // Putting the trap right uncovers the exit, which was out of range all along: the check stops at
  // the first problem in item order.
  trap(l).x.value = 0;
  EXPECT_EQ(level_range_problem(l), "items.4.y (level-exit) is 9223372036854775.807 m, outside -10000 to 10000 m");
}

TEST(LevelRange, BuiltInLevelsAreWellInside) {
  for (const std::string_view text : krlevels::built_in_level_texts()) {
    const std::optional<LevelMsg> msg = level_msg_from_json(text);
    ASSERT_TRUE(msg);
    EXPECT_EQ(level_range_problem(*msg), std::nullopt) << msg->name;
  }
  const std::optional<LevelMsg> tutorial = level_msg_from_json(krlevels::tutorial_text());
  ASSERT_TRUE(tutorial);
  EXPECT_EQ(level_range_problem(*tutorial), std::nullopt);
  // Ties the tutorial's text to the ready-made level: converting the one must give exactly the
  // other.
  EXPECT_EQ(Level::from_msg(*tutorial), krlevels::tutorial_level());
}

TEST(LevelRange, ALevelAtTheBoundsSimulates) {
  // Everything pushed to the corners at once, the rocket too, the box as large as allowed.
  LevelMsg l = sample();
  // The rocket gets the corner (10000 m, -10000 m) to itself. The platform's diagonal passes about
  // 14142 m away and the trap and exit sit in other corners, so there is nothing for it to hit
  // within the 50 steps.
  l.rocket = Iso2dMsg{at(kC, -kC), A1Msg{-kA}};
  // Uses both ends of the half extent range, the largest width and a height of zero. 10000 degrees
  // is 27 full turns and 280 degrees, so the box stands steeply and reaches past the coordinate
  // bounds, which limit its centre and not its ends.
  box(l) = BoxPlatformMsg{Iso2dMsg{at(-kC, kC), A1Msg{kA}}, {{kH}, {0}}};
  // The sample's single segment {0, 1} is kept, so it now joins opposite corners, about 28284 m
  // long.
  platform(l).points = {at(-kC, -kC), at(kC, kC)};
  trap(l) = at(kC, kC);
  level_exit(l) = at(-kC, -kC);
  ASSERT_EQ(level_range_problem(l), std::nullopt);
  const Level level = Level::from_msg(l);
  // A second check, on the converted level in metres. It is asserted before the simulation is
  // built because the result of new_sim is unwrapped without a test.
  ASSERT_EQ(level_problem(level), std::nullopt);
  LevelSim sim = LevelSim::new_sim(level).value();
  const Script script = std::get<Script>(Script::from_step_string("vv50"));
  for (int i = 0; i < 50; ++i) sim.step(script);
  EXPECT_EQ(sim.tick, 50u);
  EXPECT_TRUE(sim.is_rocket_alive());
}

}  // namespace
