// Defaults, validation, chord lookup and record conversions of the binding model.
#include "game/input/input_conf.hpp"

#include <array>
#include <type_traits>

namespace kestrava::input_conf {

namespace {

using Kind = MouseButton::Kind;

// Indexed by the numeric value of InputAction, so the order here must follow the enumerators:
// "SlowMotion" stands at index 5 because InputAction::SlowMotion is 5. action_name and
// action_from_name both depend on this, and since the texts are also the stored names, a changed
// text makes bindings saved under the old one unreadable.
constexpr std::array<std::string_view, action_count> action_names = {
    "PopStep",      "AddStep",      "ToggleA",
    "ToggleB",      "Replay",       "SlowMotion",
    "IncreaseWait", "DecreaseWait", "IncreaseWaitWhileHolding",
    "DecreaseWaitWhileHolding", "HideUi"};

// Position equals the value of MouseButton::Kind, from Left at 0 to Forward at 4. Kind::Other
// comes after these and has no entry, so it must be caught before the table is indexed.
constexpr std::array<std::string_view, 5> named_buttons = {"Left", "Right", "Middle", "Back", "Forward"};

ActionConf bind(InputAction action, KeyCombination::Press p) { return {action, {p}}; }
ActionConf bind(InputAction action, KeyCombination::Release p) { return {action, {p}}; }
ActionConf bind(InputAction action, KeyCombination::Hold p) { return {action, {p}}; }
ActionConf bind(InputAction action, KeyCombination::HoldPress p) { return {action, {p}}; }
KeyInput key(KeyCode code) { return KeyInput::keyboard(code); }
KeyInput mouse(Kind kind) { return KeyInput::mouse(kind); }

// Linear search by operator==. For KeyInput this means two unidentified keys match only when their
// native codes agree.
template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  for (const T& i : items) {
    if (i == item) return true;
  }
  return false;
}

// The main key of a chord, or nullptr for the other kinds.
const KeyInput* main_key(const KeyCombination& comb) {
  if (const auto* hp = std::get_if<KeyCombination::HoldPress>(&comb.kind)) return &hp->main;
  if (const auto* hh = std::get_if<KeyCombination::HoldHold>(&comb.kind)) return &hh->main;
  return nullptr;
}

// (main, secondary key) of a HoldHold, or of a HoldPress whose secondary is a key.
std::optional<std::pair<KeyInput, KeyInput>> key_pair(const KeyCombination& comb) {
  if (const auto* hp = std::get_if<KeyCombination::HoldPress>(&comb.kind)) {
    if (const KeyInput* k = hp->secondary.as_key()) return std::pair{hp->main, *k};
  }
  if (const auto* hh = std::get_if<KeyCombination::HoldHold>(&comb.kind)) return std::pair{hh->main, hh->secondary};
  return std::nullopt;
}

bool is_held_kind(const KeyCombination& comb) {
  return std::holds_alternative<KeyCombination::Hold>(comb.kind) ||
         std::holds_alternative<KeyCombination::HoldHold>(comb.kind);
}

// A wheel direction is stored as a direction and needs no key name, so it passes.
bool trigger_named(const TriggerInput& t) {
  const KeyInput* k = t.as_key();
  return k == nullptr || k->has_stored_name();
}

bool combination_named(const KeyCombination& comb) {
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, KeyCombination::Press>) {
          return trigger_named(c.trigger);
        } else if constexpr (std::is_same_v<C, KeyCombination::HoldPress>) {
          return c.main.has_stored_name() && trigger_named(c.secondary);
        } else if constexpr (std::is_same_v<C, KeyCombination::HoldHold>) {
          return c.main.has_stored_name() && c.secondary.has_stored_name();
        } else {
          // Release and Hold both land here, since each carries its single input in a member
          // called key.
          return c.key.has_stored_name();
        }
      },
      comb.kind);
}

