// Every level's exits, crystals, traps and the rocket's start are in sight beside the script panel, at
// the window sizes a player meets and with the panel at its narrowest, default and a widened width.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "game/menus/game_ui.hpp"
#include "game/startup/startup.hpp"
#include "krlevels/built_in_levels.hpp"
#include "platform/gfx/components.hpp"

namespace {

using namespace kestrava;

TEST(PlayView, EveryLevelsGoalsAndStartLieLeftOfThePanel) {
  const krlevels::LevelSet levels = krlevels::built_in_levels();
  ASSERT_FALSE(levels.ids.empty());
  platform::gfx::Camera2d camera;
  camera.scaling = platform::gfx::ScalingMode::contain(startup::view_width, startup::view_height);
  struct Window {
    float w, h;
  };
  for (const Window win : {Window{1280, 720}, Window{640, 480}, Window{1920, 1080}, Window{1024, 1024}}) {
    for (const float panel : {game_ui::panel_min_width, game_ui::panel_default_width, 300.0f}) {
      camera.inset_right = panel * game_ui::ui_scale;
      const platform::gfx::ViewRect r = platform::gfx::view_rect(camera, 0.0f, 0.0f, win.w, win.h);
      // The world x at the panel's left edge.
      const float panel_left = r.left + (r.right - r.left) * (win.w - camera.inset_right) / win.w;
      for (const std::string& id : levels.ids) {
        const gameplay_sim::Level& level = levels.levels.at(id);
        const auto in_sight = [&](float x, float y, const char* what) {
          EXPECT_TRUE(x >= r.left && x <= panel_left && y >= r.bottom && y <= r.top)
              << level.name << ": " << what << " at (" << x << ", " << y << ") at " << win.w << "x" << win.h
              << " with a panel of " << panel << " points";
        };
        in_sight(level.rocket.x, level.rocket.y, "the rocket's start");
        for (const auto& item : level.items) {
          if (const auto* exit = std::get_if<gameplay_sim::LevelItem::LevelExit>(&item.value)) {
            in_sight(exit->position.x, exit->position.y, "an exit");
          } else if (const auto* crystal = std::get_if<gameplay_sim::LevelItem::Crystal>(&item.value)) {
            in_sight(crystal->position.x, crystal->position.y, "a crystal");
          } else if (const auto* trap = std::get_if<gameplay_sim::LevelItem::Trap>(&item.value)) {
            in_sight(trap->position.x, trap->position.y, "a trap");
          }
        }
      }
    }
  }
}

}  // namespace
