// GUI settings and the in-game script panel with its script and help windows.
#include "game/menus/game_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "game/core/localization.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/input/input.hpp"
#include "game/input/input_conf/controls.hpp"
#include "game/input/input_conf/text.hpp"
#include "gameplay_sim/parser.hpp"
#include "platform/app/hierarchy.hpp"
#include "platform/gfx/components.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/ui.hpp"

namespace kestrava::game_ui {

namespace {

using localization::Text;
using localization::kCancel;
using localization::kCopy;
using localization::kOk;
using localization::kPaste;
using localization::kPasteClipboard;
using platform::app::World;

// Draws the script panel at the right edge of the window and, when opened, its script and help
// windows, all rebuilt each frame by player_script_ui. What the panel must remember lives in world
// resources: its width and scroll mode, the focused step, and which windows are open. Edits to the
// script leave as PlayerScriptInput messages and replays as a ReplayScript resource, while the
// script itself is only read here. The scroll mode is worked out at the end of a frame from the
// pointer position, so the step list acts on the previous frame's value.
constexpr Text kScript{"Script", "Скрипт"};
constexpr Text kHelp{"Help", "Помощь"};
constexpr Text kNotAScript{"not a script", "это не скрипт"};

// The panel stays empty for this long after play starts.
constexpr double kEmptyPanelSeconds = 1.5;
constexpr float kScriptTextMaxHeight = 100.0f;
constexpr float kResizeGrip = 4.0f;
const ImVec4 kFocusGreen(0.0f, 1.0f, 0.0f, 1.0f);

// ImGui takes the identity of a label from the part starting at "###", so "Script###script_window"
// and "Скрипт###script_window" are the same window and a change of language does not lose its
// state.
std::string label_id(std::string_view text, const char* id) { return std::string(text) + "###" + id; }

// Moves the cursor right by half the spare width: 200 available and 60 wanted gives 70. An item
// wider than the space starts at the current cursor instead of moving left.
void centered(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
}

// Measures only the part of the label before "##", because ImGui does not draw the rest, and adds
// the frame padding on both sides as the button itself does. The search also finds "###", which
// begins with the same two characters.
bool centered_button(const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string_view visible(label.c_str(), label.find("##") == std::string::npos ? label.size() : label.find("##"));
  const float w = ImGui::CalcTextSize(visible.data(), visible.data() + visible.size()).x + style.FramePadding.x * 2;
  centered(w);
  return ImGui::Button(label.c_str());
}

// Reads as a script in the normalized form or the step form, white space around it aside; a paste over
// the size limit never does, whatever it holds, so no paste costs more than the largest script.
bool reads_as_script(std::string_view pasted) {
  // The size is checked before trimming, so surrounding white space counts towards the limit.
  if (pasted.size() > gameplay_sim::kMaxScriptTextBytes) return false;
  const std::string_view text = input::trim_script_text(pasted);
  if (std::holds_alternative<gameplay_sim::Script>(gameplay_sim::Script::from_norm_string(text))) return true;
  return std::holds_alternative<gameplay_sim::Script>(gameplay_sim::Script::from_step_string(text));
}

// An asterisk marks a key that is not held in the step: keys {true, false} reads "A *".
const char* keys_text(const gameplay_sim::Step& step) {
  static constexpr const char* texts[2][2] = {{"* *", "* B"}, {"A *", "A B"}};
  return texts[step.keys[0] ? 1 : 0][step.keys[1] ? 1 : 0];
}

// Lists the steps with the last one on top, each as its duration above a button with its keys.
// Hovering the duration focuses the step, hovering the button replays from it, and clicking the
// button sends a truncation.
void step_list(World& world, ScriptPanelState& state, const gameplay_sim::Script& script) {
  auto& focus = world.init_resource<resources::StepFocus>();
  std::optional<uint32_t> new_focus;
  const auto& steps = script.steps();
  // One row is a text line plus a button, each with its spacing. The clipper works out the visible
  // rows and the scroll range from this height, so it has to change together with what a row
  // draws.
  const float step_height = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing();
  // Only the visible steps are drawn, so a long script costs no more than a short one.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(steps.size()), step_height);
  char number[16];
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      // Row 0 is the last step: with 5 steps, row 0 gives index 4 and row 4 gives index 0. An
      // empty script produces no rows, so the subtraction cannot wrap.
      const auto i = static_cast<uint32_t>(steps.size() - 1 - static_cast<size_t>(row));
      const gameplay_sim::Step& step = steps[i];
      // Many steps share the same button text, so the step index is what keeps their ImGui ids
      // apart.
      ImGui::PushID(static_cast<int>(i));
      const int len = std::snprintf(number, sizeof number, "%u", step.duration);
      centered(ImGui::CalcTextSize(number, number + len).x);
      // The index still holds the value stored before this pass, so the green highlight follows
      // the pointer one frame late.
      if (focus.index == i) {
        ImGui::TextColored(kFocusGreen, "%s", number);
      } else {
        ImGui::TextUnformatted(number, number + len);
      }
      // The last item here is the duration text, not the button. In scroll mode no step takes the
      // focus.
      if (ImGui::IsItemHovered() && !state.scroll) new_focus = i;
      if (centered_button(keys_text(step))) {
        // The count includes the clicked step: clicking index 2 sends 3.
        world.send(input::PlayerScriptInput{input::PlayerScriptInput::Truncate{i + 1}});
      }
      // The last item is now the button. Resting on it requests a replay at most once per second
      // of game time; without the delay every frame would restart it.
      if (ImGui::IsItemHovered() && state.repeat_delay.seconds >= 1.0f) {
        state.repeat_delay.seconds = 0.0f;
        world.init_resource<input::ReplayScript>() = input::ReplayScript::from_tick(script.step_start(i));
      }
      ImGui::PopID();
    }
  }
  // Stored after the loop so that all rows compare against the same old value; it becomes empty
  // when no duration is hovered.
  focus.index = new_focus;
}

