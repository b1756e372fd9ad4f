// The key-binding screen: drawing, capture, and storing the edited table on the way out.
#include "game/menus/controls_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "game/core/game_flow.hpp"
#include "game/core/localization.hpp"
#include "game/core/resources.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/startup/startup.hpp"
#include "game/store/kvrecords.hpp"
#include "platform/input/input.hpp"
#include "platform/log/log.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::game_menu::controls_ui {

namespace {

using input_conf::bindings_from_controls;
using input_conf::Control;
using input_conf::Controls;
using input_conf::controls_from_bindings;
using input_conf::Direction;
using input_conf::InputAction;
using input_conf::KeyboardKey;
using input_conf::KeyCombination;
using input_conf::KeyInput;
using input_conf::TextPair;
using input_conf::TriggerInput;
using localization::Text;
using localization::kBack;
using platform::app::World;

// Edits the key bindings in a working table and applies them when the screen is left. On entry the
// current bindings become a Controls table. A click on a cell starts a NewKey capture, which
// get_new_key feeds with events until the first input is released or Escape is seen. The finished
// combination goes into a copy of the table, which is normalised and validated; it then replaces
// the table or leaves a refusal under its row. Leaving the state or the application validates once
// more, stores the bindings and updates InputConf.
constexpr Text kReset{"reset", "сбросить"};
constexpr Text kNotSet{"not set", "нет"};
constexpr Text kPressAButton{"PRESS A BUTTON", "НАЖМИТЕ КНОПКУ"};
constexpr Text kNew{"NEW: ", "НОВАЯ: "};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

auto logger() { return platform::log::get(log_target); }

// Matches the platform's key name against the stored names. A key without a match becomes
// Unidentified and keeps its native code, which the debug text can then show.
KeyboardKey keyboard_key_of(const platform::input::Key& key) {
  if (auto code = input_conf::key_code_from_name(key.name); code && *code != input_conf::KeyCode::Unidentified) {
    return KeyboardKey{*code, {}};
  }
  return KeyboardKey{input_conf::KeyCode::Unidentified, {0, key.native}};
}

// Only an Other button keeps its number; the named kinds carry 0, whatever the platform reported.
input_conf::MouseButton mouse_button_of(const platform::input::MouseButton& button) {
  using P = platform::input::MouseButton::Kind;
  using G = input_conf::MouseButton::Kind;
  switch (button.kind) {
    case P::Left: return {G::Left, 0};
    case P::Right: return {G::Right, 0};
    case P::Middle: return {G::Middle, 0};
    case P::Back: return {G::Back, 0};
    case P::Forward: return {G::Forward, 0};
    case P::Other: break;
  }
  return {G::Other, button.number};
}

// One examined event: a press or a release of one input.
struct ScanEvent {
  ScanInput input;
  bool pressed = false;
  // Set for keyboard events named "Escape", on press and release alike; button and wheel events
  // leave it false.
  bool escape = false;
};

// The capture's unseen events in the order they are examined: keys, then buttons, then the wheel (each
// wheel turn a press and its release). Moves the capture's read positions past everything buffered.
std::vector<ScanEvent> take_events(World& world, NewKey& capture, bool wheel_allowed) {
  std::vector<ScanEvent> out;
  auto& keys = world.events<platform::input::KeyboardEvent>();
  for (const platform::input::KeyboardEvent& e : keys.since(capture.from_key)) {
    out.push_back({ScanInput{keyboard_key_of(e.key)}, e.pressed, e.key.name == "Escape"});
  }
  // Moved on after the loop, so the next call starts with events that arrived later and no event
  // is examined twice.
  capture.from_key = keys.next_id();
  auto& buttons = world.events<platform::input::MouseButtonEvent>();
  for (const platform::input::MouseButtonEvent& e : buttons.since(capture.from_button)) {
    out.push_back({ScanInput{mouse_button_of(e.button)}, e.pressed, false});
  }
  capture.from_button = buttons.next_id();
  auto& wheel = world.events<platform::input::MouseWheel>();
  if (wheel_allowed) {
    for (const platform::input::MouseWheel& e : wheel.since(capture.from_wheel)) {
      // A purely sideways turn is neither up nor down.
      if (e.y == 0.0f) continue;
      const ScanInput turn{e.y < 0.0f ? Direction::Negative : Direction::Positive};
      // The wheel has no release of its own, so one is made up. With no first input yet, the pair
      // starts and ends the capture at once; with a key already held, the turn becomes the second
      // input.
      out.push_back({turn, true, false});
      out.push_back({turn, false, false});
    }
  }
  // Also moved on when the wheel is not allowed, so the ignored turns are not picked up later.
  capture.from_wheel = wheel.next_id();
  return out;
}

// The result refers into the given table, so assigning to it edits that table. Setting it to
// nullopt clears the cell.
std::optional<KeyCombination>& cell_of(Controls& controls, InputAction action, bool is_alt) {
  for (Control& row : controls.rows) {
    if (row.action == action) return is_alt ? row.alt_comb : row.comb;
  }
  // The table always holds one row per action.
  return controls.rows.front().comb;
}

// The end of a capture: the release of its first input.
void finish_capture(World& world, const NewKeyScan& scan) {
  logger()->info("scan of new key result: {}", debug_text(scan));
  std::optional<KeyCombination> comb = combination_of(scan);
  // The scan does not fit its action, for example a wheel turn for a holding action. The table and
  // the refusal shown so far stay as they are.
  if (!comb) return;
  logger()->info("matching key combinations: {}", input_conf::debug_text(*comb));

  Controls& controls = world.resource<Controls>();
  // The new combination is tried in a copy, so a refused one leaves the visible table untouched.
  Controls edited = controls;
  cell_of(edited, scan.action, scan.is_alt) = std::move(*comb);
  // Comes before validation because the new combination can change what other cells have to be:
  // once a key is the held part of a chord, a plain press on it becomes a release.
  normalise_single_cells(edited);
  input_conf::Validation validation = input_conf::validate_bindings(bindings_from_controls(std::move(edited)));
  auto& refused = world.init_resource<RefusedCapture>();
  if (validation.ok()) {
    // The table is rebuilt from the validated list, since edited has been moved from. The main
    // cell is filled first, so a combination captured as the alternative of a row with no main one
    // comes back in the main cell.
    controls = controls_from_bindings(validation.conf->bindings);
    refused = {};
  } else {
    logger()->warn("{}", validation.error);
    refused = {scan.action, validation.error};
  }
}

void set_next_state(World& world, game_flow::GameFlow state) {
  world.resource<platform::app::NextState<game_flow::GameFlow>>().set(state);
}

// Follows the capture as it grows: the prompt while nothing is pressed, then "NEW: ShiftLeft",
// then "NEW: ShiftLeft + KeyA".
std::string capture_text(const NewKeyScan& scan, uint8_t lang) {
  if (!scan.main) return std::string(localization::pick(lang, kPressAButton));
  std::string text = std::string(localization::pick(lang, kNew)) + scan_input_text(*scan.main).pick(lang);
  if (scan.second) text += " + " + scan_input_text(*scan.second).pick(lang);
  return text;
}

// A label wrapped at the column's right edge.
void wrapped_label(std::string_view text) {
  platform::ui::at_column_start();
  const float x = ImGui::GetCursorPosX();
  // The wrap position is measured from the window's left edge, not from the cursor, so the
  // column's start is added to its width.
  ImGui::PushTextWrapPos(x + platform::ui::column_width());
  // The end pointer is passed because a string_view need not end in a null character.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

}  // namespace

// A wheel turn cannot be held, so it has no key form and gives nullopt. combination_of relies on
// this to reject it wherever a key or button is required.
std::optional<KeyInput> ScanInput::key_input() const {
  return std::visit(Overloaded{[](const KeyboardKey& k) -> std::optional<KeyInput> { return KeyInput{k}; },
                               [](const input_conf::MouseButton& b) -> std::optional<KeyInput> { return KeyInput{b}; },
                               [](Direction) -> std::optional<KeyInput> { return std::nullopt; }},
                    kind);
}

// The direction is handled first, so key_input() holds a value when it is dereferenced below.
TriggerInput ScanInput::trigger() const {
  if (const auto* d = std::get_if<Direction>(&kind)) return TriggerInput::scroll(*d);
  return TriggerInput::key(*key_input());
}

// Starts with an empty scan and with read positions at the next event of each kind. Input buffered
// before this call, such as the click that opened the capture, is therefore not taken as the new
// combination.
NewKey NewKey::capture(World& world, InputAction action, bool is_alt) {
  NewKey capture;
  capture.scan = NewKeyScan{action, is_alt, std::nullopt, std::nullopt};
  capture.from_key = world.events<platform::input::KeyboardEvent>().next_id();
  capture.from_button = world.events<platform::input::MouseButtonEvent>().next_id();
  capture.from_wheel = world.events<platform::input::MouseWheel>().next_id();
  return capture;
}

// Texts for a capture in progress. Unlike input_conf::key_input_text, a mouse button's name has no
// "mouse" in front.
TextPair scan_input_text(const ScanInput& input) {
  return std::visit(Overloaded{[](const KeyboardKey& k) {
                                 const std::string name(input_conf::key_code_name(k.code));
                                 return TextPair{name, name};
                               },
                               [](const input_conf::MouseButton& b) {
                                 const std::string name(input_conf::mouse_button_name(b.kind));
                                 return TextPair{name, name};
                               },
                               [](Direction d) {
                                 return d == Direction::Positive ? TextPair{"scroll up", "прокрутка вверх"}
                                                                 : TextPair{"scroll down", "прокрутка вниз"};
                               }},
                    input.kind);
}

std::string debug_text(const ScanInput& input) {
  return std::visit(Overloaded{[](const KeyboardKey& k) { return input_conf::debug_text(KeyInput{k}); },
                               [](const input_conf::MouseButton& b) { return input_conf::debug_text(KeyInput{b}); },
                               [](Direction d) { return "Scroll(" + input_conf::debug_text(d) + ")"; }},
                    input.kind);
}

std::string debug_text(const NewKeyScan& scan) {
  // Writes an unset input as None and a set one as, for example, Some(Keyboard(KeyA)).
  auto optional = [](const std::optional<ScanInput>& input) {
    return input ? "Some(" + debug_text(*input) + ")" : std::string("None");
  };
  return "NewKeyScan { action: " + std::string(input_conf::action_name(scan.action)) +
         ", is_alt: " + (scan.is_alt ? "true" : "false") + ", main: " + optional(scan.main) +
         ", second: " + optional(scan.second) + " }";
}

// The action decides the kind and the number of inputs decides the shape. An ordinary action gets
// Press for one input and HoldPress for two; a holding action gets Hold or HoldHold. A wheel turn
// fits only as the trigger of Press or HoldPress, and other uses give nullopt, as does a scan
// without a first input.
std::optional<KeyCombination> combination_of(const NewKeyScan& scan) {
  if (!scan.main) return std::nullopt;
  const bool holding = input_conf::is_holding_action(scan.action);
  const std::optional<KeyInput> main_key = scan.main->key_input();
  if (!scan.second) {
    if (!holding) return KeyCombination{KeyCombination::Press{scan.main->trigger()}};
    if (!main_key) return std::nullopt;
    return KeyCombination{KeyCombination::Hold{*main_key}};
  }
  // A wheel turn ends its capture at once, so a first input that has a second is a key or button.
  if (!main_key) return std::nullopt;
  if (!holding) return KeyCombination{KeyCombination::HoldPress{*main_key, scan.second->trigger()}};
  const std::optional<KeyInput> second_key = scan.second->key_input();
  if (!second_key) return std::nullopt;
  return KeyCombination{KeyCombination::HoldHold{*main_key, *second_key}};
}

// Makes single keys agree with the chords in the table, in two passes. The first turns each
// Release back into a Press and collects the held keys of all chords; the second turns a Press
// into a Release where its key is one of them. With ToggleA on KeyA and a new chord KeyA + KeyB
// for Replay, ToggleA becomes a release of KeyA. If the chord is gone at the next call, it becomes
// a press again. Hold cells are left alone.
void normalise_single_cells(Controls& controls) {
  using C = KeyCombination;
  std::vector<KeyInput> chord_mains;
  for (Control& row : controls.rows) {
    for (std::optional<C>* cell : {&row.comb, &row.alt_comb}) {
      if (!*cell) continue;
      if (auto* release = std::get_if<C::Release>(&(*cell)->kind)) {
        **cell = C{C::Press{TriggerInput::key(release->key)}};
      } else if (const auto* chord = std::get_if<C::HoldPress>(&(*cell)->kind)) {
        chord_mains.push_back(chord->main);
      } else if (const auto* chord2 = std::get_if<C::HoldHold>(&(*cell)->kind)) {
        chord_mains.push_back(chord2->main);
      }
    }
  }
  // Needs the complete list of held keys, because a chord in a late row can affect a single key in
  // an earlier one.
  for (Control& row : controls.rows) {
    for (std::optional<C>* cell : {&row.comb, &row.alt_comb}) {
      if (!*cell) continue;
      const auto* press = std::get_if<C::Press>(&(*cell)->kind);
      if (!press) continue;
      const KeyInput* key = press->trigger.as_key();
      // The key is null for a wheel trigger, which stays a Press. The new value is built from *key
      // before the assignment replaces the combination that key points into.
      if (key && std::find(chord_mains.begin(), chord_mains.end(), *key) != chord_mains.end()) {
        **cell = C{C::Release{*key}};
      }
    }
  }
}

// Recognises a validation message by its exact text, so each comparison must use the same constant
// that validation reports. A message that matches none is shown as it is after "Not changed: ".
TextPair refusal_text(std::string_view message) {
  if (message == input_conf::error_non_unique) {
    return {"Not changed: this combination is already in use", "Не изменено: эта комбинация уже используется"};
  }
  if (message == input_conf::error_pairs) {
    return {"Not changed: this pair of keys is already in use", "Не изменено: эта пара клавиш уже используется"};
  }
  if (message == input_conf::error_press_keys) {
    return {"Not changed: the held key is already bound to a press",
            "Не изменено: удерживаемая клавиша уже назначена на нажатие"};
  }
  if (message == input_conf::error_hold_keys) {
    return {"Not changed: the held key is already bound to holding",
            "Не изменено: удерживаемая клавиша уже назначена на удержание"};
  }
  if (message == input_conf::error_same_key) {
    return {"Not changed: both keys are the same", "Не изменено: обе клавиши одинаковы"};
  }
  if (message == input_conf::error_unnamed) {
    return {"Not changed: this key or button cannot be saved", "Не изменено: эту клавишу или кнопку нельзя сохранить"};
  }
  return {"Not changed: " + std::string(message), "Не изменено: " + std::string(message)};
}

// Starts every visit afresh from InputConf: no capture is running and no refusal is left from an
// earlier visit. Edits then touch only the Controls table until it is saved.
void init_game_menu_controls(World& world, platform::app::Commands& commands) {
  commands.insert_resource(controls_from_bindings(world.resource<input_conf::InputConf>().bindings));
  commands.insert_resource(NewKey{});
  commands.insert_resource(RefusedCapture{});
}

void game_menu_controls(World& world) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  auto* controls = world.get_resource<Controls>();
  auto* new_key = world.get_resource<NewKey>();
  // The table and the capture come from init_game_menu_controls, so without them there is nothing
  // to draw.
  if (!ui || !controls || !new_key) return;
  const uint8_t lang = world.resource<resources::Localization>().value;
  auto& refused = world.init_resource<RefusedCapture>();
  // Read once before any button is drawn. A capture started further down does not change it within
  // the same frame.
  const bool idle = new_key->idle();
  // A new capture also removes the last refusal, whichever row it belongs to.
  auto start_capture = [&](InputAction action, bool is_alt) {
    *new_key = NewKey::capture(world, action, is_alt);
    refused = {};
  };