// Returns the message of the first broken rule, or an empty view when the list passes. Each rule
// runs over the whole list before the next begins, so the order of the blocks decides which
// message a list with several faults gets.
std::string_view rule_error(const std::vector<ActionConf>& bindings) {
  {
    std::vector<KeyCombination> seen;
    for (const ActionConf& b : bindings) {
      // The action is left out of the comparison: one action may have several combinations, but
      // one combination may not serve two actions, nor the same action twice.
      if (contains(seen, b.comb)) return error_non_unique;
      seen.push_back(b.comb);
    }
  }
  {
    // Collected in a pass of its own so that the result doesn't depend on whether the Press stands
    // before or after the other binding. Wheel triggers are skipped because they cannot be held.
    std::vector<KeyInput> press_keys;
    for (const ActionConf& b : bindings) {
      if (const auto* p = std::get_if<KeyCombination::Press>(&b.comb.kind)) {
        if (const KeyInput* k = p->trigger.as_key()) press_keys.push_back(*k);
      }
    }
    for (const ActionConf& b : bindings) {
      // Only the main key of a chord is checked, not its secondary. That is why the defaults may
      // use the middle button both as a Press for AddStep and as the secondary of the right-button
      // chord.
      const KeyInput* held = main_key(b.comb);
      if (const auto* r = std::get_if<KeyCombination::Release>(&b.comb.kind)) held = &r->key;
      if (const auto* h = std::get_if<KeyCombination::Hold>(&b.comb.kind)) held = &h->key;
      if (held != nullptr && contains(press_keys, *held)) return error_press_keys;
    }
  }
  {
    // As above, a secondary is free to be a Hold key: the default chord KeyE with KeyW stands
    // beside a Hold on KeyW. A chord with KeyW as its main key would be refused.
    std::vector<KeyInput> hold_keys;
    for (const ActionConf& b : bindings) {
      if (const auto* h = std::get_if<KeyCombination::Hold>(&b.comb.kind)) hold_keys.push_back(h->key);
    }
    for (const ActionConf& b : bindings) {
      const KeyInput* m = main_key(b.comb);
      if (m != nullptr && contains(hold_keys, *m)) return error_hold_keys;
    }
  }
  {
    // Catches what the first rule lets through: HoldPress and HoldHold on the same KeyE and KeyW
    // are different combinations, yet both give the pair (KeyE, KeyW).
    std::vector<std::pair<KeyInput, KeyInput>> pairs;
    for (const ActionConf& b : bindings) {
      auto pair = key_pair(b.comb);
      if (!pair) continue;
      if (contains(pairs, *pair)) return error_pairs;
      pairs.push_back(*pair);
    }
  }
  for (const ActionConf& b : bindings) {
    auto pair = key_pair(b.comb);
    if (pair && pair->first == pair->second) return error_same_key;
  }
  // This loop and the next enforce both directions: holding actions take only Hold or HoldHold,
  // and those two kinds take only holding actions.
  for (const ActionConf& b : bindings) {
    if (is_holding_action(b.action) && !is_held_kind(b.comb)) return error_holding;
  }
  for (const ActionConf& b : bindings) {
    if (!is_holding_action(b.action) && is_held_kind(b.comb)) return error_non_hold;
  }
  for (const ActionConf& b : bindings) {
    if (!combination_named(b.comb)) return error_unnamed;
  }
  return {};
}

records::TriggerInput trigger_to_record(const TriggerInput& trigger) {
  if (const KeyInput* k = trigger.as_key()) return {records::TriggerInput::Key{key_input_name(*k)}};
  // as_key gave nothing, so the variant must hold a Direction and std::get cannot throw.
  const Direction d = std::get<Direction>(trigger.kind);
  return {records::TriggerInput::Scroll{d == Direction::Positive ? records::Direction::Positive
                                                                  : records::Direction::Negative}};
}

std::optional<TriggerInput> trigger_from_record(const records::TriggerInput& record) {
  if (const auto* k = std::get_if<records::TriggerInput::Key>(&record.kind)) {
    auto input = key_input_from_record(k->input);
    if (!input) return std::nullopt;
    return TriggerInput::key(*input);
  }
  const auto& s = std::get<records::TriggerInput::Scroll>(record.kind);
  return TriggerInput::scroll(s.direction == records::Direction::Positive ? Direction::Positive : Direction::Negative);
}

// Gives nothing as soon as one of the inputs has an unknown name, so a chord is never read back
// with half its keys.
std::optional<KeyCombination> combination_from_record(const records::KeyCombination& record) {
  using RC = records::KeyCombination;
  if (const auto* p = std::get_if<RC::Press>(&record.kind)) {
    auto t = trigger_from_record(p->trigger);
    if (!t) return std::nullopt;
    return KeyCombination{KeyCombination::Press{*t}};
  }
  if (const auto* r = std::get_if<RC::Release>(&record.kind)) {
    auto k = key_input_from_record(r->key);
    if (!k) return std::nullopt;
    return KeyCombination{KeyCombination::Release{*k}};
  }
  if (const auto* h = std::get_if<RC::Hold>(&record.kind)) {
    auto k = key_input_from_record(h->key);
    if (!k) return std::nullopt;
    return KeyCombination{KeyCombination::Hold{*k}};
  }
  if (const auto* hp = std::get_if<RC::HoldPress>(&record.kind)) {
    auto m = key_input_from_record(hp->keys.a);
    auto t = trigger_from_record(hp->keys.b);
    if (!m || !t) return std::nullopt;
    return KeyCombination{KeyCombination::HoldPress{*m, *t}};
  }
  // Reached only after the four other kinds were ruled out. A further kind in the record would
  // need its own branch before this line, or std::get throws.
  const auto& hh = std::get<RC::HoldHold>(record.kind);
  // For both chord kinds, a is the main key and b the secondary. key_combination_to_record writes
  // them in the same order, and swapping them on one side would change which key starts the chord.
  auto m = key_input_from_record(hh.keys.a);
  auto s = key_input_from_record(hh.keys.b);
  if (!m || !s) return std::nullopt;
  return KeyCombination{KeyCombination::HoldHold{*m, *s}};
}

}  // namespace

