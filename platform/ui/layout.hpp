// Layout helpers for menu screens: a central panel filling the window, a vertical scroll area, a
// top-down column centred in the page and at most a given width, widgets stretched across the
// column, right-to-left button rows and unique ids for repeated labels. All sizes in GUI points.
#pragma once

#include <imgui.h>

#include <string_view>

#include "platform/gfx/color.hpp"
#include "platform/ui/ui.hpp"

namespace platform::ui {

// A panel covering the whole window with the GUI's default window frame and background.
// Always pair with end_central_panel.
void begin_central_panel(const char* id);
void end_central_panel();

// Inside a central panel: a scroll area (vertical only) holding a column of at most max_width
// points, centred. Without `wheel_scrolls` the area leaves the mouse wheel alone. Always pair with
// end_menu_column.
void begin_menu_column(const UiContext& ui, const char* id, float max_width_points, bool wheel_scrolls = true);
void end_menu_column();

// Moves the cursor to the column's left edge (for widgets that are not stretched).
void at_column_start();
// The column's width in pixels (valid between begin_menu_column and end_menu_column).
float column_width();

// Widgets that span the column.
bool stretched_button(std::string_view label);
// A label centred in the column (or in the current content region outside one).
void centered_label(std::string_view text, const ImVec4* color = nullptr, ImFont* font = nullptr);
// An empty line.
void empty_label();

// Buttons laid out from the right edge of the content region towards the left, in call order.
class RtlButtonRow {
 public:
  RtlButtonRow();
  // True when clicked.
  bool button(std::string_view label);

 private:
  float right_;
  float y_;
  bool first_ = true;
};

// A scope that makes the ids of repeated labels unique.
class IdScope {
 public:
  explicit IdScope(int id) { ImGui::PushID(id); }
  explicit IdScope(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }
  ~IdScope() { ImGui::PopID(); }
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

inline ImVec4 to_imgui(gfx::Color c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace platform::ui
