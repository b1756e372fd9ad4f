// The loading screen.
#include "game/menus/load_ui.hpp"

#include <string>

#include "game/assets/asset_wait.hpp"
#include "game/menus/game_ui.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/ui.hpp"

namespace kestrava::load_ui {

// Draws the loading text in a central panel each frame and, once the awaited model has failed to
// load, its path and error below. It does nothing without a UI context.
void load_ui(platform::app::World& world) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  if (!ui) return;
  platform::ui::begin_central_panel("loading");
  platform::ui::centered_label(loading_text, nullptr, platform::ui::font(*ui, game_ui::loading_text_size));
  if (const auto* wait = world.get_resource<asset_wait::AssetWait>();
      wait && wait->model.state() == platform::gfx::LoadState::Failed) {
    const std::string line = "failed to load \"" + wait->model.path() + "\": " + wait->model.error();
    // Position 0 wraps at the window's edge, so a long path or error is not cut off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopTextWrapPos();
  }
  platform::ui::end_central_panel();
}

}  // namespace kestrava::load_ui
