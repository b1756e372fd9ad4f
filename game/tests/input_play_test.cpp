// Play-time input scenarios: synthetic window events go through the same hook the window loop calls,
// then the input systems run as in play; the test reads the edits they send and what they change.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input.hpp"
#include "game/input/input_conf.hpp"
#include "game/menus/game_ui.hpp"
#include "game/tests/sdl_events.hpp"
#include "game/tests/test_support.hpp"
#include "platform/input/input.hpp"
#include "platform/log/log.hpp"

namespace {

using namespace kestrava;
using input::PlayerScriptInput;
using namespace std::chrono_literals;
using test_support::button;
using test_support::key;
using test_support::wheel;

// What one frame's input produced, in a form easy to compare.
std::string describe(const PlayerScriptInput& e) {
  using P = PlayerScriptInput;
  return std::visit(
      [](const auto& v) -> std::string {
        using E = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<E, P::ChangeWait>) return "wait " + std::to_string(v.change);
        if constexpr (std::is_same_v<E, P::ChangeStepWait>)
          return "wait#" + std::to_string(v.step) + " " + std::to_string(v.change);
        if constexpr (std::is_same_v<E, P::Toggle>) return v.engine == 0 ? "toggle A" : "toggle B";
        if constexpr (std::is_same_v<E, P::Truncate>) return "truncate " + std::to_string(v.keep);
        if constexpr (std::is_same_v<E, P::AddStep>) return "add";
        if constexpr (std::is_same_v<E, P::PopStep>) return "pop";
        if constexpr (std::is_same_v<E, P::SetScript>) return "set " + v.text;
      },
      e.kind);
}

struct PlayInput : ::testing::Test {
  platform::app::App app;
  platform::app::EventReader<PlayerScriptInput> edit_reader;
  platform::app::EventReader<events::PlayerWaitChange> wait_reader;

  PlayInput() {
    platform::input::install(app);
    app.insert_resource(input_conf::default_input_conf());
    app.insert_resource(input::InputFlags{});
    app.add_event<PlayerScriptInput>();
    app.add_event<events::PlayerWaitChange>();
    app.insert_resource(input::PlayerScript{});
    app.insert_resource(input::ReplayScript{});
    app.insert_resource(game_ui::HoverUi{});
    app.insert_resource(game_ui::IsHideUi{});
    app.insert_resource(resources::StepFocus{});
    app.insert_resource(resources::ScrollSmooth{});
    app.init_state(game_flow::GameFlow::Play);
    app.add_systems(platform::app::Update, input::input_systems().run_if(platform::app::in_state(game_flow::GameFlow::Play)));
    app.add_systems(platform::app::on_exit(game_flow::GameFlow::Play), input::reset_game_speed);
    step(16ms);
  }
  platform::app::World& w() { return app.world(); }
  void step(std::chrono::nanoseconds real) { w().resource<platform::app::TimeUpdateStrategy>().manual_step = real; }

