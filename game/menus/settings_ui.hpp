// The settings screen of the menu: the way to the key-binding screen, the language choice (stored at
// once), the account id, and the secret window that shows, copies or takes over an account secret.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app/app.hpp"

namespace kestrava::game_menu::menu_ui {

// The secret window's state, fresh on every entry to the screen. `text` is the paste buffer; it may
// hold a secret, so it is never logged or printed.
struct ShowSecret {
  static constexpr uint8_t explanation = 0;
  static constexpr uint8_t secret = 1;
  static constexpr uint8_t paste = 2;

  std::string text;
  bool open = false;
  uint8_t view = explanation;
  // The last "Ok" found a secret but could not store it.
  bool store_failed = false;
};

// Whether a pasted text is the JSON text of an account secret. Empty text counts as no secret.
bool is_secret_text(const std::string& text);

// On entering the screen: the secret window closed, at its explanation, with an empty paste buffer.
void init_game_menu_settings(platform::app::World& world, platform::app::Commands& commands);
// Every frame: the settings page and, when open, the secret window.
void game_menu_settings(platform::app::World& world);

// Logs that the screen is on (the end-to-end test waits for this line).
void log_settings_entered(platform::app::World& world);

// Registers the screen's two systems and the line above under GameMenuSettings.
void add_settings_screen(platform::app::App& app);

}  // namespace kestrava::game_menu::menu_ui