// Drags the panel's left edge.
void resize_grip(ScriptPanelState& state, float scale, float display_width) {
  const ImVec2 pos = ImGui::GetWindowPos();
  // The cursor is put back at the end, so the panel's content starts where it would without the
  // grip.
  const ImVec2 back = ImGui::GetCursorPos();
  ImGui::SetCursorScreenPos(pos);
  // The grip sits on the edge itself, outside the padded content area.
  ImGui::PushClipRect(pos, ImVec2(pos.x + kResizeGrip * scale, pos.y + ImGui::GetWindowHeight()), false);
  // An invisible button stays active while the mouse button is held, so the drag goes on even when
  // the pointer leaves the narrow strip.
  ImGui::InvisibleButton("resize", ImVec2(kResizeGrip * scale, ImGui::GetWindowHeight()));
  ImGui::PopClipRect();
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The panel is anchored on the right, so moving left widens it. The mouse moves in pixels and
  // the width is in GUI points: 30 pixels left at scale 1.5 adds 20.
  if (ImGui::IsItemActive()) state.width -= ImGui::GetIO().MouseDelta.x / scale;
  // No upper limit but the window itself, so the edge can always be grabbed again.
  state.width = std::clamp(state.width, panel_min_width, std::max(panel_min_width, display_width / scale));
  ImGui::SetCursorPos(back);
}

// Applies to every 2D camera; 0 gives the level the full window again.
void set_view_inset(World& world, float px) {
  for (auto [camera] : world.query<platform::gfx::Camera2d>()) camera.inset_right = px;
}