  // Runs one frame with these window events; returns the edits sent in it.
  std::vector<std::string> frame(std::initializer_list<SDL_Event> events = {}) {
    for (const SDL_Event& e : events) platform::input::handle_sdl_event(w(), e);
    app.update();
    return edits();
  }
  std::vector<std::string> edits() {
    std::vector<std::string> out;
    for (const PlayerScriptInput& e : w().read(edit_reader)) out.push_back(describe(e));
    return out;
  }
  std::vector<bool> waits() {
    std::vector<bool> out;
    for (const auto& e : w().read(wait_reader)) out.push_back(e.get().increase);
    return out;
  }
  std::string script() { return w().resource<input::PlayerScript>().script.to_step_string(); }
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(PlayInput, DefaultChords) {
  EXPECT_THAT(frame({button(SDL_BUTTON_LEFT, true), button(SDL_BUTTON_LEFT, false)}), ElementsAre("toggle A"));
  EXPECT_THAT(frame({key(SDL_SCANCODE_A, true)}), ElementsAre("toggle A"));
  EXPECT_THAT(frame({key(SDL_SCANCODE_A, false), key(SDL_SCANCODE_D, true)}), ElementsAre("toggle B"));
  EXPECT_THAT(frame({key(SDL_SCANCODE_D, false)}), IsEmpty());
  // Right toggles B when released, also within one frame.
  EXPECT_THAT(frame({button(SDL_BUTTON_RIGHT, true)}), IsEmpty());
  EXPECT_THAT(frame({button(SDL_BUTTON_RIGHT, false)}), ElementsAre("toggle B"));
  EXPECT_THAT(frame({button(SDL_BUTTON_RIGHT, true), button(SDL_BUTTON_RIGHT, false)}), ElementsAre("toggle B"));
  EXPECT_THAT(frame({button(SDL_BUTTON_MIDDLE, true), button(SDL_BUTTON_MIDDLE, false)}), ElementsAre("add"));
  // E adds a step on release; with W pressed while E is held it pops instead, adds nothing on
  // release, and W does not raise the wait meanwhile.
  EXPECT_THAT(frame({key(SDL_SCANCODE_E, true)}), IsEmpty());
  EXPECT_THAT(frame({key(SDL_SCANCODE_E, false)}), ElementsAre("add"));
  waits();
  EXPECT_THAT(frame({key(SDL_SCANCODE_E, true)}), IsEmpty());
  EXPECT_THAT(frame({key(SDL_SCANCODE_W, true)}), ElementsAre("pop"));
  EXPECT_THAT(frame(), IsEmpty());
  EXPECT_THAT(frame({key(SDL_SCANCODE_W, false), key(SDL_SCANCODE_E, false)}), IsEmpty());
  EXPECT_THAT(waits(), IsEmpty());
  // Space asks for a whole replay.
  w().resource<input::ReplayScript>() = {};
  frame({key(SDL_SCANCODE_SPACE, true)});
  EXPECT_EQ(w().resource<input::ReplayScript>(), input::ReplayScript::whole());
  // The wheel: one wait step per event, by sign; an amount of 0 is no step.
  frame({wheel(1), wheel(1), wheel(-1), wheel(0)});
  EXPECT_THAT(waits(), ElementsAre(true, true, false));
}

TEST_F(PlayInput, RightHeldWithThreeMiddleClicksPopsThreeTimesAndDoesNotToggle) {
  std::vector<std::string> all;
  auto add = [&all](std::vector<std::string> v) { all.insert(all.end(), v.begin(), v.end()); };
  add(frame({button(SDL_BUTTON_RIGHT, true)}));
  for (int i = 0; i < 3; ++i) {
    add(frame({button(SDL_BUTTON_MIDDLE, true)}));
    add(frame({button(SDL_BUTTON_MIDDLE, false)}));
  }
  add(frame({button(SDL_BUTTON_RIGHT, false)}));
  EXPECT_THAT(all, ElementsAre("pop", "pop", "pop"));
  // Right and Middle down in the same frame already count as the chord, and Right's release then
  // toggles nothing either; so with the keys E and W.
  EXPECT_THAT(frame({button(SDL_BUTTON_RIGHT, true), button(SDL_BUTTON_MIDDLE, true)}), ElementsAre("pop"));
  EXPECT_THAT(frame({button(SDL_BUTTON_MIDDLE, false), button(SDL_BUTTON_RIGHT, false)}), IsEmpty());
  EXPECT_THAT(frame({key(SDL_SCANCODE_E, true), key(SDL_SCANCODE_W, true)}), ElementsAre("pop"));
  EXPECT_THAT(frame({key(SDL_SCANCODE_W, false), key(SDL_SCANCODE_E, false)}), IsEmpty());
}

TEST_F(PlayInput, HeldWaitRepeatsAtOnceThenAfterTheDelayThenAtTheRate) {
  step(62500us);  // exact in binary, so the sums below are exact too
  std::vector<size_t> per_frame;
  frame({key(SDL_SCANCODE_W, true)});
  per_frame.push_back(waits().size());
  for (int i = 0; i < 12; ++i) {
    frame();
    per_frame.push_back(waits().size());
  }
  // Frame 0: at once. Frame 7 passes the 0.4 s delay (0.4375 s) and starts the repeat timer; from then
  // one step each time it passes 0.1 s: frames 9, 11 and 12.
  EXPECT_THAT(per_frame, ElementsAre(1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1));
  // A long frame catches up no more than 0.3 s of steps, whatever the game clock's speed.
  step(1s);
  frame({key(SDL_SCANCODE_Q, true)});
  EXPECT_EQ(waits().size(), 3u);
  step(62500us);
  frame({key(SDL_SCANCODE_Q, false)});
  waits();
  // Both directions are increases here: W is Increase.
  frame({key(SDL_SCANCODE_W, false), key(SDL_SCANCODE_S, true)});
  EXPECT_THAT(waits(), ElementsAre(false));  // a new hold starts over, at once
  frame({key(SDL_SCANCODE_S, false)});
  EXPECT_FALSE(w().resource<input::HoldChangeWait>().state.has_value());
}

TEST_F(PlayInput, PointerOverTheGuiIdlesMouseAndWheelButNotKeys) {
  w().resource<game_ui::HoverUi>().value = true;
  EXPECT_THAT(frame({button(SDL_BUTTON_LEFT, true), wheel(1), wheel(1), key(SDL_SCANCODE_A, true)}),
              ElementsAre("toggle A"));
  EXPECT_THAT(waits(), IsEmpty());
  // A right press over the GUI is not armed: leaving the GUI and releasing toggles nothing.
  frame({button(SDL_BUTTON_LEFT, false), button(SDL_BUTTON_RIGHT, true)});
  w().resource<game_ui::HoverUi>().value = false;
  EXPECT_THAT(frame({button(SDL_BUTTON_RIGHT, false)}), IsEmpty());
  // With a step focused the GUI lets the wheel through and the change goes to that step.
  w().resource<resources::StepFocus>().index = 0;
  EXPECT_THAT(frame({wheel(1), wheel(1), wheel(1)}), ElementsAre("wait#0 1", "wait#0 1", "wait#0 1"));
  EXPECT_THAT(waits(), ElementsAre(true, true, true));
}

TEST_F(PlayInput, HideUiTogglesAndSlowMotionLastsWhileHeld) {
  frame({key(SDL_SCANCODE_H, true)});
  EXPECT_TRUE(w().resource<game_ui::IsHideUi>().value);
  frame({key(SDL_SCANCODE_H, false)});
  frame({key(SDL_SCANCODE_H, true)});
  EXPECT_FALSE(w().resource<game_ui::IsHideUi>().value);

  auto speed = [this] { return w().resource<platform::app::VirtualTime>().relative_speed(); };
  frame({key(SDL_SCANCODE_Q, true)});
  EXPECT_EQ(speed(), 0.2);
  frame();
  EXPECT_EQ(speed(), 0.2);
  frame({key(SDL_SCANCODE_Q, false)});
  EXPECT_EQ(speed(), 1.0);
  // Leaving play (Escape) while slow: the menus run at full speed.
  frame({key(SDL_SCANCODE_Q, true)});
  frame({key(SDL_SCANCODE_ESCAPE, true)});
  EXPECT_EQ(speed(), 0.2);
  frame();
  EXPECT_EQ(w().resource<platform::app::State<game_flow::GameFlow>>().get(), game_flow::GameFlow::GameMenuPlay);
  EXPECT_EQ(speed(), 1.0);
}

TEST_F(PlayInput, EditsAskForReplayFromTheFirstChangedTickAndLogOncePerFrame) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
  auto logger = platform::log::get("kestrava::input");
  logger->sinks().push_back(sink);
  // The request as this frame left it; taken away as the replay takes it.
  auto replay = [this] { return std::exchange(w().resource<input::ReplayScript>(), input::ReplayScript::idle()); };
  auto send = [this](PlayerScriptInput e) { w().send(std::move(e)); };

