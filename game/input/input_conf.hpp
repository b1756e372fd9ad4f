// The binding model: the eleven bindable actions, the inputs and the five kinds of key combination,
// the active binding set with its chord lookup, the built-in defaults, the validator every list
// passes before it is used, and the conversions to and from the stored records. Pure data and logic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/input/input_conf/key_code.hpp"
#include "game/store/kvrecords/messages.hpp"

namespace kestrava::input_conf {

namespace records = kestrava::kvstore::kvrecords::messages;

// The name of each action is its stored name and its log text.
enum class InputAction : uint8_t {
  PopStep = 0,
  AddStep = 1,
  ToggleA = 2,
  ToggleB = 3,
  Replay = 4,
  SlowMotion = 5,
  IncreaseWait = 6,
  DecreaseWait = 7,
  IncreaseWaitWhileHolding = 8,
  DecreaseWaitWhileHolding = 9,
  HideUi = 10,
};
inline constexpr size_t action_count = 11;

std::string_view action_name(InputAction action);
std::optional<InputAction> action_from_name(std::string_view name);
// SlowMotion, IncreaseWaitWhileHolding and DecreaseWaitWhileHolding act for as long as they are held.
bool is_holding_action(InputAction action);

// The platform's own code of a key it cannot name.
struct NativeKeyCode {
  uint8_t kind = 0;
  uint32_t code = 0;
  bool operator==(const NativeKeyCode&) const = default;
};

struct KeyboardKey {
  KeyCode code = KeyCode::Unidentified;
  // Only meaningful for Unidentified: two such keys are one key when their native codes agree.
  NativeKeyCode native;
  bool operator==(const KeyboardKey& o) const {
    return code == o.code && (code != KeyCode::Unidentified || native == o.native);
  }
};

struct MouseButton {
  enum class Kind : uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  // Only meaningful for Other.
  uint16_t number = 0;
  bool operator==(const MouseButton& o) const { return kind == o.kind && (kind != Kind::Other || number == o.number); }
};

// Something that can be held.
struct KeyInput {
  std::variant<KeyboardKey, MouseButton> kind;
  bool operator==(const KeyInput&) const = default;

  static KeyInput keyboard(KeyCode code) { return {KeyboardKey{code, {}}}; }
  static KeyInput unidentified(NativeKeyCode native) { return {KeyboardKey{KeyCode::Unidentified, native}}; }
  static KeyInput mouse(MouseButton::Kind kind, uint16_t number = 0) { return {MouseButton{kind, number}}; }
  // Unidentified keys and Other buttons have no stored name.
  bool has_stored_name() const;
};

// Which wheel events count as which is input processing's business.
enum class Direction : uint8_t { Positive = 0, Negative = 1 };

// Something that can be pressed: a key or button, or one wheel event.
struct TriggerInput {
  std::variant<KeyInput, Direction> kind;
  bool operator==(const TriggerInput&) const = default;

  static TriggerInput key(KeyInput input) { return {std::move(input)}; }
  static TriggerInput scroll(Direction direction) { return {direction}; }
  const KeyInput* as_key() const { return std::get_if<KeyInput>(&kind); }
};

struct KeyCombination {
  struct Press {
    TriggerInput trigger;
    bool operator==(const Press&) const = default;
  };
  struct Release {
    KeyInput key;
    bool operator==(const Release&) const = default;
  };
  struct Hold {
    KeyInput key;
    bool operator==(const Hold&) const = default;
  };
  struct HoldPress {
    KeyInput main;
    TriggerInput secondary;
    bool operator==(const HoldPress&) const = default;
  };
  struct HoldHold {
    KeyInput main;
    KeyInput secondary;
    bool operator==(const HoldHold&) const = default;
  };
  std::variant<Press, Release, Hold, HoldPress, HoldHold> kind;
  bool operator==(const KeyCombination&) const = default;
};

struct ActionConf {
  InputAction action;
  KeyCombination comb;
  bool operator==(const ActionConf&) const = default;
};

// Every main key of a HoldPress or HoldHold binding with the secondaries of all its chords (a HoldHold
// secondary kept as the trigger of that key), each once, in binding order.
struct ChordLookup {
  struct Entry {
    KeyInput main;
    std::vector<TriggerInput> secondaries;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  bool operator==(const ChordLookup&) const = default;

  // The secondaries of a main key, or nullptr when it starts no chord.
  const std::vector<TriggerInput>* find(const KeyInput& main) const;
};

// The bindings in force and their chord lookup; only ever built whole, by default_input_conf or by a
// successful validate_bindings.
struct InputConf {
  std::vector<ActionConf> bindings;
  ChordLookup chords;
};

InputConf default_input_conf();

ChordLookup build_chord_lookup(const std::vector<ActionConf>& bindings);

struct Validation {
  std::optional<InputConf> conf;
  // One of the fixed messages when conf is empty.
  std::string_view error;
  bool ok() const { return conf.has_value(); }
};

inline constexpr std::string_view error_non_unique = "combinations is non-unique";
inline constexpr std::string_view error_press_keys = "Release, Hold, HoldPress, HoldHold has keys from Press";
inline constexpr std::string_view error_hold_keys = "HoldPress, HoldHold has keys from Hold";
inline constexpr std::string_view error_pairs = "pairs is non-unique in HoldPress and HoldHold";
inline constexpr std::string_view error_same_key = "HoldPress/HoldHold main key is equal to secondary key";
inline constexpr std::string_view error_holding = "`holding` action is not Hold/HoldHold";
inline constexpr std::string_view error_non_hold = "non-hold action assigned to Hold/HoldHold";
// A binding that could be saved but never read back would silently bring back the defaults at the
// next start, so such lists are refused up front.
inline constexpr std::string_view error_unnamed =
    "an unidentified key or an unnamed mouse button cannot be bound: it has no stored name";

// Takes the list over; gives it back unchanged with its chord lookup, or the message of the first rule
// that fails. The empty list is valid.
Validation validate_bindings(std::vector<ActionConf> bindings);

// --- stored form ------------------------------------------------------------------------------

// Takes the conf over; only its list is used.
records::StoredBindings records_from_bindings(InputConf conf);
records::ActionConf record_from_binding(const ActionConf& binding);
records::KeyInput key_input_name(const KeyInput& input);
records::KeyCombination key_combination_to_record(const KeyCombination& comb);

// Nothing for a name outside the tables, and for "Unidentified" and "Other".
std::optional<KeyInput> key_input_from_record(const records::KeyInput& record);
std::optional<ActionConf> action_conf_from_record(const records::ActionConf& record);
// Nothing as soon as one record gives nothing.
std::optional<std::vector<ActionConf>> action_confs_from_records(const records::StoredBindings& records);

std::string_view mouse_button_name(MouseButton::Kind kind);

}  // namespace kestrava::input_conf
