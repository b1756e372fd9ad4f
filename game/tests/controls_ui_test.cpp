// The key-binding table and its conversions to and from a binding list.
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/input/input_conf/controls.hpp"
#include "game/store/kvrecords.hpp"

namespace {

using namespace kestrava::input_conf;
namespace kv = kestrava::kvstore::kvrecords;
using A = InputAction;
using C = KeyCombination;
using Kind = MouseButton::Kind;

KeyInput k(KeyCode code) { return KeyInput::keyboard(code); }
KeyInput m(Kind kind) { return KeyInput::mouse(kind); }
// Press and the second half of HoldPress take a trigger, which is either a key or a scroll
// direction, so keys are wrapped here. Release, Hold and both halves of HoldHold take the bare
// key.
TriggerInput tk(KeyInput input) { return TriggerInput::key(input); }

const C space{C::Press{tk(k(KeyCode::Space))}};
const C wheel_up{C::Press{TriggerInput::scroll(Direction::Positive)}};
const C release_e{C::Release{k(KeyCode::KeyE)}};
const C hold_q{C::Hold{k(KeyCode::KeyQ)}};
// The order of the two inputs matters: the right button is the one held, the middle button the one
// that triggers.
const C right_then_middle{C::HoldPress{m(Kind::Right), tk(m(Kind::Middle))}};
const C shift_then_r{C::HoldHold{k(KeyCode::ShiftLeft), k(KeyCode::KeyR)}};

// A table with every cell unset, rows in display order.
Controls empty_table() { return controls_from_bindings({}); }

// Returns a reference into the table passed in, so assigning to a cell of the result edits that
// table. An action without a row throws instead of handing back a dummy.
Control& row(Controls& controls, A action) {
  for (Control& r : controls.rows) {
    if (r.action == action) return r;
  }
  throw std::logic_error("no row");
}

// The second member of InputConf is left empty, so the text is built from the binding list alone.
std::string stored_text(std::vector<ActionConf> bindings) {
  return kv::encode_stored(records_from_bindings(InputConf{std::move(bindings), {}}), {}).value();
}

TEST(ControlsTable, RowsWalkInDisplayOrderMainBeforeAlternative) {
  Controls table = empty_table();
  // Filled in another order than the rows stand in.
  row(table, A::SlowMotion).alt_comb = shift_then_r;
  row(table, A::Replay).comb = space;
  // The main cell is set after the alternative one, yet hold_q must come before shift_then_r in
  // the list: the place in the row decides, not the order of the writes.
  row(table, A::SlowMotion).comb = hold_q;
  row(table, A::IncreaseWait).comb = wheel_up;
  row(table, A::AddStep).comb = release_e;
  row(table, A::PopStep).comb = right_then_middle;

  const std::vector<ActionConf> bindings = bindings_from_controls(table);
  // Six cells are set in five rows, so six entries come out, and the untouched rows leave no gap
  // or placeholder.
  EXPECT_EQ(bindings, (std::vector<ActionConf>{{A::PopStep, right_then_middle},
                                               {A::AddStep, release_e},
                                               {A::IncreaseWait, wheel_up},
                                               {A::Replay, space},
                                               {A::SlowMotion, hold_q},
                                               {A::SlowMotion, shift_then_r}}));
  // The comparison is exact, so it pins field order, tag names and the lack of spaces. A key under
  // "press" sits one level deeper than under "release" or "hold", because the trigger adds its own
  // "key" or "scroll" tag.
  EXPECT_EQ(
      stored_text(bindings),
      R"([{"action":"PopStep","comb":{"_t":"hold-press","a":{"_t":"mouse","value":"Right"},"b":{"_t":"key","value":{"_t":"mouse","value":"Middle"}}}},)"
      R"({"action":"AddStep","comb":{"_t":"release","value":{"_t":"keyboard","value":"KeyE"}}},)"
      R"({"action":"IncreaseWait","comb":{"_t":"press","value":{"_t":"scroll","value":{"_t":"positive"}}}},)"
      R"({"action":"Replay","comb":{"_t":"press","value":{"_t":"key","value":{"_t":"keyboard","value":"Space"}}}},)"
      R"({"action":"SlowMotion","comb":{"_t":"hold","value":{"_t":"keyboard","value":"KeyQ"}}},)"
      R"({"action":"SlowMotion","comb":{"_t":"hold-hold","a":{"_t":"keyboard","value":"ShiftLeft"},"b":{"_t":"keyboard","value":"KeyR"}}}])");
}

TEST(ControlsTable, UnsetCellsAddNothing) {
  EXPECT_EQ(bindings_from_controls(empty_table()), std::vector<ActionConf>{});
  EXPECT_EQ(stored_text({}), "[]");

  // A first row with only its alternative cell set: the list starts with that and goes on with every later row.
  Controls table = controls_from_bindings(default_input_conf().bindings);
  // ToggleA has both cells set by default, so clearing the main one removes exactly one entry: 15
  // default bindings become 14.
  row(table, A::ToggleA).comb.reset();
  const std::vector<ActionConf> bindings = bindings_from_controls(table);
  // Calling front() or back() on an empty vector is undefined, so the test must stop here if
  // nothing came out.
  ASSERT_FALSE(bindings.empty());
  // An entry carries only the action and its combination, not the cell it came from. Read back,
  // this KeyA would land in the main cell, since the first entry of an action goes there.
  EXPECT_EQ(bindings.front(), (ActionConf{A::ToggleA, C{C::Press{tk(k(KeyCode::KeyA))}}}));
  EXPECT_EQ(bindings.size(), default_input_conf().bindings.size() - 1);
  EXPECT_EQ(bindings.back().action, A::HideUi);
}

TEST(ControlsTable, DefaultsGiveOneRowPerActionInDisplayOrder) {
  const Controls table = controls_from_bindings(default_input_conf().bindings);
  const C press_left{C::Press{tk(m(Kind::Left))}};
  // The right button and KeyE each begin a PopStep chord, so their own bindings in ToggleB and
  // AddStep are Release. As Press they would fire as soon as the chord was started.
  const std::vector<Control> expected = {
      {A::ToggleA, {"Toggle engine A", "Переключить двигатель A"}, press_left, C{C::Press{tk(k(KeyCode::KeyA))}}},
      {A::ToggleB, {"Toggle engine B", "Переключить двигатель B"}, C{C::Release{m(Kind::Right)}},
       C{C::Press{tk(k(KeyCode::KeyD))}}},
      {A::PopStep, {"Remove step", "Удалить шаг"}, right_then_middle, C{C::HoldPress{k(KeyCode::KeyE), tk(k(KeyCode::KeyW))}}},
      {A::AddStep, {"Add step", "Добавить шаг"}, C{C::Press{tk(m(Kind::Middle))}}, release_e},
      {A::IncreaseWait, {"Increase step time", "Увеличить время шага"}, wheel_up, std::nullopt},
      {A::DecreaseWait, {"Decrease step time", "Уменьшить время шага"}, C{C::Press{TriggerInput::scroll(Direction::Negative)}},
       std::nullopt},
      {A::IncreaseWaitWhileHolding, {"Increase step time, if hold", "Увеличивать время шага, если удерживать"},
       C{C::Hold{k(KeyCode::KeyW)}}, std::nullopt},
      {A::DecreaseWaitWhileHolding, {"Decrease step time, if hold", "Уменьшать время шага, если удерживать"},
       C{C::Hold{k(KeyCode::KeyS)}}, std::nullopt},
      {A::Replay, {"Replay", "Повтор"}, space, std::nullopt},
      {A::SlowMotion, {"Slow motion", "Замедление"}, hold_q, std::nullopt},
      {A::HideUi, {"Hide UI", "Скрыть интерфейс"}, C{C::Press{tk(k(KeyCode::KeyH))}}, std::nullopt},
  };
  EXPECT_EQ(std::vector<Control>(table.rows.begin(), table.rows.end()), expected);

  // Back to a list: the same bindings, in display order, still valid.
  const std::vector<ActionConf> bindings = bindings_from_controls(table);
  EXPECT_TRUE(validate_bindings(bindings).ok());
  // The round trip gives an equal table because no default row has an alternative without a main
  // combination; such a row would come back with its combination moved to the main cell.
  EXPECT_EQ(controls_from_bindings(bindings), table);
}

TEST(ControlsTable, ListOrderAndSurplusCombinations) {
  // Stored order differs from display order; an action bound three times keeps its first two.
  const std::vector<ActionConf> list = {{A::Replay, space},       {A::SlowMotion, hold_q}, {A::Replay, release_e},
                                        {A::ToggleA, wheel_up},   {A::Replay, shift_then_r}};
  // Replay appears at positions 0, 2 and 4 of the list: space fills the main cell, release_e the
  // alternative, and shift_then_r finds no cell left.
  Controls table = controls_from_bindings(list);
  // Each row keeps its fixed place whatever the list order, including rows of actions the list
  // does not mention.
  for (size_t i = 0; i < table.rows.size(); ++i) EXPECT_EQ(table.rows[i].action, display_order[i]) << i;
  EXPECT_EQ(row(table, A::Replay).comb, space);
  EXPECT_EQ(row(table, A::Replay).alt_comb, release_e);
  EXPECT_EQ(row(table, A::HideUi).comb, std::nullopt) << "an unbound action has an empty row";
  // Five entries went in and four come out, now in display order: the surplus Replay combination
  // is gone for good once the table is turned back into a list.
  EXPECT_EQ(bindings_from_controls(table), (std::vector<ActionConf>{{A::ToggleA, wheel_up},
                                                                    {A::Replay, space},
                                                                    {A::Replay, release_e},
                                                                    {A::SlowMotion, hold_q}}));
}

}  // namespace
