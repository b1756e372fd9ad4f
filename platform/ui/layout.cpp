// Menu layout helpers over ImGui.
#include "platform/ui/layout.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::ui {

namespace {

// Both values are in pixels, with x relative to the window that holds the column.
struct Column {
  float x;
  float width;
};
// Nested columns are rare but cheap to allow.
std::vector<Column>& columns() {
  static thread_local std::vector<Column> stack;
  return stack;
}

}  // namespace

void begin_central_panel(const char* id) {
  // The work area leaves out space taken by main menu bars.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
}

void end_central_panel() { ImGui::End(); }

void begin_menu_column(const UiContext& ui, const char* id, float max_width_points, bool wheel_scrolls) {
  ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false,
                    ImGuiWindowFlags_NoBackground | (wheel_scrolls ? 0 : ImGuiWindowFlags_NoScrollWithMouse));
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 1000 pixels available, a limit of 300 points and scale 2, the column is 600 wide and
  // starts 200 in. With 400 available it takes all 400 and the offset is 0.
  const float width = std::min(avail, max_width_points * ui.scale);
  const float x = ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2.0f);
  columns().push_back({x, width});
  ImGui::PushItemWidth(width);
}

void end_menu_column() {
  // The item width belongs to the child window, so it must be popped before EndChild.
  ImGui::PopItemWidth();
  columns().pop_back();
  ImGui::EndChild();
}

float column_width() { return columns().empty() ? ImGui::GetContentRegionAvail().x : columns().back().width; }

void at_column_start() {
  if (!columns().empty()) ImGui::SetCursorPosX(columns().back().x);
}

bool stretched_button(std::string_view label) {
  // ImGui returns the cursor to the window's left edge after each item, so every widget has to
  // move to the column again.
  if (!columns().empty()) ImGui::SetCursorPosX(columns().back().x);
  // The copy supplies the terminating null that a string_view need not have.
  return ImGui::Button(std::string(label).c_str(), ImVec2(column_width(), 0.0f));
}

void centered_label(std::string_view text, const ImVec4* color, ImFont* font) {
  // The font must be active before measuring, or the text would be centred by another font's
  // width.
  if (font) ImGui::PushFont(font);
  const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  const float start = columns().empty() ? ImGui::GetCursorPosX() : columns().back().x;
  // Text wider than the column starts at its left edge instead of spilling out to the left.
  ImGui::SetCursorPosX(start + std::max(0.0f, (column_width() - w) / 2.0f));
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (color) ImGui::PopStyleColor();
  if (font) ImGui::PopFont();
}

void empty_label() { ImGui::TextUnformatted(""); }

RtlButtonRow::RtlButtonRow() {
  right_ = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  y_ = ImGui::GetCursorPosY();
}

bool RtlButtonRow::button(std::string_view label) {
  const std::string text(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The last CalcTextSize argument ignores anything after "##", matching what the button shows.
  // From a right edge of 500 with spacing 8, buttons 80 and 60 wide start at 420 and 352.
  const float w = ImGui::CalcTextSize(text.c_str(), nullptr, true).x + style.FramePadding.x * 2.0f;
  if (!first_) right_ -= style.ItemSpacing.x;
  first_ = false;
  right_ -= w;
  // The row's y is set again each time because a button moves the cursor to the next line.
  ImGui::SetCursorPos(ImVec2(right_, y_));
  return ImGui::Button(text.c_str());
}

}  // namespace platform::ui
