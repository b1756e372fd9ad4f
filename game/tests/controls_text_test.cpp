// The help window's rows: labels and combination texts of the default bindings in both languages, and
// the debug forms of the binding types.
#include <gtest/gtest.h>

#include "game/input/input_conf/controls.hpp"
#include "game/input/input_conf/text.hpp"

namespace {

using namespace kestrava::input_conf;

// The expected rows are matched to the table by index, so they must stand in display order, one
// for each action. A new or moved action needs the same change here, or every later row is
// compared with the wrong label.
TEST(ControlTexts, DefaultRowsReadInBothLanguages) {
  const struct {
    const char* label_en;
    const char* label_ru;
    const char* comb_en;
    const char* comb_ru;
    const char* alt_en;  // nullptr: no second combination
    const char* alt_ru;
  } want[] = {
      {"Toggle engine A", "Переключить двигатель A", "mouse Left", "мышь Left", "KeyA", "KeyA"},
      {"Toggle engine B", "Переключить двигатель B", "mouse Right", "мышь Right", "KeyD", "KeyD"},
      {"Remove step", "Удалить шаг", "hold mouse Right + mouse Middle", "удерживать мышь Right + мышь Middle",
       "hold KeyE + KeyW", "удерживать KeyE + KeyW"},
      {"Add step", "Добавить шаг", "mouse Middle", "мышь Middle", "KeyE", "KeyE"},
      {"Increase step time", "Увеличить время шага", "scroll up", "прокрутка вверх", nullptr, nullptr},
      {"Decrease step time", "Уменьшить время шага", "scroll down", "прокрутка вниз", nullptr, nullptr},
      {"Increase step time, if hold", "Увеличивать время шага, если удерживать", "KeyW", "KeyW", nullptr, nullptr},
      {"Decrease step time, if hold", "Уменьшать время шага, если удерживать", "KeyS", "KeyS", nullptr, nullptr},
      {"Replay", "Повтор", "Space", "Space", nullptr, nullptr},
      {"Slow motion", "Замедление", "KeyQ", "KeyQ", nullptr, nullptr},
      {"Hide UI", "Скрыть интерфейс", "KeyH", "KeyH", nullptr, nullptr},
  };
  const auto controls = controls_from_bindings(default_input_conf().bindings);
  // This has to stop the test on a mismatch, because the loop runs over the table's rows and would
  // index past the end of the shorter list.
  ASSERT_EQ(std::size(want), controls.rows.size());
  for (size_t i = 0; i < controls.rows.size(); ++i) {
    const auto& row = controls.rows[i];
    const auto& w = want[i];
    SCOPED_TRACE(w.label_en);
    EXPECT_EQ(row.name.en, w.label_en);
    EXPECT_EQ(row.name.ru, w.label_ru);
    ASSERT_TRUE(row.comb);
    // A lone Press, Release or Hold reads as the input alone: the main cell of engine B is a
    // Release and still reads "mouse Right". Only a chord puts the word "hold" in front.
    EXPECT_EQ(combination_text(*row.comb), (TextPair{w.comb_en, w.comb_ru}));
    // Both sides must agree on whether a second combination exists before the branch dereferences
    // the optional.
    ASSERT_EQ(row.alt_comb.has_value(), w.alt_en != nullptr);
    if (w.alt_en) {
      EXPECT_EQ(combination_text(*row.alt_comb), (TextPair{w.alt_en, w.alt_ru}));
    }
  }
}

TEST(ControlTexts, OtherButtonsAndHoldHold) {
  using MB = MouseButton::Kind;
  // The number of an unnamed button is dropped from the help text, so buttons 4 and 9 read the
  // same there.
  EXPECT_EQ(key_input_text(KeyInput::mouse(MB::Other, 4)), key_input_text(KeyInput::mouse(MB::Other, 9)));
  EXPECT_EQ(key_input_text(KeyInput::mouse(MB::Other, 4)), (TextPair{"mouse Other", "мышь Other"}));
  const KeyCombination hh{KeyCombination::HoldHold{KeyInput::mouse(MB::Left), KeyInput::mouse(MB::Right)}};
  EXPECT_EQ(combination_text(hh), (TextPair{"hold mouse Left + mouse Right", "удерживать мышь Left + мышь Right"}));
}

TEST(ControlTexts, DebugForms) {
  // The default list is not in display order: its first entry is the chord of PopStep, while the
  // first row shown is ToggleA.
  EXPECT_EQ(debug_text(default_input_conf().bindings[0].comb), "HoldPress(Mouse(Right), Key(Mouse(Middle)))");
  EXPECT_EQ(debug_text(KeyCombination{KeyCombination::Press{TriggerInput::scroll(Direction::Negative)}}),
            "Press(Scroll(Negative))");
  // Release holds a key directly, so its form lacks the Key(...) layer that a Press or the second
  // half of a HoldPress has around a key.
  EXPECT_EQ(debug_text(KeyCombination{KeyCombination::Release{KeyInput::keyboard(KeyCode::KeyE)}}),
            "Release(Keyboard(KeyE))");
  EXPECT_EQ(debug_text(KeyInput::unidentified({1, 283})), "Keyboard(Unidentified(1, 283))");
  // Unlike the help text, the debug form keeps the button number.
  EXPECT_EQ(debug_text(KeyInput::mouse(MouseButton::Kind::Other, 9)), "Mouse(Other(9))");
}

}  // namespace
