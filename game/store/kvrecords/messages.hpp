// Typed records of the stored binding list, mirroring the settings store's schema (action-conf,
// key-combination, trigger-input, key-input, direction, tuple2). They hold names as text; the binding
// model's own types hold actions, key codes and buttons, and only the conversions connect the two.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kestrava::kvstore::kvrecords::messages {

enum class Direction { Positive, Negative };

template <class A, class B>
struct Tuple2 {
  A a;
  B b;
  bool operator==(const Tuple2&) const = default;
};

struct KeyInput {
  struct Keyboard {
    std::string name;
    bool operator==(const Keyboard&) const = default;
  };
  struct Mouse {
    std::string name;
    bool operator==(const Mouse&) const = default;
  };
  std::variant<Keyboard, Mouse> kind;
  bool operator==(const KeyInput&) const = default;
};

struct TriggerInput {
  struct Key {
    KeyInput input;
    bool operator==(const Key&) const = default;
  };
  struct Scroll {
    Direction direction;
    bool operator==(const Scroll&) const = default;
  };
  std::variant<Key, Scroll> kind;
  bool operator==(const TriggerInput&) const = default;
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
  // a: the main key, held first; b: the trigger pressed while it is held.
  struct HoldPress {
    Tuple2<KeyInput, TriggerInput> keys;
    bool operator==(const HoldPress&) const = default;
  };
  // a: the main key; b: the key held while it is held.
  struct HoldHold {
    Tuple2<KeyInput, KeyInput> keys;
    bool operator==(const HoldHold&) const = default;
  };
  std::variant<Press, Release, Hold, HoldPress, HoldHold> kind;
  bool operator==(const KeyCombination&) const = default;
};

struct ActionConf {
  std::string action;
  KeyCombination comb;
  bool operator==(const ActionConf&) const = default;
};

// The value stored under "input".
using StoredBindings = std::vector<ActionConf>;

}  // namespace kestrava::kvstore::kvrecords::messages
