// The key-binding screen: captures driven by synthetic window events through the hook the window loop
// calls, the table they leave, the log lines they write, and what leaving the screen stores and applies.
#include <SDL.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input_conf/text.hpp"
#include "game/menus/controls_screen.hpp"
#include "game/startup/startup.hpp"
#include "game/store/kvrecords.hpp"
#include "game/tests/headless_gui.hpp"
#include "game/tests/sdl_events.hpp"
#include "game/tests/test_support.hpp"
#include "platform/input/input.hpp"
#include "platform/log/log.hpp"

namespace {

using namespace kestrava;
using namespace kestrava::game_menu::controls_ui;
using input_conf::InputAction;
using A = input_conf::InputAction;
using input_conf::Control;
using input_conf::Controls;
using C = input_conf::KeyCombination;
using input_conf::Direction;
using input_conf::KeyCode;
using input_conf::KeyInput;
using input_conf::TriggerInput;
using game_flow::GameFlow;
using test_support::button;
using test_support::key;
using test_support::wheel;

KeyInput k(KeyCode code) { return KeyInput::keyboard(code); }
C press(KeyCode code) { return C{C::Press{TriggerInput::key(k(code))}}; }

// The screen's systems in an application of their own, entered from the settings state as in the game.
struct ControlsScreen : ::testing::Test {
  test_support::DataHome home;
  platform::app::App app;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);

  ControlsScreen() {
    platform::input::install(app);
    app.insert_resource(resources::Localization{});
    app.insert_resource(resources::KvStore::open().value());
    app.insert_resource(input_conf::default_input_conf());
    app.init_state(GameFlow::GameMenuSettings);
    add_controls_screen(app);
    go(GameFlow::GameMenuControls);
    sink->set_pattern("%l %v");
    platform::log::get(log_target)->sinks().push_back(sink);
  }
  ~ControlsScreen() override {
    auto& sinks = platform::log::get(log_target)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }

