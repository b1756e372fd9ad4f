// The binding model: defaults, the validator's rules and their order, and the stored form.
#include <gtest/gtest.h>

#include "game/input/input_conf.hpp"
#include "game/store/kvrecords.hpp"

namespace {

using namespace kestrava::input_conf;
namespace kv = kestrava::kvstore::kvrecords;
using A = InputAction;
using C = KeyCombination;
using Kind = MouseButton::Kind;

// The builders below keep each table row on one line. k, m and the bare key arguments give a
// KeyInput; tk wraps one as a TriggerInput, the type that can also hold a wheel direction.
KeyInput k(KeyCode code) { return KeyInput::keyboard(code); }
KeyInput m(Kind kind) { return KeyInput::mouse(kind); }
TriggerInput tk(KeyInput input) { return TriggerInput::key(input); }
// A press takes a TriggerInput, so the wheel can be bound to it. Release and hold take a plain
// KeyInput, since a wheel step has no moment of being held or let go.
ActionConf press(A a, TriggerInput t) { return {a, {C::Press{t}}}; }
ActionConf release(A a, KeyInput key) { return {a, {C::Release{key}}}; }
ActionConf hold(A a, KeyInput key) { return {a, {C::Hold{key}}}; }
// The order of the arguments matters: main is the key held first, t what is then pressed. Only the
// secondary may be the wheel here; hold_hold needs a real key on both sides.
ActionConf hold_press(A a, KeyInput main, TriggerInput t) { return {a, {C::HoldPress{main, t}}}; }
ActionConf hold_hold(A a, KeyInput main, KeyInput s) { return {a, {C::HoldHold{main, s}}}; }

// The defaults carry a ready-made chord lookup, and the validator builds its own from the same
// list. Comparing both with one expected value shows that the two cannot drift apart unnoticed.
TEST(InputConf, DefaultsValidateWithTheirChords) {
  InputConf defaults = default_input_conf();
  EXPECT_EQ(defaults.bindings.size(), 15u);
  Validation v = validate_bindings(defaults.bindings);
  // Stops the test here on failure, because the lines below read v.conf, which an accepted list
  // fills.
  ASSERT_TRUE(v.ok()) << v.error;
  EXPECT_EQ(v.conf->bindings, defaults.bindings);
  // Each entry pairs a main key with the list of its secondaries: Right with Middle, and E with W.
  // A new default chord has to be added here too.
  const ChordLookup expected{{{m(Kind::Right), {tk(m(Kind::Middle))}}, {k(KeyCode::KeyE), {tk(k(KeyCode::KeyW))}}}};
  EXPECT_EQ(defaults.chords, expected);
  EXPECT_EQ(v.conf->chords, expected);
  // Walks the actions by number, so the enumerators must run from 0 to action_count - 1 without
  // gaps. More than one binding for an action is fine; none at all fails with the action's name.
  for (size_t a = 0; a < action_count; ++a) {
    bool bound = false;
    for (const ActionConf& b : defaults.bindings) bound |= b.action == static_cast<A>(a);
    EXPECT_TRUE(bound) << action_name(static_cast<A>(a));
  }
}

// The validator reports one error per list, so a list that breaks two rules shows which rule is
// checked first. Changing the order of the checks changes these results even if each rule stays
// the same.
TEST(InputConf, ValidatorRulesAndTheirOrder) {
  const KeyInput E = k(KeyCode::KeyE), W = k(KeyCode::KeyW), Q = k(KeyCode::KeyQ), H = k(KeyCode::KeyH);
  const TriggerInput up = TriggerInput::scroll(Direction::Positive), down = TriggerInput::scroll(Direction::Negative);
  struct Case {
    const char* name;
    std::vector<ActionConf> list;
    // Empty means that the list must be accepted.
    std::string_view error;
  };
  // Uniqueness looks at the combination and not at the action, so KeyA bound to ToggleA and
  // ToggleB clashes. A chord is an ordered pair: E then W as both press and hold clashes, while W
  // then E is another chord. A button's number counts as well: Other 5 beside Other 6 passes the
  // uniqueness rule and fails only as unnamed, but Other 5 twice is already non-unique. HideUi
  // held twice breaks uniqueness and the hold rule, and uniqueness is the one reported.
  const std::vector<Case> cases = {
      {"empty list", {}, {}},
      {"only some actions", {press(A::Replay, tk(k(KeyCode::Space)))}, {}},
      {"same combination, other action",
       {press(A::ToggleA, tk(k(KeyCode::KeyA))), press(A::ToggleB, tk(k(KeyCode::KeyA)))}, error_non_unique},
      {"same binding twice", {hold(A::SlowMotion, Q), hold(A::SlowMotion, Q)}, error_non_unique},
      {"released key is pressed too", {press(A::AddStep, tk(E)), release(A::AddStep, E)}, error_press_keys},
      {"chord main key is pressed too", {press(A::AddStep, tk(E)), hold_press(A::PopStep, E, tk(W))}, error_press_keys},
      {"wheel press with anything", {press(A::IncreaseWait, up), release(A::AddStep, E), hold(A::SlowMotion, Q),
                                      hold_press(A::PopStep, E, up)}, {}},
      {"secondary may be pressed", {press(A::AddStep, tk(W)), hold_press(A::PopStep, E, tk(W))}, {}},
      {"secondary may be held", {hold_press(A::PopStep, E, tk(W)), hold(A::IncreaseWaitWhileHolding, W)}, {}},
      {"chord main key is held", {hold(A::IncreaseWaitWhileHolding, E), hold_press(A::PopStep, E, tk(W))},
       error_hold_keys},
      {"press pair equals hold pair", {hold_press(A::PopStep, E, tk(W)), hold_hold(A::SlowMotion, E, W)}, error_pairs},
      {"reversed pairs differ", {hold_press(A::PopStep, E, tk(W)), hold_hold(A::SlowMotion, W, E)}, {}},
      {"wheel secondaries take no part",
       {hold_press(A::IncreaseWait, m(Kind::Right), up), hold_press(A::DecreaseWait, m(Kind::Right), down)}, {}},
      {"chord on one key", {hold_hold(A::SlowMotion, Q, Q)}, error_same_key},
      {"holding action on press", {press(A::SlowMotion, tk(Q))}, error_holding},
      {"other action on hold", {hold(A::HideUi, H)}, error_non_hold},
      {"rules 1 and 7 broken", {hold(A::HideUi, H), hold(A::HideUi, H)}, error_non_unique},
      {"rules 6 and 7 broken", {hold(A::HideUi, H), press(A::SlowMotion, tk(Q))}, error_holding},
      {"other mouse buttons differ",
       {press(A::ToggleA, tk(KeyInput::mouse(Kind::Other, 5))), press(A::ToggleB, tk(KeyInput::mouse(Kind::Other, 6)))},
       error_unnamed},
      {"same other button twice",
       {press(A::ToggleA, tk(KeyInput::mouse(Kind::Other, 5))), press(A::ToggleB, tk(KeyInput::mouse(Kind::Other, 5)))},
       error_non_unique},
      {"unidentified key as a secondary", {hold_press(A::PopStep, E, tk(KeyInput::unidentified({1, 99})))},
       error_unnamed},
      {"unidentified keys differ by native code",
       {press(A::ToggleA, tk(KeyInput::unidentified({1, 99}))), press(A::ToggleB, tk(KeyInput::unidentified({1, 98})))},
       error_unnamed},
  };
  for (const Case& c : cases) {
    Validation v = validate_bindings(c.list);
    EXPECT_EQ(v.error, c.error) << c.name;
    // Ties the two ways of reading a result together: ok() must hold exactly when no error text is
    // expected.
    EXPECT_EQ(v.ok(), c.error.empty()) << c.name;
    if (v.ok()) {
      // Acceptance must hand the list back unchanged, in the same order and with nothing merged or
      // dropped.
      EXPECT_EQ(v.conf->bindings, c.list) << c.name;
    }
  }
}

// Three chords share E as main key and name W, R and W again as secondaries. The result is one
// entry with W and R, in order of first appearance and without the repeat. The plain press of E
// adds nothing.
TEST(InputConf, ChordLookupMergesSecondariesOfOneMainKey) {
  const KeyInput E = k(KeyCode::KeyE);
  auto lookup = build_chord_lookup({hold_press(A::PopStep, E, tk(k(KeyCode::KeyW))),
                                    hold_hold(A::SlowMotion, E, k(KeyCode::KeyR)),
                                    hold_press(A::AddStep, E, tk(k(KeyCode::KeyW))), press(A::Replay, tk(E))});
  // Fatal on failure, since the next line dereferences what find returns and a missing entry gives
  // a null pointer.
  ASSERT_EQ(lookup.entries.size(), 1u);
  EXPECT_EQ(*lookup.find(E), (std::vector<TriggerInput>{tk(k(KeyCode::KeyW)), tk(k(KeyCode::KeyR))}));
  // W appears only as a secondary, and the lookup is keyed by main keys alone.
  EXPECT_EQ(lookup.find(k(KeyCode::KeyW)), nullptr);
}

// The six worked examples, one per kind, as one stored list.
const char* const worked_examples =
    R"([{"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Space"}}}},)"
    R"({"action":"IncreaseWait","comb":{"_t":"press","value":{"_t":"scroll","value":{"_t":"positive"}}}},)"
    R"({"action":"AddStep","comb":{"_t":"release","value":{"_t":"keyboard","value":"KeyE"}}},)"
    R"({"action":"SlowMotion","comb":{"_t":"hold","value":{"_t":"keyboard","value":"KeyQ"}}},)"
    R"({"action":"PopStep","comb":{"_t":"hold-press","a":{"_t":"mouse","value":"Right"},"b":{"_t":"key","value":{"_t":"mouse","value":"Middle"}}}},)"
    R"({"action":"SlowMotion","comb":{"_t":"hold-hold","a":{"_t":"keyboard","value":"ShiftLeft"},"b":{"_t":"keyboard","value":"KeyR"}}}])";

// Must list the same bindings in the same order as worked_examples, because the written text is
// compared byte for byte.
std::vector<ActionConf> worked_bindings() {
  return {press(A::Replay, tk(k(KeyCode::Space))),
          press(A::IncreaseWait, TriggerInput::scroll(Direction::Positive)),
          release(A::AddStep, k(KeyCode::KeyE)),
          hold(A::SlowMotion, k(KeyCode::KeyQ)),
          hold_press(A::PopStep, m(Kind::Right), tk(m(Kind::Middle))),
          hold_hold(A::SlowMotion, k(KeyCode::ShiftLeft), k(KeyCode::KeyR))};
}

// Two stages can refuse a text: decoding the JSON into records, then turning the records' names
// into actions and keys. Both give nullopt, so callers see only that the text was not accepted.
std::optional<std::vector<ActionConf>> read(std::string_view text) {
  auto records = kv::decode_stored<kv::StoredBindings>(text, {});
  if (!records) return std::nullopt;
  return action_confs_from_records(records.value());
}

TEST(StoredBindings, WorkedExamplesConvertByteExactBothWays) {
  // The chord lookup is left empty on purpose: only the bindings are written, and the lookup can
  // be rebuilt from them.
  auto written = kv::encode_stored(records_from_bindings(InputConf{worked_bindings(), {}}), {});
  ASSERT_TRUE(written.ok());
  // Pins property order and the lack of blanks, which the reader would tolerate but a byte
  // comparison does not.
  EXPECT_EQ(written.value(), worked_examples);
  EXPECT_EQ(read(worked_examples), worked_bindings());
  // No bindings is a value of its own, written as an empty list.
  EXPECT_EQ(kv::encode_stored(kv::StoredBindings{}, {}).value(), "[]");
}

// Compares the bindings only, since the stored form has no place for chords.
TEST(StoredBindings, DefaultsSurviveTheRoundTrip) {
  auto text = kv::encode_stored(records_from_bindings(default_input_conf()), {}).value();
  EXPECT_EQ(read(text), default_input_conf().bindings);
}

TEST(StoredBindings, ReadingIsLenientInFormButExactInNames) {
  const auto replay_space = std::vector<ActionConf>{press(A::Replay, tk(k(KeyCode::Space)))};
  struct Case {
    const char* name;
    const char* text;
    // nullopt means refused, while an empty vector means accepted with no bindings; the "[]" case
    // depends on that difference.
    std::optional<std::vector<ActionConf>> expected;
  };
  // Property order, blanks and unknown properties do not matter, but names must match to the
  // letter: "replay" and "keya" are refused. "Unidentified" and "Other" are refused as well,
  // although the writer can produce both, because they do not say which input was meant.
  const std::vector<Case> cases = {
      {"other key order, blanks, extra properties",
       R"( [ { "comb" : {"value":{"value":{"value":"Space","_t":"keyboard","x":1},"_t":"key"},"_t":"press"},
             "action" : "Replay", "note": [] } ] )",
       replay_space},
      {"empty list", "[]", std::vector<ActionConf>{}},
      {"hold-press on the wheel",
       R"([{"action":"DecreaseWait","comb":{"_t":"hold-press","a":{"_t":"keyboard","value":"KeyE"},"b":{"_t":"scroll","value":{"_t":"negative"}}}}])",
       std::vector<ActionConf>{
           hold_press(A::DecreaseWait, k(KeyCode::KeyE), TriggerInput::scroll(Direction::Negative))}},
      {"action name case differs",
       R"([{"action":"replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Space"}}}}])",
       std::nullopt},
      {"key name case differs",
       R"([{"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"keya"}}}}])",
       std::nullopt},
      {"Unidentified",
       R"([{"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Unidentified"}}}}])",
       std::nullopt},
      {"Other button",
       R"([{"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"mouse","value":"Other"}}}}])",
       std::nullopt},
      {"an object, not a list", R"({"action":"Replay"})", std::nullopt},
      {"item without comb", R"([{"action":"Replay"}])", std::nullopt},
      {"unknown variant",
       R"([{"action":"Replay","comb":{"_t":"tap","value":{"_t":"keyboard","value":"Space"}}}])", std::nullopt},
      {"not JSON", "[", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.name;
}

