// Window events into key, button and wheel state.
#include "platform/input/input.hpp"

#include <SDL.h>

#include <array>
#include <utility>

namespace platform::input {

namespace {

// Turns SDL events into the application's own key, button, wheel and resize events, and keeps the
// pressed state of keys and buttons as world resources. A table of scan codes and names is
// expanded at compile time into an array indexed by scan code, so naming a key is one bounded
// lookup. The install function creates the resources and event types and adds the end-of-frame
// clean-up; until it has run, the handler drops input events and passes on only the quit request.
// The handler is meant to be called for each event before the application's update, so that the
// frame's systems see the new state.
struct Named {
  SDL_Scancode code;
  std::string_view name;
};

// The window layer's scan codes (USB HID usages) and their key code names. Scan codes the set has no
// name for stay unidentified.
constexpr Named scancode_table[] = {
    {SDL_SCANCODE_A, "KeyA"}, {SDL_SCANCODE_B, "KeyB"}, {SDL_SCANCODE_C, "KeyC"}, {SDL_SCANCODE_D, "KeyD"},
    {SDL_SCANCODE_E, "KeyE"}, {SDL_SCANCODE_F, "KeyF"}, {SDL_SCANCODE_G, "KeyG"}, {SDL_SCANCODE_H, "KeyH"},
    {SDL_SCANCODE_I, "KeyI"}, {SDL_SCANCODE_J, "KeyJ"}, {SDL_SCANCODE_K, "KeyK"}, {SDL_SCANCODE_L, "KeyL"},
    {SDL_SCANCODE_M, "KeyM"}, {SDL_SCANCODE_N, "KeyN"}, {SDL_SCANCODE_O, "KeyO"}, {SDL_SCANCODE_P, "KeyP"},
    {SDL_SCANCODE_Q, "KeyQ"}, {SDL_SCANCODE_R, "KeyR"}, {SDL_SCANCODE_S, "KeyS"}, {SDL_SCANCODE_T, "KeyT"},
    {SDL_SCANCODE_U, "KeyU"}, {SDL_SCANCODE_V, "KeyV"}, {SDL_SCANCODE_W, "KeyW"}, {SDL_SCANCODE_X, "KeyX"},
    {SDL_SCANCODE_Y, "KeyY"}, {SDL_SCANCODE_Z, "KeyZ"},
    {SDL_SCANCODE_1, "Digit1"}, {SDL_SCANCODE_2, "Digit2"}, {SDL_SCANCODE_3, "Digit3"},
    {SDL_SCANCODE_4, "Digit4"}, {SDL_SCANCODE_5, "Digit5"}, {SDL_SCANCODE_6, "Digit6"},
    {SDL_SCANCODE_7, "Digit7"}, {SDL_SCANCODE_8, "Digit8"}, {SDL_SCANCODE_9, "Digit9"},
    {SDL_SCANCODE_0, "Digit0"},
    {SDL_SCANCODE_RETURN, "Enter"}, {SDL_SCANCODE_ESCAPE, "Escape"}, {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_TAB, "Tab"}, {SDL_SCANCODE_SPACE, "Space"}, {SDL_SCANCODE_MINUS, "Minus"},
    {SDL_SCANCODE_EQUALS, "Equal"}, {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"}, {SDL_SCANCODE_BACKSLASH, "Backslash"},
    // The ISO key left of Enter reports the same character as Backslash on most layouts.
    {SDL_SCANCODE_NONUSHASH, "Backslash"},
    {SDL_SCANCODE_SEMICOLON, "Semicolon"}, {SDL_SCANCODE_APOSTROPHE, "Quote"}, {SDL_SCANCODE_GRAVE, "Backquote"},
    {SDL_SCANCODE_COMMA, "Comma"}, {SDL_SCANCODE_PERIOD, "Period"}, {SDL_SCANCODE_SLASH, "Slash"},
    {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    {SDL_SCANCODE_F1, "F1"}, {SDL_SCANCODE_F2, "F2"}, {SDL_SCANCODE_F3, "F3"}, {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"}, {SDL_SCANCODE_F6, "F6"}, {SDL_SCANCODE_F7, "F7"}, {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"}, {SDL_SCANCODE_F10, "F10"}, {SDL_SCANCODE_F11, "F11"}, {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"}, {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    {SDL_SCANCODE_PAUSE, "Pause"}, {SDL_SCANCODE_INSERT, "Insert"}, {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_PAGEUP, "PageUp"}, {SDL_SCANCODE_DELETE, "Delete"}, {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"}, {SDL_SCANCODE_RIGHT, "ArrowRight"}, {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_DOWN, "ArrowDown"}, {SDL_SCANCODE_UP, "ArrowUp"}, {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"}, {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"}, {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_KP_1, "Numpad1"}, {SDL_SCANCODE_KP_2, "Numpad2"}, {SDL_SCANCODE_KP_3, "Numpad3"},
    {SDL_SCANCODE_KP_4, "Numpad4"}, {SDL_SCANCODE_KP_5, "Numpad5"}, {SDL_SCANCODE_KP_6, "Numpad6"},
    {SDL_SCANCODE_KP_7, "Numpad7"}, {SDL_SCANCODE_KP_8, "Numpad8"}, {SDL_SCANCODE_KP_9, "Numpad9"},
    {SDL_SCANCODE_KP_0, "Numpad0"}, {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
    {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"}, {SDL_SCANCODE_APPLICATION, "ContextMenu"},
    {SDL_SCANCODE_POWER, "Power"}, {SDL_SCANCODE_KP_EQUALS, "NumpadEqual"},
    {SDL_SCANCODE_F13, "F13"}, {SDL_SCANCODE_F14, "F14"}, {SDL_SCANCODE_F15, "F15"}, {SDL_SCANCODE_F16, "F16"},
    {SDL_SCANCODE_F17, "F17"}, {SDL_SCANCODE_F18, "F18"}, {SDL_SCANCODE_F19, "F19"}, {SDL_SCANCODE_F20, "F20"},
    {SDL_SCANCODE_F21, "F21"}, {SDL_SCANCODE_F22, "F22"}, {SDL_SCANCODE_F23, "F23"}, {SDL_SCANCODE_F24, "F24"},
    {SDL_SCANCODE_EXECUTE, "Open"}, {SDL_SCANCODE_HELP, "Help"}, {SDL_SCANCODE_MENU, "ContextMenu"},
    {SDL_SCANCODE_SELECT, "Select"}, {SDL_SCANCODE_STOP, "BrowserStop"}, {SDL_SCANCODE_AGAIN, "Again"},
    {SDL_SCANCODE_UNDO, "Undo"}, {SDL_SCANCODE_CUT, "Cut"}, {SDL_SCANCODE_COPY, "Copy"},
    {SDL_SCANCODE_PASTE, "Paste"}, {SDL_SCANCODE_FIND, "Find"}, {SDL_SCANCODE_MUTE, "AudioVolumeMute"},
    {SDL_SCANCODE_VOLUMEUP, "AudioVolumeUp"}, {SDL_SCANCODE_VOLUMEDOWN, "AudioVolumeDown"},
    {SDL_SCANCODE_KP_COMMA, "NumpadComma"}, {SDL_SCANCODE_INTERNATIONAL1, "IntlRo"},
    {SDL_SCANCODE_INTERNATIONAL2, "KanaMode"}, {SDL_SCANCODE_INTERNATIONAL3, "IntlYen"},
    {SDL_SCANCODE_INTERNATIONAL4, "Convert"}, {SDL_SCANCODE_INTERNATIONAL5, "NonConvert"},
    {SDL_SCANCODE_LANG1, "Lang1"}, {SDL_SCANCODE_LANG2, "Lang2"}, {SDL_SCANCODE_LANG3, "Lang3"},
    {SDL_SCANCODE_LANG4, "Lang4"}, {SDL_SCANCODE_LANG5, "Lang5"}, {SDL_SCANCODE_CANCEL, "Abort"},
    {SDL_SCANCODE_CLEAR, "NumpadClear"}, {SDL_SCANCODE_KP_LEFTPAREN, "NumpadParenLeft"},
    {SDL_SCANCODE_KP_RIGHTPAREN, "NumpadParenRight"}, {SDL_SCANCODE_KP_BACKSPACE, "NumpadBackspace"},
    {SDL_SCANCODE_KP_HASH, "NumpadHash"}, {SDL_SCANCODE_KP_MEMSTORE, "NumpadMemoryStore"},
    {SDL_SCANCODE_KP_MEMRECALL, "NumpadMemoryRecall"}, {SDL_SCANCODE_KP_MEMCLEAR, "NumpadMemoryClear"},
    {SDL_SCANCODE_KP_MEMADD, "NumpadMemoryAdd"}, {SDL_SCANCODE_KP_MEMSUBTRACT, "NumpadMemorySubtract"},
    {SDL_SCANCODE_KP_CLEAR, "NumpadClear"}, {SDL_SCANCODE_KP_CLEARENTRY, "NumpadClearEntry"},
    {SDL_SCANCODE_LCTRL, "ControlLeft"}, {SDL_SCANCODE_LSHIFT, "ShiftLeft"}, {SDL_SCANCODE_LALT, "AltLeft"},
    {SDL_SCANCODE_LGUI, "SuperLeft"}, {SDL_SCANCODE_RCTRL, "ControlRight"}, {SDL_SCANCODE_RSHIFT, "ShiftRight"},
    {SDL_SCANCODE_RALT, "AltRight"}, {SDL_SCANCODE_RGUI, "SuperRight"}, {SDL_SCANCODE_MODE, "AltRight"},
    {SDL_SCANCODE_AUDIONEXT, "MediaTrackNext"}, {SDL_SCANCODE_AUDIOPREV, "MediaTrackPrevious"},
    {SDL_SCANCODE_AUDIOSTOP, "MediaStop"}, {SDL_SCANCODE_AUDIOPLAY, "MediaPlayPause"},
    {SDL_SCANCODE_AUDIOMUTE, "AudioVolumeMute"}, {SDL_SCANCODE_MEDIASELECT, "MediaSelect"},
    {SDL_SCANCODE_MAIL, "LaunchMail"}, {SDL_SCANCODE_CALCULATOR, "LaunchApp2"},
    {SDL_SCANCODE_COMPUTER, "LaunchApp1"}, {SDL_SCANCODE_AC_SEARCH, "BrowserSearch"},
    {SDL_SCANCODE_AC_HOME, "BrowserHome"}, {SDL_SCANCODE_AC_BACK, "BrowserBack"},
    {SDL_SCANCODE_AC_FORWARD, "BrowserForward"}, {SDL_SCANCODE_AC_STOP, "BrowserStop"},
    {SDL_SCANCODE_AC_REFRESH, "BrowserRefresh"}, {SDL_SCANCODE_AC_BOOKMARKS, "BrowserFavorites"},
    {SDL_SCANCODE_EJECT, "Eject"}, {SDL_SCANCODE_SLEEP, "Sleep"},
};

// Expands the sparse table into one slot per scan code. Because the result initialises a constexpr
// array, an entry with a code outside the array would be a compile error, not a stray write.
constexpr std::array<std::string_view, SDL_NUM_SCANCODES> build_names() {
  std::array<std::string_view, SDL_NUM_SCANCODES> names{};
  // Every slot starts as unidentified, which both names the gaps and lets the loop below tell
  // whether a slot is already taken.
  for (auto& n : names) n = unidentified_key;
  for (const Named& n : scancode_table) {
    // The first entry for a scan code wins.
    if (names[n.code] == unidentified_key) names[n.code] = n.name;
  }
  return names;
}

// Holds views of string literals, so names handed out from it stay valid for the whole run and
// need no allocation.
constexpr std::array<std::string_view, SDL_NUM_SCANCODES> names_by_scancode = build_names();

// Uses the scan code, which stands for the key's position, not the character it types: the key
// right of Tab is "KeyQ" on a US layout and on a French one, where it types A. The number is kept
// beside the name, so keys without a name can still be told apart.
Key key_of(const SDL_Keysym& sym) {
  const auto code = static_cast<uint32_t>(sym.scancode);
  return Key{scancode_name(code), code};
}

// Forgets this frame's presses and releases after the systems have had a chance to read them. It
// fetches both resources without checking, which holds because install() creates them along with
// this system.
void clear_frame(app::World& world) {
  world.resource<Keyboard>().clear_just();
  world.resource<MouseButtons>().clear_just();
}

}  // namespace

// Accepts any number: SDL_SCANCODE_A is 4 and gives "KeyA", while a code at or past the end of the
// array gives the unidentified name instead of reading outside it.
std::string_view scancode_name(uint32_t scancode) {
  return scancode < names_by_scancode.size() ? names_by_scancode[scancode] : unidentified_key;
}

// The number is kept only for buttons without a kind of their own and is 0 for the rest. SDL's
// button 1 becomes Left with 0, and button 6 becomes Other with 6.
MouseButton mouse_button_of(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return {MouseButton::Kind::Left, 0};
    case SDL_BUTTON_MIDDLE: return {MouseButton::Kind::Middle, 0};
    case SDL_BUTTON_RIGHT: return {MouseButton::Kind::Right, 0};
    case SDL_BUTTON_X1: return {MouseButton::Kind::Back, 0};
    case SDL_BUTTON_X2: return {MouseButton::Kind::Forward, 0};
    default: return {MouseButton::Kind::Other, sdl_button};
  }
}

// Has to run before input events can have any effect, because handle_sdl_event ignores them while
// the resources are absent.
void install(app::App& app) {
  app.init_resource<Keyboard>();
  app.init_resource<MouseButtons>();
  app.add_event<KeyboardEvent>();
  app.add_event<MouseButtonEvent>();
  app.add_event<MouseWheel>();
  app.add_event<WindowResized>();
  // Events of the next frame arrive before its first schedule, so this frame's presses are forgotten
  // at the very end of it.
  app.add_systems(app::PostUpdate, clear_frame);
}

// Changes the stored state first and sends the matching event after it, so the two agree by the
// time anything reads the event. Event types without a case here, such as mouse motion, are
// ignored.
void handle_sdl_event(app::World& world, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // SDL repeats the key-down event while a key is held. Dropping the repeats makes one
      // physical press count as one press and one event.
      if (event.key.repeat != 0) return;
      const Key key = key_of(event.key.keysym);
      const bool down = event.type == SDL_KEYDOWN;
      auto* keyboard = world.get_resource<Keyboard>();
      // Without the resource neither state nor event is produced, so an application that never
      // installed input can still share the window loop.
      if (!keyboard) return;
      if (down) {
        keyboard->press(key);
      } else {
        keyboard->release(key);
      }
      world.send(KeyboardEvent{key, down});
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto* buttons = world.get_resource<MouseButtons>();
      if (!buttons) return;
      // Mapped once and used for both the state and the event, so a release names the same button
      // as its press.
      const MouseButton button = mouse_button_of(event.button.button);
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (down) {
        buttons->press(button);
      } else {
        buttons->release(button);
      }
      world.send(MouseButtonEvent{button, down});
      return;
    }
    case SDL_MOUSEWHEEL: {
      // The wheel has no stored state of its own, so the keyboard resource serves as the sign that
      // install() has run.
      if (!world.contains_resource<Keyboard>()) return;
      // The precise amounts keep the sign of small touchpad turns that round to 0.
      float x = event.wheel.preciseX != 0.0f ? event.wheel.preciseX : static_cast<float>(event.wheel.x);
      // Each axis falls back on its own: a precise 0.25 with a whole amount of 0 sends 0.25, and a
      // precise 0 with a whole amount of 1 sends 1.
      float y = event.wheel.preciseY != 0.0f ? event.wheel.preciseY : static_cast<float>(event.wheel.y);
      // SDL marks events whose amounts are reversed by the system's natural scrolling. Negating
      // both axes undoes that, so a flipped -1 is sent as 1 and readers need not know the setting.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      world.send(MouseWheel{x, y});
      return;
    }
    case SDL_WINDOWEVENT:
      // This event follows any change of size, including one made by the program itself, whereas
      // SDL's RESIZED event covers only changes from outside. Its two data fields are the new
      // width and height.
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && world.contains_resource<Keyboard>()) {
        world.send(WindowResized{static_cast<float>(event.window.data1), static_cast<float>(event.window.data2)});
      }
      return;
    case SDL_QUIT:
      // Sent without asking for any input resource, so the application can be closed even if input
      // was never installed.
      world.send(app::AppExit{});
      return;
    default:
      return;
  }
}

}  // namespace platform::input
