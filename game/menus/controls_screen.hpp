// The key-binding screen: the player's working copy of the binding table, the capture that turns what
// is pressed and released into a combination, and the systems that draw the screen, run the capture
// and store and apply the table when the screen is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "game/input/input_conf.hpp"
#include "game/input/input_conf/controls.hpp"
#include "game/input/input_conf/text.hpp"
#include "platform/app/app.hpp"

namespace kestrava::game_menu::controls_ui {

inline constexpr const char* log_target = "kestrava::game_menu::controls_ui";

// One captured input: a key, a mouse button or one wheel direction.
struct ScanInput {
  std::variant<input_conf::KeyboardKey, input_conf::MouseButton, input_conf::Direction> kind;
  bool operator==(const ScanInput&) const = default;

  // The key or button as something that can be held; null for a wheel direction.
  std::optional<input_conf::KeyInput> key_input() const;
  input_conf::TriggerInput trigger() const;
};

struct NewKeyScan {
  input_conf::InputAction action = input_conf::InputAction::PopStep;
  bool is_alt = false;
  std::optional<ScanInput> main;
  std::optional<ScanInput> second;
  bool operator==(const NewKeyScan&) const = default;
};

// Idle, or a capture in progress. A capture reads only the window events that arrived after it began
// (`from_*` are the ids of the first unseen key, button and wheel events), so the click that started
// it can never be captured, whichever of the two screen systems runs first in a frame.
struct NewKey {
  std::optional<NewKeyScan> scan;
  uint64_t from_key = 0;
  uint64_t from_button = 0;
  uint64_t from_wheel = 0;

  bool idle() const { return !scan.has_value(); }
  // A capture of one cell, reading the window events from now on.
  static NewKey capture(platform::app::World& world, input_conf::InputAction action, bool is_alt);
};

// Why the last captured combination was refused, shown under its row until the next capture.
struct RefusedCapture {
  std::optional<input_conf::InputAction> action;
  std::string_view reason;  // the validator's message
};

// The capture name of an input: "KeyW", "Left", "Other", "scroll up" / "прокрутка вверх".
input_conf::TextPair scan_input_text(const ScanInput& input);

// Debug forms for the log: "Keyboard(KeyF)", "Mouse(Other(9))", "Scroll(Negative)", and
// "NewKeyScan { action: ToggleA, is_alt: false, main: Some(Keyboard(KeyF)), second: None }".
std::string debug_text(const ScanInput& input);
std::string debug_text(const NewKeyScan& scan);

// The combination a finished capture stands for: one input gives Press (Hold for a holding action),
// two give HoldPress (HoldHold for a holding action). Nothing when a holding action would get a wheel
// direction, which the capture never produces.
std::optional<input_conf::KeyCombination> combination_of(const NewKeyScan& scan);

// Single-input cells after a change of the table: Release cells become Press, then a Press of a key or
// button that is the main key of some chord in the table becomes Release; wheel and Hold cells stay.
void normalise_single_cells(input_conf::Controls& controls);

// The player-facing explanation of a refusal, in both languages.
input_conf::TextPair refusal_text(std::string_view validator_message);

// On entering the screen: the table from the bindings in force, no capture, no refusal shown.
void init_game_menu_controls(platform::app::World& world, platform::app::Commands& commands);
// Every frame: draws the table and handles its buttons.
void game_menu_controls(platform::app::World& world);
// Every frame: runs a capture in progress on the window's key, button and wheel events.
void get_new_key(platform::app::World& world, platform::app::Commands& commands);
// On leaving the screen: validates the table, stores it under "input" and puts it in force.
void save_controls(platform::app::World& world);
// While the screen is shown: closing the program saves the table as leaving the screen does.
void save_controls_on_app_exit(platform::app::World& world);

// Logs that the screen is on (the end-to-end test waits for this line).
void log_screen_entered(platform::app::World& world);

// Registers the screen's systems under GameMenuControls: init on entry, save on exit, and the drawing,
// the capture and the save at program end every frame, with no order among them.
void add_controls_screen(platform::app::App& app);

}  // namespace kestrava::game_menu::controls_ui