// Shows the current script as text with copy and paste buttons, or, in editing mode, a text box
// whose content is sent as the new script on OK. The parse result is cached in the panel state.
void script_window(World& world, const platform::ui::UiContext& ui, uint8_t lang, ScriptPanelState& state,
                   const gameplay_sim::Script& script) {
  auto& window = world.init_resource<ScriptStringUi>();
  if (!window.shown) return;
  // A height of 0 makes ImGui fit the window to its content, again each frame, so it follows the
  // switch between the two modes.
  ImGui::SetNextWindowSize(ImVec2(320.0f * ui.scale, 0.0f), ImGuiCond_Always);
  bool open = true;
  if (ImGui::Begin(label_id(localization::pick(lang, kScript), "script_window").c_str(), &open,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    const float max_h = kScriptTextMaxHeight * ui.scale;
    if (!window.editing) {
      const std::string text = script.to_step_string();
      const float wrap = ImGui::GetContentRegionAvail().x;
      // A short script gets a box of its own wrapped height; a longer one stops at the maximum,
      // 150 pixels at scale 1.5, and scrolls inside it.
      const float h = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).y + ImGui::GetStyle().WindowPadding.y;
      ImGui::BeginChild("script_text", ImVec2(0.0f, std::min(max_h, h)));
      ImGui::TextWrapped("%s", text.c_str());
      ImGui::EndChild();
      platform::ui::RtlButtonRow row;
      if (row.button(localization::pick(lang, kPaste))) {
        window.editing = true;
        window.text.clear();
      }
      if (row.button(localization::pick(lang, kCopy))) ImGui::SetClipboardText(text.c_str());
    } else {
      ImGui::BeginChild("script_edit", ImVec2(0.0f, max_h));
      ImGui::InputTextMultiline("##text", &window.text, ImVec2(-1.0f, max_h - ImGui::GetStyle().WindowPadding.y));
      ImGui::EndChild();
      // Parsing runs only when the text has changed. The flag forces the first check: a new state
      // has an empty checked text and a readable verdict, which would otherwise pass for the
      // result on an empty box.
      if (!state.checked_once || window.text != state.checked_text) {
        state.checked_text = window.text;
        state.checked_readable = reads_as_script(window.text);
        state.checked_once = true;
      }
      // An empty box shows no complaint, but OK still depends on the verdict.
      if (!window.text.empty() && !state.checked_readable) {
        ImGui::TextUnformatted(localization::pick(lang, kNotAScript).data(),
                               localization::pick(lang, kNotAScript).data() + localization::pick(lang, kNotAScript).size());
      }
      platform::ui::RtlButtonRow row;
      // The button call must come first in the condition, because the short-circuit would
      // otherwise leave OK undrawn while the text is unreadable.
      if (row.button(localization::pick(lang, kOk)) && state.checked_readable) {
        world.send(input::PlayerScriptInput{input::PlayerScriptInput::SetScript{window.text}});
        window.shown = false;
      }
      if (row.button(localization::pick(lang, kCancel))) window.editing = false;
      if (row.button(localization::pick(lang, kPasteClipboard))) {
        // ImGui may return null when the clipboard holds no text; an empty clipboard leaves the
        // box as it was.
        if (const char* clip = ImGui::GetClipboardText()) {
          // Anything over the limit is refused anyway; keeping one byte more than the limit says so
          // without holding an arbitrarily large text in the box.
          const size_t len = strnlen(clip, gameplay_sim::kMaxScriptTextBytes + 1);
          if (len > 0) window.text.assign(clip, len);
        }
      }
    }
  }
  // ImGui requires End whatever Begin returned, so it stands outside the condition, and the close
  // button is acted on only afterwards.
  ImGui::End();
  if (!open) window.shown = false;
}

// Writes one line per bound combination, so an action with a main and an alternative binding
// appears twice and an unbound one not at all.
void help_window(World& world, uint8_t lang) {
  auto& help = world.init_resource<InGameHelpUi>();
  if (!help.shown) return;
  bool open = true;
  // It opens sized to its lines, in either language and at any GUI scale; the player may resize it after.
  ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(label_id(localization::pick(lang, kHelp), "help_window").c_str(), &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    const auto* controls = world.get_resource<input_conf::Controls>();
    // Declared outside the branch because the pointer may refer to it throughout the loop below.
    input_conf::Controls fallback;
    if (!controls) {
      fallback = input_conf::controls_from_bindings(world.resource<input_conf::InputConf>().bindings);
      controls = &fallback;
    }
    for (const auto& row : controls->rows) {
      const std::string_view name = localization::pick(lang, {row.name.en, row.name.ru});
      for (const auto* comb : {&row.comb, &row.alt_comb}) {
        if (!*comb) continue;
        const std::string line = std::string(name) + " - " + input_conf::combination_text(**comb).pick(lang);
        ImGui::TextUnformatted(line.c_str());
      }
    }
  }
  ImGui::End();
  if (!open) help.shown = false;
}

}  // namespace

void setup_ui_scale(platform::app::World&, platform::app::Commands& commands) {
  commands.insert_resource(platform::ui::UiScale{ui_scale});
}

