// The main menu, the menu page and header every menu screen shares, and the back-button screens of
// the states whose own screens are still to come.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/core/game_flow.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"
#include "platform/ui/ui.hpp"

namespace kestrava::game_menu::menu_ui {

inline constexpr float menu_width = 300.0f;
inline constexpr float logo_width = 300.0f;
inline constexpr float logo_height = 111.6f;
inline constexpr const char* log_target = "kestrava::game_menu::menu_ui";

// A central panel holding a vertical scroll area with one centred column at most 300 points wide.
// Returns the GUI context; pair with end_menu_page.
void begin_menu_page(const platform::ui::UiContext& ui, const char* id);
void end_menu_page();
// An empty label, the menu logo at 300 x 111.6 points, an empty label.
void menu_header(platform::app::World& world, const platform::ui::UiContext& ui);

// The main menu: Play, Tutorial, Settings, Exit, the connection state, the update note, the version.
void game_menu(platform::app::World& world, platform::app::Commands& commands);

// The main menu's note after a damaged settings database was replaced at start.
std::string_view store_reset_text(uint8_t language);

// Logs that the main menu is on screen (tests and benchmarks wait for this line), and that it
// carries the settings reset note when it does.
void log_menu_entered(platform::app::World& world);

// Asks for play of a level; an id that is not a built-in level is refused with an error line and
// the state stays.
bool request_play(platform::app::World& world, std::string_view level_id);

}  // namespace kestrava::game_menu::menu_ui
