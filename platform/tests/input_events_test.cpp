// Window events into held / just-pressed / just-released state, wheel signs and the raw streams.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/app/app.hpp"
#include "platform/input/input.hpp"

namespace {

using namespace platform::input;

SDL_Event key_event(SDL_Scancode code, bool down, bool repeat = false) {
  // Zeroing the event leaves the key symbol empty, so the handler has only the scancode to
  // identify the key.
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event button_event(uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  return e;
}

SDL_Event wheel_event(int y, bool flipped) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

struct InputEvents : ::testing::Test {
  platform::app::App app;
  // The test framework builds a new fixture for each test, so no key or event carries over from
  // one to the next.
  InputEvents() { install(app); }
  platform::app::World& w() { return app.world(); }
  // Events go straight to the handler, which lets the tests run without a window or the SDL event
  // queue.
  void feed(const SDL_Event& e) { handle_sdl_event(w(), e); }
};

TEST_F(InputEvents, PressesLastOneFrameAndRepeatsAreNotPresses) {
  const Key w_key{"KeyW", SDL_SCANCODE_W};
  feed(key_event(SDL_SCANCODE_W, true));
  // One update is one frame: its end clears the just-pressed mark, while the held state stays
  // until the key goes up.
  app.update();
  // The frame that saw the press.
  EXPECT_FALSE(w().resource<Keyboard>().just_pressed(w_key));  // cleared at the end of that frame
  EXPECT_TRUE(w().resource<Keyboard>().pressed(w_key));

  // The system repeats a held key as further down events; these must not look like a new press.
  feed(key_event(SDL_SCANCODE_W, true, /*repeat=*/true));
  EXPECT_FALSE(w().resource<Keyboard>().just_pressed(w_key));
  feed(key_event(SDL_SCANCODE_W, false));
  EXPECT_TRUE(w().resource<Keyboard>().just_released(w_key));
  EXPECT_FALSE(w().resource<Keyboard>().pressed(w_key));

  // Down and up within one frame: both seen in that frame.
  app.update();
  // No update runs between the two events, so both marks must survive although the key is already
  // up.
  feed(key_event(SDL_SCANCODE_SPACE, true));
  feed(key_event(SDL_SCANCODE_SPACE, false));
  const Key space{"Space", SDL_SCANCODE_SPACE};
  EXPECT_TRUE(w().resource<Keyboard>().just_pressed(space));
  EXPECT_TRUE(w().resource<Keyboard>().just_released(space));
  EXPECT_FALSE(w().resource<Keyboard>().pressed(space));

  // The raw stream holds each change once, repeats left out; the first press has aged out after two
  // frames.
  platform::app::EventReader<KeyboardEvent> reader;
  // Four real changes were fed: W down, W up, Space down and Space up. Two updates have passed
  // since the first, which leaves three.
  const auto raw = w().read(reader);
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].get().key, w_key);
  EXPECT_FALSE(raw[0].get().pressed);
  EXPECT_EQ(raw[1].get().key, space);
  EXPECT_TRUE(raw[1].get().pressed);
  EXPECT_FALSE(raw[2].get().pressed);
}

TEST_F(InputEvents, ScanCodesAndButtonsAreNamed) {
  EXPECT_EQ(scancode_name(SDL_SCANCODE_A), "KeyA");
  EXPECT_EQ(scancode_name(SDL_SCANCODE_ESCAPE), "Escape");
  EXPECT_EQ(scancode_name(SDL_SCANCODE_KP_ENTER), "NumpadEnter");
  EXPECT_EQ(scancode_name(SDL_SCANCODE_RGUI), "SuperRight");
  EXPECT_EQ(scancode_name(SDL_SCANCODE_F24), "F24");
  EXPECT_EQ(scancode_name(SDL_SCANCODE_APP1), "Unidentified");
  // This number lies far beyond SDL's scancodes, so the lookup must cope with values outside its
  // range.
  EXPECT_EQ(scancode_name(100000), "Unidentified");

  // Two unidentified keys are one key only with the same native code.
  EXPECT_EQ((Key{unidentified_key, 283}), (Key{unidentified_key, 283}));
  EXPECT_NE((Key{unidentified_key, 283}), (Key{unidentified_key, 284}));
  // Keys with a name compare by that name alone; the native code is ignored.
  EXPECT_EQ((Key{"KeyA", 4}), (Key{"KeyA", 99}));

  const struct {
    uint8_t sdl;
    MouseButton want;
  } buttons[] = {{1, {MouseButton::Kind::Left, 0}},    {2, {MouseButton::Kind::Middle, 0}},
                 {3, {MouseButton::Kind::Right, 0}},   {4, {MouseButton::Kind::Back, 0}},
                 {5, {MouseButton::Kind::Forward, 0}}, {9, {MouseButton::Kind::Other, 9}}};
  // The cast prints the button as a number, since a uint8_t would be written as a character.
  for (const auto& b : buttons) EXPECT_EQ(mouse_button_of(b.sdl), b.want) << int(b.sdl);
  // Buttons without a name keep their number, so they stay distinct from each other.
  EXPECT_NE(mouse_button_of(8), mouse_button_of(9));

  // Press and release are checked within one frame, as no update comes between to clear the marks.
  feed(button_event(SDL_BUTTON_RIGHT, true));
  EXPECT_TRUE(w().resource<MouseButtons>().just_pressed({MouseButton::Kind::Right, 0}));
  feed(button_event(SDL_BUTTON_RIGHT, false));
  EXPECT_TRUE(w().resource<MouseButtons>().just_released({MouseButton::Kind::Right, 0}));
}

TEST_F(InputEvents, WheelKeepsItsSignWithFlippedWheelsTurnedBack) {
  feed(wheel_event(1, false));
  feed(wheel_event(1, true));  // natural scrolling: the same finger move reports the other sign
  feed(wheel_event(-2, false));
  platform::app::EventReader<MouseWheel> reader;
  const auto wheel = w().read(reader);
  ASSERT_EQ(wheel.size(), 3u);
  // Only the signs are checked, so the test doesn't depend on how far one notch scrolls.
  EXPECT_GT(wheel[0].get().y, 0.0f);
  EXPECT_LT(wheel[1].get().y, 0.0f);
  EXPECT_LT(wheel[2].get().y, 0.0f);
}

TEST_F(InputEvents, ResizeAndQuit) {
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  // For this window event SDL passes the width in data1 and the height in data2.
  resize.window.data1 = 800;
  resize.window.data2 = 600;
  feed(resize);
  platform::app::EventReader<WindowResized> reader;
  const auto sizes = w().read(reader);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].get().width, 800.0f);

  EXPECT_FALSE(app.exit_requested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The request shows at once, with no update needed after the event.
  feed(quit);
  EXPECT_TRUE(app.exit_requested());
}

}  // namespace