  platform::app::World& w() { return app.world(); }
  void go(GameFlow state) {
    w().resource<platform::app::NextState<GameFlow>>().set(state);
    app.update();
  }
  GameFlow state() { return w().resource<platform::app::State<GameFlow>>().get(); }
  // What a click on a cell does: a capture that reads the events from now on.
  void start(A action, bool is_alt) { w().resource<NewKey>() = NewKey::capture(w(), action, is_alt); }
  void frame(std::initializer_list<SDL_Event> events = {}) {
    for (const SDL_Event& e : events) platform::input::handle_sdl_event(w(), e);
    app.update();
  }
  Control& row(A action) {
    for (Control& r : w().resource<Controls>().rows) {
      if (r.action == action) return r;
    }
    throw std::logic_error("no row");
  }
  std::vector<std::string> log() {
    std::vector<std::string> lines = sink->last_formatted();
    for (std::string& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }
  std::optional<std::vector<input_conf::ActionConf>> stored() {
    auto read = w().resource<resources::KvStore>().get<kvstore::kvrecords::messages::StoredBindings>(startup::input_key);
    if (!read || !read.value()) return std::nullopt;
    return input_conf::action_confs_from_records(*read.value());
  }
};

struct CaptureCase {
  const char* name;
  A action;
  bool is_alt;
  std::vector<std::vector<SDL_Event>> frames;
  std::string scan_log;
  std::string comb_log;
  C expected;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class Capture : public ControlsScreen, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, EndsOnTheReleaseOfTheFirstInput) {
  const CaptureCase& c = GetParam();
  const input_conf::InputConf before = w().resource<input_conf::InputConf>();
  start(c.action, c.is_alt);
  for (size_t i = 0; i < c.frames.size(); ++i) {
    ASSERT_FALSE(w().resource<NewKey>().idle()) << "ended before frame " << i;
    for (const SDL_Event& e : c.frames[i]) platform::input::handle_sdl_event(w(), e);
    app.update();
  }
  EXPECT_TRUE(w().resource<NewKey>().idle());
  EXPECT_EQ(log(), (std::vector<std::string>{"info scan of new key result: " + c.scan_log,
                                             "info matching key combinations: " + c.comb_log}));
  const Control& r = row(c.action);
  EXPECT_EQ(c.is_alt ? r.alt_comb : r.comb, c.expected);
  // Only leaving the screen puts a table in force.
  EXPECT_EQ(w().resource<input_conf::InputConf>().bindings, before.bindings);
}

INSTANTIATE_TEST_SUITE_P(
    ControlsScreen, Capture,
    ::testing::Values(
        CaptureCase{"press_release",
                    A::ToggleA,
                    false,
                    {{key(SDL_SCANCODE_F, true)}, {key(SDL_SCANCODE_F, false)}},
                    "NewKeyScan { action: ToggleA, is_alt: false, main: Some(Keyboard(KeyF)), second: None }",
                    "Press(Key(Keyboard(KeyF)))",
                    press(KeyCode::KeyF)},
        // The wheel cannot be captured for a holding action: its turn changes nothing.
        CaptureCase{"hold_hold_q_then_r",
                    A::SlowMotion,
                    false,
                    {{key(SDL_SCANCODE_Q, true)}, {key(SDL_SCANCODE_R, true), wheel(-1)}, {key(SDL_SCANCODE_Q, false)}},
                    "NewKeyScan { action: SlowMotion, is_alt: false, main: Some(Keyboard(KeyQ)), second: "
                    "Some(Keyboard(KeyR)) }",
                    "HoldHold(Keyboard(KeyQ), Keyboard(KeyR))",
                    C{C::HoldHold{k(KeyCode::KeyQ), k(KeyCode::KeyR)}}},
        CaptureCase{"hold_press_with_the_wheel",
                    A::IncreaseWait,
                    true,
                    {{key(SDL_SCANCODE_G, true)}, {wheel(-1)}, {key(SDL_SCANCODE_G, false)}},
                    "NewKeyScan { action: IncreaseWait, is_alt: true, main: Some(Keyboard(KeyG)), second: "
                    "Some(Scroll(Negative)) }",
                    "HoldPress(Keyboard(KeyG), Scroll(Negative))",
                    C{C::HoldPress{k(KeyCode::KeyG), TriggerInput::scroll(Direction::Negative)}}},
        // A second input let go before the first does not end the capture; a later one replaces it.
        // Repeats of the held first input change nothing.
        CaptureCase{"second_replaced",
                    A::ToggleB,
                    true,
                    {{key(SDL_SCANCODE_J, true)},
                     {key(SDL_SCANCODE_K, true), key(SDL_SCANCODE_K, false)},
                     {key(SDL_SCANCODE_J, true), button(SDL_BUTTON_X1, true), button(SDL_BUTTON_X1, false)},
                     {key(SDL_SCANCODE_J, false)}},
                    "NewKeyScan { action: ToggleB, is_alt: true, main: Some(Keyboard(KeyJ)), second: "
                    "Some(Mouse(Back)) }",
                    "HoldPress(Keyboard(KeyJ), Key(Mouse(Back)))",
                    C{C::HoldPress{k(KeyCode::KeyJ), TriggerInput::key(KeyInput::mouse(input_conf::MouseButton::Kind::Back))}}},
        CaptureCase{"mouse_button_in_one_frame",
                    A::HideUi,
                    true,
                    {{button(SDL_BUTTON_X2, true), button(SDL_BUTTON_X2, false)}},
                    "NewKeyScan { action: HideUi, is_alt: true, main: Some(Mouse(Forward)), second: None }",
                    "Press(Key(Mouse(Forward)))",
                    C{C::Press{TriggerInput::key(KeyInput::mouse(input_conf::MouseButton::Kind::Forward))}}},
        // A sideways turn is ignored; the turn up ends the capture in its frame. The cell already held it,
        // so the table accepts it.
        CaptureCase{"wheel_up_after_a_sideways_turn",
                    A::IncreaseWait,
                    false,
                    {{wheel(0, 1)}, {wheel(2)}},
                    "NewKeyScan { action: IncreaseWait, is_alt: false, main: Some(Scroll(Positive)), second: None }",
                    "Press(Scroll(Positive))",
                    C{C::Press{TriggerInput::scroll(Direction::Positive)}}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

TEST_F(ControlsScreen, EscapeCancelsAndTheStartingClickIsNeverCaptured) {
  const Controls before = w().resource<Controls>();
  // The click on the cell: its press and release are already in the queues when the capture begins.
  frame({button(SDL_BUTTON_LEFT, true)});
  platform::input::handle_sdl_event(w(), button(SDL_BUTTON_LEFT, false));
  start(A::ToggleA, false);
  frame();
  ASSERT_FALSE(w().resource<NewKey>().idle());
  EXPECT_EQ(w().resource<NewKey>().scan->main, std::nullopt);

  frame({key(SDL_SCANCODE_F, true)});
  frame({key(SDL_SCANCODE_ESCAPE, true), key(SDL_SCANCODE_F, false)});
  EXPECT_TRUE(w().resource<NewKey>().idle());
  frame({key(SDL_SCANCODE_ESCAPE, false)});
  EXPECT_EQ(w().resource<Controls>(), before);
  EXPECT_TRUE(log().empty());
}

TEST_F(ControlsScreen, RefusedCaptureLeavesTheTableAndSaysWhy) {
  const Controls before = w().resource<Controls>();
  // KeyA already toggles engine A.
  start(A::ToggleB, false);
  frame({key(SDL_SCANCODE_A, true), key(SDL_SCANCODE_A, false)});
  EXPECT_TRUE(w().resource<NewKey>().idle());
  EXPECT_EQ(w().resource<Controls>(), before);
  ASSERT_EQ(log().size(), 3u);
  EXPECT_EQ(log()[2], "warning combinations is non-unique");
  const auto& refused = w().resource<RefusedCapture>();
  EXPECT_EQ(refused.action, A::ToggleB);
  EXPECT_EQ(refused.reason, input_conf::error_non_unique);
  EXPECT_EQ(refusal_text(refused.reason).ru, "Не изменено: эта комбинация уже используется");

  // A chord on the Hold key of a holding action.
  start(A::PopStep, false);
  frame({key(SDL_SCANCODE_Q, true)});
  frame({key(SDL_SCANCODE_Z, true)});
  frame({key(SDL_SCANCODE_Q, false)});
  EXPECT_EQ(log().back(), "warning HoldPress, HoldHold has keys from Hold");
  EXPECT_EQ(w().resource<Controls>(), before);

  go(GameFlow::GameMenuSettings);
  EXPECT_EQ(stored(), bindings_from_controls(before));
}

TEST_F(ControlsScreen, ChordMainKeysTurnSinglePressesIntoReleasesAndBack) {
  // The chord "hold KeyE + KeyW" of PopStep moves to KeyR: the lone KeyE of AddStep fires on press again.
  ASSERT_EQ(row(A::AddStep).alt_comb, (C{C::Release{k(KeyCode::KeyE)}}));
  start(A::PopStep, true);
  frame({key(SDL_SCANCODE_R, true)});
  frame({key(SDL_SCANCODE_W, true)});
  frame({key(SDL_SCANCODE_R, false), key(SDL_SCANCODE_W, false)});
  EXPECT_EQ(row(A::PopStep).alt_comb, (C{C::HoldPress{k(KeyCode::KeyR), TriggerInput::key(k(KeyCode::KeyW))}}));
  EXPECT_EQ(row(A::AddStep).alt_comb, press(KeyCode::KeyE));

  // And back: KeyE starts a chord again, so its lone binding waits for the release.
  start(A::PopStep, true);
  frame({key(SDL_SCANCODE_E, true), key(SDL_SCANCODE_W, true), key(SDL_SCANCODE_E, false)});
  EXPECT_EQ(row(A::AddStep).alt_comb, (C{C::Release{k(KeyCode::KeyE)}}));
  EXPECT_EQ(w().resource<Controls>(), controls_from_bindings(input_conf::default_input_conf().bindings));
}

TEST_F(ControlsScreen, KeysWithoutAStoredNameAreRefused) {
  const Controls before = w().resource<Controls>();
  start(A::Replay, true);
  frame({button(9, true), button(9, false)});
  EXPECT_EQ(log()[0], "info scan of new key result: NewKeyScan { action: Replay, is_alt: true, main: "
                      "Some(Mouse(Other(9))), second: None }");
  EXPECT_EQ(log().back(), "warning " + std::string(input_conf::error_unnamed));
  EXPECT_EQ(w().resource<Controls>(), before);
}

// Every way out of the screen stores the table in display order and puts it in force; the list is
// written even when nothing changed.
TEST_F(ControlsScreen, LeavingStoresAndAppliesTheTable) {
  EXPECT_EQ(stored(), std::nullopt);
  go(GameFlow::GameMenuSettings);
  const std::vector<input_conf::ActionConf> defaults_in_display_order =
      bindings_from_controls(controls_from_bindings(input_conf::default_input_conf().bindings));
  EXPECT_EQ(stored(), defaults_in_display_order);
  ASSERT_NE(defaults_in_display_order, input_conf::default_input_conf().bindings);
  EXPECT_EQ(w().resource<input_conf::InputConf>().bindings, defaults_in_display_order);

  // Back in, one change, and out again while a second capture is still waiting for a key.
  go(GameFlow::GameMenuControls);
  start(A::ToggleA, true);
  frame({key(SDL_SCANCODE_J, true), key(SDL_SCANCODE_J, false)});
  start(A::ToggleB, true);
  frame({key(SDL_SCANCODE_K, true)});
  go(GameFlow::GameMenuSettings);
  const auto bindings = w().resource<input_conf::InputConf>().bindings;
  EXPECT_EQ(stored(), bindings);
  EXPECT_EQ(bindings[1], (input_conf::ActionConf{A::ToggleA, press(KeyCode::KeyJ)}));
  EXPECT_EQ(bindings[3], (input_conf::ActionConf{A::ToggleB, press(KeyCode::KeyD)}));
  // The chord lookup is rebuilt with the list.
  EXPECT_EQ(w().resource<input_conf::InputConf>().chords, input_conf::build_chord_lookup(bindings));

  // The next visit starts idle from the bindings in force; closing the program there keeps a change too.
  go(GameFlow::GameMenuControls);
  EXPECT_TRUE(w().resource<NewKey>().idle());
  w().resource<Controls>().rows[0].alt_comb.reset();
  w().send(platform::app::AppExit{});
  app.update();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->size(), bindings.size() - 1);
  EXPECT_EQ(w().resource<input_conf::InputConf>().bindings, *stored());
}

// The buttons through GUI frames (scale 1, 1280 x 720: the column spans x 490 to 790): a click on a
// cell starts its capture, "reset" and "X" wait while a capture runs, and the back button leaves with
// the table even in the middle of a capture.
TEST_F(ControlsScreen, ButtonsOfTheTable) {
  test_support::HeadlessGui gui(w(), 1.0f);
  constexpr float kBack = 166.0f, kReset = 206.0f, kMain0 = 263.0f, kAlt0 = 286.0f, kAlt1 = 366.0f;
  auto click = [&](float x, float y) {
    gui.mouse_at(x, y);
    gui.frame(app);
    gui.mouse_button(0, true);
    gui.frame(app);
    gui.mouse_button(0, false);
    gui.frame(app);
  };
  auto capture = [&]() { return w().resource<NewKey>().scan; };
  gui.frame(app);
  const Controls defaults = w().resource<Controls>();

  click(640.0f, kMain0);
  ASSERT_TRUE(capture());
  EXPECT_EQ(capture()->action, A::ToggleA);
  EXPECT_FALSE(capture()->is_alt);
  frame({key(SDL_SCANCODE_F, true), key(SDL_SCANCODE_F, false)});
  EXPECT_EQ(row(A::ToggleA).comb, press(KeyCode::KeyF));
  const Controls edited = w().resource<Controls>();

  // While a capture runs, the other buttons of the table wait.
  click(600.0f, kAlt0);
  ASSERT_TRUE(capture());
  EXPECT_TRUE(capture()->is_alt);
  click(640.0f, kReset);
  click(782.0f, kAlt1);
  click(600.0f, kAlt1);
  EXPECT_EQ(w().resource<Controls>(), edited);
  ASSERT_TRUE(capture());
  EXPECT_EQ(capture()->action, A::ToggleA);
  frame({key(SDL_SCANCODE_ESCAPE, true)});
  ASSERT_FALSE(capture());

  click(782.0f, kAlt1);
  EXPECT_EQ(row(A::ToggleB).alt_comb, std::nullopt);
  EXPECT_EQ(row(A::ToggleB).comb, defaults.rows[1].comb);
  click(640.0f, kReset);
  EXPECT_EQ(w().resource<Controls>(), defaults);

  click(600.0f, kAlt0);
  ASSERT_TRUE(capture());
  EXPECT_TRUE(capture()->is_alt);
  click(640.0f, kBack);
  gui.frame(app);
  EXPECT_EQ(state(), GameFlow::GameMenuSettings);
  EXPECT_EQ(stored(), bindings_from_controls(defaults));
}

}  // namespace