// Writing drops the numbers that tell such inputs apart, here 9 and the pair 2 and 7. The text
// therefore cannot lead back to the same binding, and reading the records gives nullopt rather
// than a guess.
TEST(StoredBindings, UnnamedInputsAreWrittenAsTheirPlaceholders) {
  auto records = records_from_bindings(
      InputConf{{press(A::ToggleA, tk(KeyInput::mouse(Kind::Other, 9))), release(A::AddStep, KeyInput::unidentified({2, 7}))}, {}});
  EXPECT_EQ(kv::encode_stored(records, {}).value(),
            R"([{"action":"ToggleA","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"mouse","value":"Other"}}}},)"
            R"({"action":"AddStep","comb":{"_t":"release","value":{"_t":"keyboard","value":"Unidentified"}}}])");
  EXPECT_EQ(action_confs_from_records(records), std::nullopt);
}

TEST(KeyCodes, NamesAreUniqueAndMapBack) {
  EXPECT_EQ(key_code_names.front(), "Unidentified");
  EXPECT_EQ(key_code_names.back(), "F35");
  // Together with the check of the last name, this ties the end of the name table to the
  // enumerator F35, so a name missing from the table shifts the two apart.
  EXPECT_EQ(key_code_name(KeyCode::F35), "F35");
  // Starts at 1 because entry 0 is the placeholder, which has no way back. Mapping every other
  // name to its own index also proves that names are unique: of two equal names, one would return
  // the other's index.
  for (size_t i = 1; i < key_code_count; ++i) {
    EXPECT_EQ(key_code_from_name(key_code_names[i]), static_cast<KeyCode>(i)) << key_code_names[i];
  }
  EXPECT_EQ(key_code_from_name("Unidentified"), std::nullopt);
}

}  // namespace
