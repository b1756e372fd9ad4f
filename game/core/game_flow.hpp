// The application state: which screen the game is on. A change is requested through the framework's
// next-state value and takes effect at the next frame's state transition.
#pragma once

#include <cstdint>

namespace kestrava::game_flow {

enum class GameFlow : uint8_t {
  LoadGame = 0,
  GameMenu = 1,
  GameMenuPlay = 2,
  GameMenuSettings = 3,
  GameMenuControls = 4,
  GameMenuTop = 5,
  GameMenuLoadingScript = 6,
  AskRestart = 7,
  Play = 8,
};

}  // namespace kestrava::game_flow
