// GUI settings.
#include "game/game_ui.hpp"

#include "platform/ui/ui.hpp"

namespace kestrava::game_ui {

// Passes the shared scale to the platform's GUI as a resource, through the commands.
void setup_ui_scale(platform::app::World&, platform::app::Commands& commands) {
  commands.insert_resource(platform::ui::UiScale{ui_scale});
}

}  // namespace kestrava::game_ui