  platform::ui::begin_central_panel("controls");
  // During a capture the wheel belongs to the capture, not to the page.
  platform::ui::begin_menu_column(*ui, "controls-column", menu_ui::menu_width, idle);
  menu_ui::menu_header(world, *ui);
  if (platform::ui::stretched_button(localization::pick(lang, kBack))) {
    set_next_state(world, game_flow::GameFlow::GameMenuSettings);
  }
  platform::ui::empty_label();
  // The button call stands before the idle test so that it is still drawn during a capture; only
  // its effect is held back.
  if (platform::ui::stretched_button(localization::pick(lang, kReset)) && idle) {
    *controls = controls_from_bindings(input_conf::default_input_conf().bindings);
    refused = {};
  }
  platform::ui::empty_label();

  const ImGuiStyle& style = ImGui::GetStyle();
  for (size_t i = 0; i < controls->rows.size(); ++i) {
    Control& row = controls->rows[i];
    // The rows repeat the same button labels, and the row number in the id scope keeps them apart
    // for ImGui.
    const platform::ui::IdScope id(static_cast<int>(i));
    platform::ui::centered_label(localization::pick(lang, {row.name.en, row.name.ru}));

    // Looked up again for each row, because a click in an earlier row can have started a capture
    // in this frame.
    const NewKeyScan* scan = new_key->scan ? &*new_key->scan : nullptr;
    const bool main_capturing = scan && scan->action == row.action && !scan->is_alt;
    const std::string main_text =
        main_capturing ? capture_text(*scan, lang)
                       : (row.comb ? input_conf::combination_text(*row.comb).pick(lang) : std::string(localization::pick(lang, kNotSet)));
    // ImGui hides what follows "##" but uses it in the id, so the main and alternative buttons
    // stay distinct when both read "not set".
    if (platform::ui::stretched_button(main_text + "##main") && !main_capturing && idle) {
      start_capture(row.action, false);
    }

    // The alternative cell and, at the right end of its line, the button that clears it.
    platform::ui::at_column_start();
    const float x = ImGui::GetCursorPosX();
    const float width = platform::ui::column_width();
    const float x_width = ImGui::CalcTextSize("X").x + style.FramePadding.x * 2.0f;
    const bool alt_capturing = scan && scan->action == row.action && scan->is_alt;
    const std::string alt_text =
        alt_capturing ? capture_text(*scan, lang)
                      : (row.alt_comb ? input_conf::combination_text(*row.alt_comb).pick(lang)
                                      : std::string(localization::pick(lang, kNotSet)));
    // Takes the width that the X button and one gap leave over: a column of 300, an X of 20 and
    // spacing of 8 give 272. At least 1 is kept because ImGui reads zero and negative widths as
    // special requests.
    const bool alt_clicked =
        ImGui::Button((alt_text + "##alt").c_str(), ImVec2(std::max(1.0f, width - x_width - style.ItemSpacing.x), 0.0f));
    ImGui::SameLine();
    // Places X by the column's right edge, so it lines up in every row.
    ImGui::SetCursorPosX(x + width - x_width);
    if (ImGui::Button("X", ImVec2(x_width, 0.0f)) && idle) {
      row.alt_comb.reset();
      refused = {};
    }
    // Acted on only after X is drawn, which leaves the layout of the line complete before the
    // capture begins.
    if (alt_clicked && !alt_capturing && idle) start_capture(row.action, true);

    if (refused.action == row.action) wrapped_label(refusal_text(refused.reason).pick(lang));
    platform::ui::empty_label();
  }

