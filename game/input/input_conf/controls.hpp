// The key-binding table: one row per action in display order with its main and alternative
// combination, and its conversions to and from a binding list. Pure data; drawing it is the screen's job.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "game/input/input_conf.hpp"

namespace kestrava::input_conf {

// An action's label, English first and Russian second.
struct Label {
  std::string_view en;
  std::string_view ru;
  bool operator==(const Label&) const = default;
};

struct Control {
  input_conf::InputAction action = input_conf::InputAction::PopStep;
  Label name;
  // Either cell may be unset while the player edits; an unset cell binds nothing.
  std::optional<input_conf::KeyCombination> comb;
  std::optional<input_conf::KeyCombination> alt_comb;
  bool operator==(const Control&) const = default;
};

// Exactly one row per action, in display_order.
struct Controls {
  std::array<Control, input_conf::action_count> rows;
  bool operator==(const Controls&) const = default;
};

inline constexpr std::array<input_conf::InputAction, input_conf::action_count> display_order = {
    input_conf::InputAction::ToggleA,
    input_conf::InputAction::ToggleB,
    input_conf::InputAction::PopStep,
    input_conf::InputAction::AddStep,
    input_conf::InputAction::IncreaseWait,
    input_conf::InputAction::DecreaseWait,
    input_conf::InputAction::IncreaseWaitWhileHolding,
    input_conf::InputAction::DecreaseWaitWhileHolding,
    input_conf::InputAction::Replay,
    input_conf::InputAction::SlowMotion,
    input_conf::InputAction::HideUi,
};

Label action_label(input_conf::InputAction action);

// One row per action in display order: its first combination in list order as the main cell, its second
// as the alternative. A third and later combination of an action has no cell and is dropped; an action
// the list does not bind gets a row with both cells unset.
Controls controls_from_bindings(const std::vector<input_conf::ActionConf>& bindings);

// The rows in display order, each row's main combination before its alternative; unset cells add
// nothing, so an all-unset table gives the empty list.
std::vector<input_conf::ActionConf> bindings_from_controls(Controls controls);

}  // namespace kestrava::input_conf