std::string_view action_name(InputAction action) { return action_names[static_cast<size_t>(action)]; }

// The match is exact, including case. The index found is the enum value, so "Replay" at index 4
// gives InputAction::Replay.
std::optional<InputAction> action_from_name(std::string_view name) {
  for (size_t i = 0; i < action_names.size(); ++i) {
    if (action_names[i] == name) return static_cast<InputAction>(i);
  }
  return std::nullopt;
}

bool is_holding_action(InputAction action) {
  return action == InputAction::SlowMotion || action == InputAction::IncreaseWaitWhileHolding ||
         action == InputAction::DecreaseWaitWhileHolding;
}

bool KeyInput::has_stored_name() const {
  if (const auto* k = std::get_if<KeyboardKey>(&kind)) return k->code != KeyCode::Unidentified;
  return std::get<MouseButton>(kind).kind != MouseButton::Kind::Other;
}

// The pointer leads into entries and is valid only until the lookup is changed or destroyed.
const std::vector<TriggerInput>* ChordLookup::find(const KeyInput& main) const {
  for (const Entry& e : entries) {
    if (e.main == main) return &e.secondaries;
  }
  return nullptr;
}

// This list does not pass through validate_bindings, so an edit here must itself keep the rules in
// rule_error. For example, KeyE is the main key of a chord and also a Release, so it must not
// become a Press as well.
InputConf default_input_conf() {
  using A = InputAction;
  using C = KeyCombination;
  using K = KeyCode;
  std::vector<ActionConf> bindings = {
      bind(A::PopStep, C::HoldPress{mouse(Kind::Right), TriggerInput::key(mouse(Kind::Middle))}),
      bind(A::AddStep, C::Press{TriggerInput::key(mouse(Kind::Middle))}),
      bind(A::PopStep, C::HoldPress{key(K::KeyE), TriggerInput::key(key(K::KeyW))}),
      bind(A::AddStep, C::Release{key(K::KeyE)}),
      bind(A::ToggleA, C::Press{TriggerInput::key(mouse(Kind::Left))}),
      bind(A::ToggleB, C::Release{mouse(Kind::Right)}),
      bind(A::ToggleA, C::Press{TriggerInput::key(key(K::KeyA))}),
      bind(A::ToggleB, C::Press{TriggerInput::key(key(K::KeyD))}),
      bind(A::Replay, C::Press{TriggerInput::key(key(K::Space))}),
      bind(A::SlowMotion, C::Hold{key(K::KeyQ)}),
      bind(A::IncreaseWait, C::Press{TriggerInput::scroll(Direction::Positive)}),
      bind(A::DecreaseWait, C::Press{TriggerInput::scroll(Direction::Negative)}),
      bind(A::IncreaseWaitWhileHolding, C::Hold{key(K::KeyW)}),
      bind(A::DecreaseWaitWhileHolding, C::Hold{key(K::KeyS)}),
      bind(A::HideUi, C::Press{TriggerInput::key(key(K::KeyH))}),
  };
  // Must come before the list is moved from in the next line. The lookup holds copies of the keys,
  // so it does not depend on where the list ends up.
  ChordLookup chords = build_chord_lookup(bindings);
  return InputConf{std::move(bindings), std::move(chords)};
}

// For the defaults this gives two entries: the right button with the middle button, and KeyE with
// KeyW. Bindings without a main key add nothing.
ChordLookup build_chord_lookup(const std::vector<ActionConf>& bindings) {
  ChordLookup lookup;
  for (const ActionConf& b : bindings) {
    const KeyInput* main = main_key(b.comb);
    if (main == nullptr) continue;
    // main_key found a main key, so a combination that is not a HoldPress can only be a HoldHold.
    TriggerInput secondary = std::holds_alternative<KeyCombination::HoldPress>(b.comb.kind)
                                 ? std::get<KeyCombination::HoldPress>(b.comb.kind).secondary
                                 : TriggerInput::key(std::get<KeyCombination::HoldHold>(b.comb.kind).secondary);
    // Searched anew for each binding, because emplace_back may move the entries and leave an older
    // pointer dangling.
    ChordLookup::Entry* entry = nullptr;
    for (auto& e : lookup.entries) {
      if (e.main == *main) entry = &e;
    }
    if (entry == nullptr) entry = &lookup.entries.emplace_back(ChordLookup::Entry{*main, {}});
    // A HoldPress and a HoldHold on the same two keys would both add the same trigger. Validation
    // refuses such a list, but this function accepts one and still keeps each secondary once.
    if (!contains(entry->secondaries, secondary)) entry->secondaries.push_back(std::move(secondary));
  }
  return lookup;
}

