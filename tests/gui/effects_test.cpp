// The play scene's effects in a real window, each against its reference picture: engine flames and
// smoke in flight, the gas streams blowing along the floor under a rocket near the ground, sparks and
// dust at a sliding leg, the exit's suction once every crystal is taken, and the explosion of a crash.
// Every run is flown through the game's own tick under a reference script or a short one of its own
// (the slide on a long slope of a small level made here, since the built-in runs slide fast only
// for a moment), on a game clock that advances by a fixed step per frame, with both random sources seeded when play
// starts, so the particles are the same in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

#include "game/app/main.hpp"
#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/effects/dust.hpp"
#include "game/tests/play_fixture.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/ui/ui.hpp"
#include "tests/gui/game_state.hpp"
#include "tests/gui/shot.hpp"

namespace {

namespace res = kestrava::resources;
using kestrava::game_flow::GameFlow;
using kestrava::test_support::DataHome;
using platform::app::App;
using platform::app::World;
using kr_gui_test::state;
using kr_gui_test::menu_ready;
using kr_gui_test::tick;

const std::filesystem::path kSource(KR_SOURCE_DIR);

// A 28-degree slope falling to the right with the rocket just above its upper end: the rocket's legs
// have no friction, so it lands and slides down ever faster.
const std::string kSlope = "effects-slope";

gameplay_sim::Level slope_level() {
  const float c = std::cos(-28.0f * std::numbers::pi_v<float> / 180.0f);
  const float s = std::sin(-28.0f * std::numbers::pi_v<float> / 180.0f);
  gameplay_sim::Level level;
  level.id = kSlope;
  level.name = "Slope";
  level.rocket = {1.0f, 0.0f, -8.0f, -8.0f * s / c + 0.8f};
  // The box's top face passes through the origin.
  level.items.push_back({gameplay_sim::LevelItem::BoxPlatform{{c, s, 0.5f * s, -0.5f * c}, 14.0f, 0.5f}});
  level.items.push_back({gameplay_sim::LevelItem::LevelExit{{7.0f, 3.0f}}});
  return level;
}

struct Shot {
  const char* name;
  // The level: the tutorial for an empty id.
  const char* level;
  // A script of the case's own in step form, or the level's reference script when empty.
  const char* script;
  int ticks_per_frame;
  // The shot is taken the frame after the run has reached this tick.
  uint32_t at_tick;
};

void PrintTo(const Shot& c, std::ostream* os) { *os << c.name; }

gameplay_sim::Script script_of(const Shot& c, const std::string& level) {
  if (*c.script) return kestrava::test_support::script_from(c.script);
  const auto text =
      kestrava::test_support::read_text_file((kSource / "tools/leveltool/solutions" / (level + ".txt")).string());
  EXPECT_TRUE(text) << "no reference script for " << level;
  return text ? kestrava::test_support::script_from(*text) : gameplay_sim::Script{};
}

class Effects : public ::testing::TestWithParam<Shot> {};

TEST_P(Effects, MatchesItsReference) {
  const Shot& c = GetParam();
  DataHome home;
  krclient::kr_http::ServerConfig offline{"https://127.0.0.1:9", "", std::chrono::milliseconds(200),
                                          std::chrono::milliseconds(400)};
  App app = kestrava::main::build_app({krlevels::built_in_levels(), offline, kSource / "assets"});
  if (c.level == kSlope) {
    auto& levels = app.world().resource<res::Levels>();
    levels.ids.push_back(kSlope);
    levels.by_id.emplace(kSlope, slope_level());
  }
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10 * c.ticks_per_frame)});
  const bool tutorial = *c.level == '\0';
  const std::string level = tutorial ? krlevels::tutorial_level().id : c.level;
  bool entered = false;
  auto shot = kr_gui_test::capture(
      app,
      [&](World& w) {
        if (!entered && menu_ready(w)) {
          entered = true;
          // The game clock restarts and both random sources are seeded here, so nothing of the run
          // depends on how long loading took.
          w.resource<platform::app::VirtualTime>().elapsed = {};
          w.resource<platform::app::FixedTime>().overstep = {};
          w.insert_resource(kestrava::rng::Rng{std::mt19937(2029)});
          kestrava::dust::seed_random(2029);
          w.insert_resource(res::GameLevel{level, ""});
          w.insert_resource(res::IsTutorial{tutorial});
          w.insert_resource(res::CustomScript{script_of(c, level)});
          w.resource<platform::app::NextState<GameFlow>>().set(GameFlow::Play);
          return false;
        }
        return entered && state(w) == GameFlow::Play && tick(w) >= c.at_tick;
      },
      1);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference(c.name, *shot));
}

INSTANTIATE_TEST_SUITE_P(
    Shots, Effects,
    ::testing::Values(Shot{"effects-flames", "0y2eiDKGcm39Dr2u5rz5Bt", "", 2, 440},
                      Shot{"effects-gas-stream", "0y2eiDKGcm39Dr2u5rz5Bt", "", 2, 130},
                      Shot{"effects-sparks", "effects-slope", "xx10", 2, 320},
                      Shot{"effects-exit-suction", "5GmYypClzGsYQcCiL3zSR2", "", 4, 2700},
                      Shot{"effects-explosion", "0y2eiDKGcm39Dr2u5rz5Bt", "vv400", 2, 120}),
    [](const ::testing::TestParamInfo<Shot>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