  send({PlayerScriptInput::ChangeWait{20}});  // 10 -> 30
  frame();
  EXPECT_EQ(script(), "xx30");
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(10));
  send({PlayerScriptInput::ChangeWait{-100}});  // 30 -> 10, from the new end
  frame();
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(10));
  // Edits in one frame are one change: the earliest tick any of them changes holds, and one log line.
  send({PlayerScriptInput::AddStep{}});
  send({PlayerScriptInput::Toggle{1}});
  frame();
  EXPECT_EQ(script(), "xx10xv10");
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(10));
  send({PlayerScriptInput::ChangeStepWait{0, 5}});  // from 10
  send({PlayerScriptInput::AddStep{}});             // from 25
  frame();
  EXPECT_EQ(script(), "xx15xv10xx10");
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(10));
  // A request not yet carried out is joined: the earlier tick holds, and a whole replay stays whole.
  w().resource<input::ReplayScript>() = input::ReplayScript::from_tick(3);
  send({PlayerScriptInput::Truncate{1}});  // from 15
  frame();
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(3));
  w().resource<input::ReplayScript>() = input::ReplayScript::whole();
  send({PlayerScriptInput::Truncate{1}});
  frame();
  EXPECT_EQ(replay(), input::ReplayScript::whole());
  send({PlayerScriptInput::Truncate{1}});
  frame();
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(15));
  send({PlayerScriptInput::PopStep{}});
  frame();
  EXPECT_EQ(replay(), input::ReplayScript::from_tick(0));
  // A text in neither form keeps the script but still replays from 0 and logs.
  send({PlayerScriptInput::SetScript{"nonsense"}});
  frame();
  EXPECT_EQ(script(), "xx15");
  send({PlayerScriptInput::SetScript{"!a20b15"}});
  frame();
  EXPECT_EQ(script(), "vx20vv15");

  const auto lines = sink->last_formatted();
  std::vector<std::string> logged;
  for (const std::string& l : lines) {
    const auto at = l.find("=srpt=> ");
    if (at != std::string::npos) logged.push_back(l.substr(at, l.find_last_not_of("\r\n") + 1 - at));
  }
  EXPECT_THAT(logged, ElementsAre("=srpt=> xx30", "=srpt=> xx10", "=srpt=> xx10xv10", "=srpt=> xx15xv10xx10",
                                  "=srpt=> xx15", "=srpt=> xx15", "=srpt=> xx15", "=srpt=> xx15", "=srpt=> xx15",
                                  "=srpt=> vx20vv15"));
  logger->sinks().pop_back();
}

