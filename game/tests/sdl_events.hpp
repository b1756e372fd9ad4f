// SDL events as the window delivers them, for tests that feed input through the same path SDL does.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kestrava::test_support {

inline SDL_Event key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  return e;
}

inline SDL_Event button(uint8_t b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = b;
  return e;
}

// A vertical wheel turn unless `x` is given.
inline SDL_Event wheel(int y, int x = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  return e;
}

}  // namespace kestrava::test_support
