// The in-game GUI's state that more than the GUI touches: input processing reads whether the pointer
// is over the GUI and hides the interface, and entering play starts every piece of it afresh.
#pragma once

#include <string>

namespace kestrava::game_ui {

// The pointer is over the GUI and no script step is focused: mouse buttons and the wheel are the
// GUI's, not the level's.
struct HoverUi {
  bool value = false;
};

// The interface is hidden (the HideUi action).
struct IsHideUi {
  bool value = false;
};

// The script window: its text box, whether it is open and whether it is in edit mode.
struct ScriptStringUi {
  std::string text;
  bool shown = false;
  bool editing = false;
};

// Whether the help window is open.
struct InGameHelpUi {
  bool shown = false;
};

}  // namespace kestrava::game_ui