// Draws the panel, then the two windows, then settles the scroll and hover flags. A focused step
// keeps the hover flag false even though the pointer is on the panel.
void player_script_ui(World& world) {
  auto& state = world.init_resource<ScriptPanelState>();
  const auto& game_clock = world.resource<platform::app::VirtualTime>();
  // Counted before the early return, so the delay also runs while the GUI is hidden.
  state.repeat_delay.seconds += game_clock.delta_secs();

  auto& hover = world.init_resource<HoverUi>();
  auto& focus = world.init_resource<resources::StepFocus>();
  const platform::ui::UiContext* ui = platform::ui::context(world);
  // With nothing drawn, the hover, focus and camera inset are cleared; otherwise they would keep
  // the values of the last visible frame.
  if (world.init_resource<IsHideUi>().value || !ui) {
    hover.value = false;
    focus.index.reset();
    set_view_inset(world, 0.0f);
    return;
  }
  const uint8_t lang = world.resource<resources::Localization>().value;
  const auto* player = world.get_resource<input::PlayerScript>();
  // Stands in when there is no player script, and must outlive the reference bound to it on the
  // next line.
  const gameplay_sim::Script empty_script;
  const gameplay_sim::Script& script = player ? player->script : empty_script;

  const ImGuiIO& io = ImGui::GetIO();
  const float scale = ui->scale;
  // Taken before the grip can change the width, so the camera inset and the window agree within a
  // frame and a drag shows in the next one.
  const float width_px = state.width * scale;
  // The level is fitted beside the panel, never under it, at the width drawn in this very frame.
  set_view_inset(world, width_px);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - width_px, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(width_px, io.DisplaySize.y), ImGuiCond_Always);
  bool over_panel = false;
  float panel_left = io.DisplaySize.x - width_px;
  ImGui::Begin("script_panel", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  panel_left = ImGui::GetWindowPos().x;
  resize_grip(state, scale, io.DisplaySize.x);
  const auto* start = world.get_resource<resources::LevelStartUiWorkaround>();
  // With a start at 12.0 seconds the buttons and steps appear at 13.5; without a recorded start
  // the time counts from zero on the game clock.
  const double since_start = game_clock.elapsed_secs_f64() - (start ? start->seconds : 0.0);
  if (since_start >= kEmptyPanelSeconds) {
    if (centered_button(label_id(localization::pick(lang, kScript), "script"))) {
      auto& window = world.init_resource<ScriptStringUi>();
      // Each click, opening or closing, drops unfinished text and returns to the view mode.
      window.text.clear();
      window.shown = !window.shown;
      window.editing = false;
    }
    if (centered_button(label_id(localization::pick(lang, kHelp), "help"))) {
      auto& help = world.init_resource<InGameHelpUi>();
      help.shown = !help.shown;
    }
    ImGuiWindowFlags list_flags = ImGuiWindowFlags_NoScrollbar;
    // The wheel moves the list only in scroll mode, so the steps stay put under a pointer that is
    // picking one.
    if (!state.scroll) list_flags |= ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild("steps", ImVec2(0.0f, 0.0f), false, list_flags);
    // Dragging moves the list with the pointer. The active item test keeps a drag of the grip or a
    // press on a button from scrolling as well.
    if (state.scroll && ImGui::IsWindowHovered() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
        !ImGui::IsAnyItemActive()) {
      ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
    }
    step_list(world, state, script);
    ImGui::EndChild();
  }
  over_panel = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImGui::End();

  script_window(world, *ui, lang, state, script);
  help_window(world, lang);

  const bool pointer_known = ImGui::IsMousePosValid();
  // Measured in GUI points from the left edge: at scale 1.5 the band of 45 ends at 67.5 pixels.
  // The result takes effect in the next frame.
  state.scroll = over_panel && pointer_known && (io.MousePos.x - panel_left) / scale > panel_focus_band;
  // A button held down is the GUI's active item; the pointer on it is still over the GUI, or the press
  // that clicks a panel button would also reach the level as an engine toggle.
  hover.value = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                !focus.index.has_value();
}

void keep_hint_beside_panel(World& world) {
  // Stays 0 when the GUI is hidden, which removes the padding set earlier.
  float panel_px = 0.0f;
  const platform::ui::UiContext* ui = platform::ui::context(world);
  if (ui && !world.init_resource<IsHideUi>().value) {
    panel_px = world.init_resource<ScriptPanelState>().width * ui->scale;
  }
  // The hint text sits in its box, the box in the row that fills the window.
  for (auto [text, tag, box] : world.query<platform::app::Entity, const tags::TutorialText, const platform::app::Parent>()) {
    // Goes up two parents, from text to box to row; a hint without either link, or a row without a
    // UI node, is skipped.
    const auto* row = world.get<platform::app::Parent>(box.entity);
    auto* node = row ? world.get<platform::gfx::UiNode>(row->entity) : nullptr;
    if (node) node->style.padding.right = panel_px;
  }
}

}  // namespace kestrava::game_ui
