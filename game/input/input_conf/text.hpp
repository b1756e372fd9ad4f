// How bindings read: key, trigger and combination texts for the player in English and Russian, and
// the debug forms of the binding types that log lines use.
#pragma once

#include <string>

#include "game/input/input_conf.hpp"

namespace kestrava::input_conf {

// An owned English/Russian pair.
struct TextPair {
  std::string en;
  std::string ru;
  bool operator==(const TextPair&) const = default;
  const std::string& pick(uint8_t language) const { return language == 1 ? ru : en; }
};

TextPair key_input_text(const KeyInput& key);
TextPair trigger_input_text(const TriggerInput& trigger);
TextPair combination_text(const KeyCombination& comb);

// Debug forms: "HoldPress(Mouse(Right), Key(Mouse(Middle)))". An unidentified key and an Other button
// carry their native code or number: "Keyboard(Unidentified(1, 283))", "Mouse(Other(9))".
std::string debug_text(const KeyInput& key);
std::string debug_text(const TriggerInput& trigger);
std::string debug_text(Direction direction);
std::string debug_text(const KeyCombination& comb);

}  // namespace kestrava::input_conf
