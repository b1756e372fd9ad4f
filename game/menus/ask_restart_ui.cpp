// The restart prompt.
#include "game/menus/ask_restart_ui.hpp"

#include <algorithm>
#include <string>

#include "game/core/localization.hpp"
#include "game/core/resources.hpp"
#include "platform/app/app.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::ask_restart_ui {

// Draws a centred message with an Exit button below it, and sends AppExit when the button is
// clicked. Without a UI context it draws nothing.
void ui(platform::app::World& world) {
  platform::ui::UiContext* ctx = platform::ui::context(world);
  if (!ctx) return;
  const uint8_t lang = world.resource<resources::Localization>().value;
  platform::ui::begin_central_panel("ask-restart");
  platform::ui::centered_label(
      localization::pick(lang, {"Please, restart game now", "Пожалуйста, теперь перезапустите игру"}));
  const std::string exit(localization::pick(lang, {"Exit", "Выйти"}));
  const float w = ImGui::CalcTextSize(exit.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
  // Centres the button: with 300 available and a width of 60 the cursor moves right by 120. The
  // lower bound of 0 keeps a button wider than the panel from moving left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) / 2.0f));
  if (ImGui::Button(exit.c_str())) world.send(platform::app::AppExit{});
  platform::ui::end_central_panel();
}

}  // namespace kestrava::ask_restart_ui
