// Keyboard, mouse-button and wheel state gathered from the window's events: what is held, what went
// down or up in this frame (key repeats are not presses), the wheel events of the frame by the sign of
// their vertical amount, and the raw streams of key, button and wheel events that screens capturing a
// binding read. Keys are named by the key code set's names ("KeyA", "Space", ...); a key the table cannot
// name is "Unidentified" with the window layer's scan code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/app/app.hpp"

union SDL_Event;

namespace platform::input {

inline constexpr std::string_view unidentified_key = "Unidentified";

struct Key {
  // A name of the key code set; points into a static table.
  std::string_view name = unidentified_key;
  // The native scan code; it tells unidentified keys apart.
  uint32_t native = 0;
  bool operator==(const Key& o) const { return name == o.name && (name != unidentified_key || native == o.native); }
};

struct MouseButton {
  enum class Kind : uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  uint16_t number = 0;  // only for Other
  bool operator==(const MouseButton& o) const { return kind == o.kind && (kind != Kind::Other || number == o.number); }
};

// Held, just-pressed and just-released sets of one kind of button. Few buttons are down at once, so
// plain lists are enough. A button that went down in this frame is also held.
template <typename T>
struct ButtonInput {
  std::vector<T> held;
  std::vector<T> pressed_now;
  std::vector<T> released_now;

  void press(const T& b) {
    if (contains(held, b)) return;
    held.push_back(b);
    if (!contains(pressed_now, b)) pressed_now.push_back(b);
  }
  void release(const T& b) {
    auto it = std::find(held.begin(), held.end(), b);
    if (it == held.end()) return;
    held.erase(it);
    if (!contains(released_now, b)) released_now.push_back(b);
  }
  bool pressed(const T& b) const { return contains(held, b); }
  bool just_pressed(const T& b) const { return contains(pressed_now, b); }
  bool just_released(const T& b) const { return contains(released_now, b); }
  // End of a frame: the presses and releases become history.
  void clear_just() {
    pressed_now.clear();
    released_now.clear();
  }

 private:
  static bool contains(const std::vector<T>& v, const T& b) { return std::find(v.begin(), v.end(), b) != v.end(); }
};

using Keyboard = ButtonInput<Key>;
using MouseButtons = ButtonInput<MouseButton>;

// The raw streams, one event per change (repeats left out).
struct KeyboardEvent {
  Key key;
  bool pressed = false;
};
struct MouseButtonEvent {
  MouseButton button;
  bool pressed = false;
};
// One wheel event; `y` is positive for the wheel turned up (away from the user), whatever the
// system's natural-scrolling setting.
struct MouseWheel {
  float x = 0.0f;
  float y = 0.0f;
};
struct WindowResized {
  float width = 0.0f;
  float height = 0.0f;
};

// Adds the resources and events above and clears the per-frame sets at the end of every frame.
void install(app::App& app);

// The window loop's hook: feeds one window event into the world. Tests feed synthetic events the same
// way. Key repeats are dropped; a quit request sends AppExit.
void handle_sdl_event(app::World& world, const SDL_Event& event);

// The key code name of a scan code, "Unidentified" when the set has none for it.
std::string_view scancode_name(uint32_t scancode);
// Mouse buttons by the window layer's number: 1 Left, 2 Middle, 3 Right, 4 Back, 5 Forward, else Other.
MouseButton mouse_button_of(uint8_t sdl_button);

}  // namespace platform::input
