// Key and combination texts.
#include "game/input/input_conf/text.hpp"

#include <spdlog/fmt/fmt.h>

namespace kestrava::input_conf {

namespace {

// Turns bindings into text by visiting their variants, in two parallel families. The player's
// texts build up from key_input_text through trigger_input_text to combination_text and carry both
// languages at once, so the language is picked afterwards. The debug_text overloads nest the same
// way but name the variant at each level. Overloaded merges one lambda per alternative into a
// single visitor, so an alternative that no lambda accepts stops the build.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas given to it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shared by the two chord kinds, which differ only in how their second part becomes text.
// ShiftLeft with an upward wheel turn gives "hold ShiftLeft + scroll up".
TextPair held_pair(const KeyInput& main, const TextPair& second) {
  const TextPair m = key_input_text(main);
  return {"hold " + m.en + " + " + second.en, "удерживать " + m.ru + " + " + second.ru};
}

}  // namespace

// Key names are the same in both languages; only the word before a mouse button's name is
// translated. The native code of an unidentified key and the number of an Other button are left
// out here and appear only in debug_text.
TextPair key_input_text(const KeyInput& key) {
  return std::visit(Overloaded{[](const KeyboardKey& k) {
                                 const std::string name(key_code_name(k.code));
                                 return TextPair{name, name};
                               },
                               [](const MouseButton& b) {
                                 const std::string name(mouse_button_name(b.kind));
                                 return TextPair{"mouse " + name, "мышь " + name};
                               }},
                    key.kind);
}

TextPair trigger_input_text(const TriggerInput& trigger) {
  return std::visit(Overloaded{[](const KeyInput& k) { return key_input_text(k); },
                               [](Direction d) {
                                 return d == Direction::Positive ? TextPair{"scroll up", "прокрутка вверх"}
                                                                 : TextPair{"scroll down", "прокрутка вниз"};
                               }},
                    trigger.kind);
}

// Press, Release and Hold add no word of their own, so a press and a release of KeyA both read
// "KeyA". Only the chords show that a key is held.
TextPair combination_text(const KeyCombination& comb) {
  using C = KeyCombination;
  return std::visit(Overloaded{[](const C::Press& c) { return trigger_input_text(c.trigger); },
                               [](const C::Release& c) { return key_input_text(c.key); },
                               [](const C::Hold& c) { return key_input_text(c.key); },
                               [](const C::HoldPress& c) { return held_pair(c.main, trigger_input_text(c.secondary)); },
                               [](const C::HoldHold& c) { return held_pair(c.main, key_input_text(c.secondary)); }},
                    comb.kind);
}

std::string debug_text(const KeyInput& key) {
  return std::visit(Overloaded{[](const KeyboardKey& k) {
                                 if (k.code == KeyCode::Unidentified) {
                                   // The name alone would make all unidentified keys look alike in
                                   // a log, so the native pair is printed too.
                                   return fmt::format("Keyboard(Unidentified({}, {}))", k.native.kind, k.native.code);
                                 }
                                 return fmt::format("Keyboard({})", key_code_name(k.code));
                               },
                               [](const MouseButton& b) {
                                 if (b.kind == MouseButton::Kind::Other) return fmt::format("Mouse(Other({}))", b.number);
                                 return fmt::format("Mouse({})", mouse_button_name(b.kind));
                               }},
                    key.kind);
}

std::string debug_text(Direction direction) { return direction == Direction::Positive ? "Positive" : "Negative"; }

std::string debug_text(const TriggerInput& trigger) {
  // The Key( ) layer shows where a trigger stands instead of a plain key. The second part of a
  // HoldPress has it and that of a HoldHold does not, as in "HoldHold(Mouse(Right),
  // Keyboard(KeyA))".
  return std::visit(Overloaded{[](const KeyInput& k) { return "Key(" + debug_text(k) + ")"; },
                               [](Direction d) { return "Scroll(" + debug_text(d) + ")"; }},
                    trigger.kind);
}

std::string debug_text(const KeyCombination& comb) {
  using C = KeyCombination;
  return std::visit(
      Overloaded{[](const C::Press& c) { return "Press(" + debug_text(c.trigger) + ")"; },
                 [](const C::Release& c) { return "Release(" + debug_text(c.key) + ")"; },
                 [](const C::Hold& c) { return "Hold(" + debug_text(c.key) + ")"; },
                 [](const C::HoldPress& c) { return "HoldPress(" + debug_text(c.main) + ", " + debug_text(c.secondary) + ")"; },
                 [](const C::HoldHold& c) { return "HoldHold(" + debug_text(c.main) + ", " + debug_text(c.secondary) + ")"; }},
      comb.kind);
}

}  // namespace kestrava::input_conf