  // The suffix gives this button another id than the Back button at the top, which has the same
  // visible text.
  if (platform::ui::stretched_button(std::string(localization::pick(lang, kBack)) + "##bottom")) {
    set_next_state(world, game_flow::GameFlow::GameMenuSettings);
  }
  platform::ui::end_menu_column();
  platform::ui::end_central_panel();
}

// Runs the capture as a small state machine. The first press becomes main, a press of a different
// input becomes second, and the release of main ends it. Pressing ShiftLeft, KeyA and KeyB and
// then releasing ShiftLeft gives ShiftLeft + KeyB, because a later press replaces the second
// input. Releases of other inputs are ignored.
void get_new_key(World& world, platform::app::Commands& commands) {
  auto* new_key = world.get_resource<NewKey>();
  if (!new_key || new_key->idle()) return;
  NewKeyScan& scan = *new_key->scan;
  const bool wheel_allowed = !input_conf::is_holding_action(scan.action);

  for (const ScanEvent& event : take_events(world, *new_key, wheel_allowed)) {
    // Tested before anything else, so Escape cancels even with inputs already scanned, and the
    // table stays unchanged.
    if (event.escape) {
      commands.insert_resource(NewKey{});
      return;
    }
    if (event.pressed) {
      if (!scan.main) {
        // A repeated press of the held first input is not taken as the second one.
        scan.main = event.input;
      } else if (!(event.input == *scan.main)) {
        scan.second = event.input;
      }
      continue;
    }
    if (scan.main && event.input == *scan.main) {
      finish_capture(world, scan);
      commands.insert_resource(NewKey{});
      // The capture is over, so the remaining events of this batch are dropped.
      return;
    }
  }
}

