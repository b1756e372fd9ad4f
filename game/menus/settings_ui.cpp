// The settings screen and its secret window.
#include "game/menus/settings_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "game/core/game_flow.hpp"
#include "game/core/localization.hpp"
#include "game/core/resources.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/startup/startup.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "platform/log/log.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::game_menu::menu_ui {

namespace {

using game_flow::GameFlow;
using localization::Text;
using localization::kBack;
using localization::kCancel;
using localization::kCopy;
using localization::kOk;
using localization::kPaste;
using localization::kPasteClipboard;
using platform::app::World;
namespace json = krclient::messages::encoders::json;

constexpr Text kControls{"Controls", "Управление"};
constexpr Text kLanguage{"Language", "Язык"};
constexpr Text kShowSecret{"Show secret", "Показать секрет"};
constexpr Text kSecretTitle{"Secret - identifies player", "Секрет - идентифицирует игрока"};
constexpr Text kExplanation{
    "Secret identifies player's account, keep it in secret, you can copy & paste it to another game session to "
    "transfer your account",
    "Секрет идентифицирует учетную запись игрока, держите его в секрете, вы можете скопировать и вставить его в "
    "другой игровой сеанс, чтобы перенести свою учетную запись."};
constexpr Text kConfirm{"Yes, show me a secret", "Да, показать секрет"};
constexpr Text kNotASecret{"not a secret", "это не секрет"};
constexpr Text kNotStored{"the secret could not be saved", "не удалось сохранить секрет"};

// Both tables are indexed by the language number and must keep the same order: 0 is "en" and "EN",
// 1 is "ru" and "RU".
constexpr std::string_view kCodes[] = {"en", "ru"};
constexpr const char* kChoices[] = {"EN", "RU"};

// A secret is a short JSON object; a clipboard far larger than that is cut, and still reads as not one.
constexpr size_t kMaxPasteBytes = 16 * 1024;

auto logger() { return platform::log::get(log_target); }

void set_next_state(World& world, GameFlow state) {
  world.resource<platform::app::NextState<GameFlow>>().set(state);
}

// A wrap position of 0 wraps at the window's right edge. The text is passed with its end pointer,
// so the view needs no terminating zero, and a "%" in it is not read as a format.
void wrapped_text(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// A drop-down of the two languages, its label to its right within the column.
void language_selector(uint8_t& lang) {
  const std::string label(localization::pick(lang, kLanguage));
  const ImGuiStyle& style = ImGui::GetStyle();
  platform::ui::at_column_start();
  const float label_width = ImGui::CalcTextSize(label.c_str()).x;
  // With a column of 300, a label of 60 and a spacing of 4, the box gets 236. The lower bound of 1
  // matters because ImGui gives zero and negative widths meanings of their own.
  ImGui::SetNextItemWidth(std::max(1.0f, platform::ui::column_width() - label_width - style.ItemInnerSpacing.x));
  // Any value other than 1 counts as English, which keeps the table index in range.
  const uint8_t shown = lang == 1 ? 1 : 0;
  // ImGui takes the id from "###" onwards, so the drop-down keeps its identity when the label
  // before it changes language.
  if (ImGui::BeginCombo((label + "###language").c_str(), kChoices[shown])) {
    for (uint8_t value = 0; value < 2; ++value) {
      // `lang` changes at once, while `shown` keeps the old choice until the next frame, so the
      // selected mark stays consistent within the loop.
      if (ImGui::Selectable(kChoices[value], value == shown)) lang = value;
      if (value == shown) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
}

void store_language(const resources::KvStore& store, uint8_t lang) {
  // The store holds the code text rather than the number, with the same fallback to English as the
  // drop-down.
  const std::string code(kCodes[lang == 1 ? 1 : 0]);
  if (auto written = store.set(startup::lang_key, code); !written) {
    // The store has logged why; the language still applies until the game ends.
    logger()->warn("the language was not stored and applies only until the game ends");
  }
}

void secret_window(World& world, const platform::ui::UiContext& ui, uint8_t lang, ShowSecret& show) {
  const auto& secret = world.resource<resources::Secret>().value;
  // A fixed width for the wrapped texts; the height follows the view.
  ImGui::SetNextWindowSize(ImVec2(420.0f * ui.scale, 0.0f), ImGuiCond_Always);
  // The part after "###" is the window's id, so a change of language alters the title without
  // making it a new window.
  const std::string title = std::string(localization::pick(lang, kSecretTitle)) + "###secret-window";
  bool open = true;
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize)) {
    // One view is drawn per frame, and a button that changes `view` takes effect in the next. The
    // way leads from explanation to secret to paste, and Cancel leads back to secret.
    if (show.view == ShowSecret::explanation) {
      wrapped_text(localization::pick(lang, kExplanation));
      platform::ui::RtlButtonRow row;
      if (row.button(localization::pick(lang, kConfirm))) show.view = ShowSecret::secret;
    } else if (show.view == ShowSecret::secret) {
      // Computed only while shown, and never kept.
      const std::string text = secret ? json::encode_secret(*secret) : std::string("error");
      wrapped_text(text);
      platform::ui::RtlButtonRow row;
      if (row.button(localization::pick(lang, kPaste))) {
        // Cancel leaves the typed text in place, so the field and the failure note are reset here,
        // on the way into the paste view.
        show.text.clear();
        show.store_failed = false;
        show.view = ShowSecret::paste;
      }
      if (row.button(localization::pick(lang, kCopy))) ImGui::SetClipboardText(text.c_str());
    } else {
      const float rows = ImGui::GetTextLineHeight() * 4.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
      // The field is four text lines high, and the tiny negative width stretches it to the
      // window's right edge.
      ImGui::InputTextMultiline("##secret-text", &show.text, ImVec2(-FLT_MIN, rows));
      // An empty field is not reported as an error. Any other text is checked again in every
      // frame, so the note follows the typing.
      if (!show.text.empty() && !is_secret_text(show.text)) {
        ImGui::TextUnformatted(localization::pick(lang, kNotASecret).data(),
                               localization::pick(lang, kNotASecret).data() + localization::pick(lang, kNotASecret).size());
      }
      if (show.store_failed) wrapped_text(localization::pick(lang, kNotStored));
      platform::ui::RtlButtonRow row;
      if (row.button(localization::pick(lang, kOk))) {
        // Only a text that decodes as a secret is stored; anything else changes nothing.
        if (auto pasted = json::decode_secret(show.text)) {
          // The decoded secret is stored, not the pasted text. The Secret resource is not changed
          // here; success leads to AskRestart, while a failed write keeps the window and the text
          // so that the player can press OK again.
          if (world.resource<resources::KvStore>().set(startup::secret_key, *pasted).ok()) {
            show.store_failed = false;
            set_next_state(world, GameFlow::AskRestart);
          } else {
            show.store_failed = true;
          }
        }
      }
      if (row.button(localization::pick(lang, kCancel))) show.view = ShowSecret::secret;
      if (row.button(localization::pick(lang, kPasteClipboard))) {
        // ImGui returns null when there is no clipboard text to read.
        if (const char* clip = ImGui::GetClipboardText()) {
          // strnlen bounds the scan however long the clipboard is. An empty clipboard leaves the
          // field as it was.
          const size_t len = strnlen(clip, kMaxPasteBytes + 1);
          if (len > 0) show.text.assign(clip, len);
        }
      }
    }
  }
  // ImGui requires End after every Begin, even when Begin returned false for a collapsed window,
  // so it stands outside the if.
  ImGui::End();
  // Begin clears `open` when the title bar's close button is clicked.
  if (!open) show.open = false;
}

}  // namespace

bool is_secret_text(const std::string& text) {
  if (text.empty()) return false;
  // The validator answers nothing when the text fits; the decoder has the last word.
  if (const auto errors = json::validate_secret(text); errors && !errors->empty()) return false;
  return json::decode_secret(text).has_value();
}

// Each visit starts from a fresh ShowSecret, so the view and flags of an earlier visit do not
// carry over.
void init_game_menu_settings(World&, platform::app::Commands& commands) { commands.insert_resource(ShowSecret{}); }

void game_menu_settings(World& world) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  auto* show = world.get_resource<ShowSecret>();
  // ShowSecret is inserted on entering the state; until it is there, nothing is drawn.
  if (!ui || !show) return;
  // A reference into the resource, not a copy: language_selector writes through it, and the labels
  // drawn after it in the same frame already use the new language.
  uint8_t& lang = world.resource<resources::Localization>().value;
  const bool has_secret = world.resource<resources::Secret>().value.has_value();