TEST_F(PlayInput, StaleFocusIndexDoesNothing) {
  w().send(PlayerScriptInput{PlayerScriptInput::AddStep{}});
  w().send(PlayerScriptInput{PlayerScriptInput::Toggle{0}});
  frame();
  w().resource<input::ReplayScript>() = {};
  // The focused step 1 goes, then the wheel names it.
  w().send(PlayerScriptInput{PlayerScriptInput::PopStep{}});
  w().send(PlayerScriptInput{PlayerScriptInput::ChangeStepWait{1, 7}});
  frame();
  EXPECT_EQ(script(), "xx10");
  EXPECT_EQ(w().resource<input::ReplayScript>(), input::ReplayScript::from_tick(0));  // the pop's
  w().resource<input::ReplayScript>() = {};
  w().send(PlayerScriptInput{PlayerScriptInput::ChangeStepWait{4, 7}});
  frame();
  EXPECT_EQ(script(), "xx10");
  EXPECT_EQ(w().resource<input::ReplayScript>(), input::ReplayScript{});
}

TEST_F(PlayInput, WheelSizeGrowsWithSpeedAndStartsOverOnTurningBack) {
  EXPECT_THAT(frame({wheel(1)}), ElementsAre("wait 1"));
  EXPECT_EQ(w().resource<resources::ScrollSmooth>().velocity, 2.0f);
  EXPECT_THAT(frame({wheel(-1)}), ElementsAre("wait -1"));
  // Turning fast: the size catches up within about a second and all steps of a frame get one size.
  for (int i = 0; i < 60; ++i) frame({wheel(1), wheel(1)});
  const auto last = frame({wheel(1), wheel(1), wheel(1)});
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0], last[2]);
  EXPECT_GT(std::stoi(last[0].substr(5)), 10);
}

TEST_F(PlayInput, TenEditsWithinFiveSecondsGiveOneDelayedSave) {
  test_support::DataHome home;
  auto store = resources::KvStore::open();
  ASSERT_TRUE(store);
  w().insert_resource(resources::DelayedScriptStore{"lvl", store.value()});
  step(100ms);
  for (int i = 0; i < 10; ++i) {
    w().send(PlayerScriptInput{PlayerScriptInput::ChangeWait{1}});
    frame();
  }
  auto stored = [&] { return store.value().get<std::string>("level.lvl.script").value(); };
  auto& delayed = w().resource<resources::DelayedScriptStore>();
  EXPECT_TRUE(delayed.armed);
  const float due = delayed.due_at;
  while (w().resource<platform::app::VirtualTime>().elapsed_secs() + 0.1f < due) {
    EXPECT_EQ(stored(), std::nullopt);
    frame();
  }
  frame();
  frame();
  EXPECT_EQ(stored(), std::optional<std::string>("xx20"));
  EXPECT_FALSE(delayed.armed);
  EXPECT_FALSE(delayed.pending);
  // An edit after the write starts a new series; removing the store (leaving play) writes it at once.
  w().send(PlayerScriptInput{PlayerScriptInput::Toggle{0}});
  frame();
  EXPECT_TRUE(delayed.armed);
  w().remove_resource<resources::DelayedScriptStore>();
  EXPECT_EQ(stored(), std::optional<std::string>("vx20"));
}

}  // namespace
