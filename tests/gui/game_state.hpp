// What the screenshot tests of the whole game wait for: its state, the main menu drawn with its images
// loaded, and the tick the level simulation has reached.
#pragma once

#include <cstdint>

#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "platform/app/state.hpp"
#include "platform/app/world.hpp"
#include "platform/ui/ui.hpp"

namespace kr_gui_test {

inline kestrava::game_flow::GameFlow state(platform::app::World& w) {
  return w.resource<platform::app::State<kestrava::game_flow::GameFlow>>().get();
}

// The menu with its logo image loaded (or failed), so a picture of it is the finished one.
inline bool menu_ready(platform::app::World& w) {
  if (state(w) != kestrava::game_flow::GameFlow::GameMenu) return false;
  const auto& images = w.resource<platform::ui::UiTextures>().images;
  return !images.empty() && images.front().state() != platform::gfx::LoadState::Loading;
}

// 0 outside play.
inline uint32_t tick(platform::app::World& w) {
  const auto* sim = w.get_resource<kestrava::resources::Simulation>();
  return sim ? sim->sim.tick : 0;
}

}  // namespace kr_gui_test