  begin_menu_page(*ui, "settings");
  menu_header(world, *ui);
  if (platform::ui::stretched_button(localization::pick(lang, kBack))) set_next_state(world, GameFlow::GameMenu);
  platform::ui::empty_label();
  if (has_secret) {
    platform::ui::centered_label("ID: " + world.resource<resources::Secret>().value->id);
    platform::ui::empty_label();
  }
  if (platform::ui::stretched_button(localization::pick(lang, kControls))) {
    set_next_state(world, GameFlow::GameMenuControls);
  }
  const uint8_t before = lang;
  language_selector(lang);
  // Compared with the value from before the drop-down, so the store is written on a change and not
  // in every frame.
  if (lang != before) store_language(world.resource<resources::KvStore>(), lang);
  // has_secret is tested first, so without a secret the button is not drawn at all.
  if (has_secret && platform::ui::stretched_button(localization::pick(lang, kShowSecret))) {
    show->text.clear();
    show->store_failed = false;
    // The same button opens and closes the window, and each opening begins with the explanation
    // rather than with the secret itself.
    show->open = !show->open;
    show->view = ShowSecret::explanation;
  }
  platform::ui::empty_label();
  // "##bottom" is not displayed but makes the id differ from that of the button with the same
  // label at the top.
  if (platform::ui::stretched_button(std::string(localization::pick(lang, kBack)) + "##bottom")) {
    set_next_state(world, GameFlow::GameMenu);
  }
  end_menu_page();

  // Drawn after the page has ended, as a window of its own rather than an item in the column. A
  // click on the button above shows it in the same frame.
  if (show->open) secret_window(world, *ui, lang, *show);
}

void log_settings_entered(World&) { logger()->info("settings screen"); }

// The enter systems run once per visit and supply the ShowSecret that the per-frame system needs;
// the per-frame system runs only while the settings state is active.
void add_settings_screen(platform::app::App& app) {
  app.add_systems(platform::app::on_enter(GameFlow::GameMenuSettings),
                  platform::app::systems(init_game_menu_settings, log_settings_entered));
  app.add_systems(platform::app::Update,
                  platform::app::systems(game_menu_settings).run_if(platform::app::in_state(GameFlow::GameMenuSettings)));
}

}  // namespace kestrava::game_menu::menu_ui