// Applies the working table. One that fails validation is neither stored nor applied, and
// InputConf keeps its earlier bindings.
void save_controls(World& world) {
  const auto* controls = world.get_resource<Controls>();
  if (!controls) return;
  // The table is passed as a copy because it stays in use when the save comes from an exit request
  // with the screen still open.
  input_conf::Validation validation = input_conf::validate_bindings(bindings_from_controls(*controls));
  if (!validation.ok()) return;
  const auto& store = world.resource<resources::KvStore>();
  // The records are built while validation.conf still holds the bindings; the move into InputConf
  // has to come afterwards.
  if (auto written = store.set(startup::input_key, input_conf::records_from_bindings(*validation.conf));
      !written) {
    // The store has logged why; the bindings still apply until the game ends.
    logger()->warn("the key bindings were not stored and apply only until the game ends");
  }
  world.resource<input_conf::InputConf>() = std::move(*validation.conf);
}

// Saves when an exit request is waiting, since the state's own exit system is tied to leaving the
// screen.
void save_controls_on_app_exit(World& world) {
  if (!world.events<platform::app::AppExit>().empty()) save_controls(world);
}

void log_screen_entered(World&) { logger()->info("key-binding screen"); }

void add_controls_screen(platform::app::App& app) {
  using game_flow::GameFlow;
  app.add_systems(platform::app::on_enter(GameFlow::GameMenuControls),
                  platform::app::systems(init_game_menu_controls, log_screen_entered));
  app.add_systems(platform::app::on_exit(GameFlow::GameMenuControls), save_controls);
  // These run only while the screen's state is active.
  app.add_systems(platform::app::Update, platform::app::systems(game_menu_controls, get_new_key, save_controls_on_app_exit)
                                             .run_if(platform::app::in_state(GameFlow::GameMenuControls)));
}

}  // namespace kestrava::game_menu::controls_ui