Validation validate_bindings(std::vector<ActionConf> bindings) {
  const std::string_view error = rule_error(bindings);
  // The view refers to one of the fixed message constants, so it stays valid after the bindings
  // are gone. A refused list is dropped; a caller that still needs it must keep a copy.
  if (!error.empty()) return Validation{std::nullopt, error};
  ChordLookup chords = build_chord_lookup(bindings);
  return Validation{InputConf{std::move(bindings), std::move(chords)}, {}};
}

// Unlike reading, writing cannot fail: an input without a stored name is still written, but does
// not read back. Validated lists hold no such input.
records::KeyCombination key_combination_to_record(const KeyCombination& comb) {
  using RC = records::KeyCombination;
  return std::visit(
      [](const auto& c) -> RC {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, KeyCombination::Press>) {
          return {RC::Press{trigger_to_record(c.trigger)}};
        } else if constexpr (std::is_same_v<C, KeyCombination::Release>) {
          return {RC::Release{key_input_name(c.key)}};
        } else if constexpr (std::is_same_v<C, KeyCombination::Hold>) {
          return {RC::Hold{key_input_name(c.key)}};
        } else if constexpr (std::is_same_v<C, KeyCombination::HoldPress>) {
          return {RC::HoldPress{{key_input_name(c.main), trigger_to_record(c.secondary)}}};
        } else {
          return {RC::HoldHold{{key_input_name(c.main), key_input_name(c.secondary)}}};
        }
      },
      comb.kind);
}

std::optional<KeyInput> key_input_from_record(const records::KeyInput& record) {
  if (const auto* k = std::get_if<records::KeyInput::Keyboard>(&record.kind)) {
    auto code = key_code_from_name(k->name);
    if (!code) return std::nullopt;
    return KeyInput::keyboard(*code);
  }
  const auto& m = std::get<records::KeyInput::Mouse>(record.kind);
  for (size_t i = 0; i < named_buttons.size(); ++i) {
    // The index is the button's Kind, so "Middle" at 2 gives Kind::Middle. "Other" is not in the
    // table and falls through to nothing.
    if (named_buttons[i] == m.name) return KeyInput::mouse(static_cast<Kind>(i));
  }
  return std::nullopt;
}

std::optional<ActionConf> action_conf_from_record(const records::ActionConf& record) {
  auto action = action_from_name(record.action);
  if (!action) return std::nullopt;
  auto comb = combination_from_record(record.comb);
  if (!comb) return std::nullopt;
  return ActionConf{*action, std::move(*comb)};
}

// An empty list gives an empty vector, which differs from the nothing returned for an unreadable
// record. Only names are checked here; the binding rules still have to be applied by
// validate_bindings.
std::optional<std::vector<ActionConf>> action_confs_from_records(const records::StoredBindings& list) {
  std::vector<ActionConf> out;
  out.reserve(list.size());
  for (const records::ActionConf& r : list) {
    auto b = action_conf_from_record(r);
    if (!b) return std::nullopt;
    out.push_back(std::move(*b));
  }
  return out;
}

records::StoredBindings records_from_bindings(InputConf conf) {
  records::StoredBindings out;
  out.reserve(conf.bindings.size());
  for (const ActionConf& b : conf.bindings) out.push_back(record_from_binding(b));
  return out;
}

records::ActionConf record_from_binding(const ActionConf& binding) {
  return records::ActionConf{std::string(action_name(binding.action)), key_combination_to_record(binding.comb)};
}

// Only the name is kept: the native code of an unidentified key and the number of an Other button
// are lost.
records::KeyInput key_input_name(const KeyInput& input) {
  if (const auto* k = std::get_if<KeyboardKey>(&input.kind)) {
    return {records::KeyInput::Keyboard{std::string(key_code_name(k->code))}};
  }
  return {records::KeyInput::Mouse{std::string(mouse_button_name(std::get<MouseButton>(input.kind).kind))}};
}

std::string_view mouse_button_name(MouseButton::Kind kind) {
  // Other has the value 5, one past the end of named_buttons, so it must be answered before the
  // lookup.
  if (kind == Kind::Other) return "Other";
  return named_buttons[static_cast<size_t>(kind)];
}

}  // namespace kestrava::input_conf
