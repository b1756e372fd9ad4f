// The main menu and the shared menu layout.
#include "game/menus/menu_ui.hpp"

#include <algorithm>
#include <string>

#include "game/assets/registry.hpp"
#include "game/core/localization.hpp"
#include "game/core/resources.hpp"
#include "game/startup/startup.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/app/app.hpp"
#include "platform/log/log.hpp"
#include "platform/ui/layout.hpp"

namespace kestrava::game_menu::menu_ui {

namespace {

using localization::Text;
using platform::app::NextState;
using game_flow::GameFlow;

// Draws the main menu and supplies the page frame and logo header that go with it. Buttons act by
// request: they set the next game state or send an exit message, and the tutorial also inserts its
// level resources. Starting a level goes through request_play, which checks the id first.
constexpr Text kPlay{"Play", "Играть"};
constexpr Text kTutorial{"Tutorial", "Обучение"};
constexpr Text kSettings{"Settings", "Настройки"};
constexpr Text kExit{"Exit", "Выйти"};
constexpr Text kUpdateRequired{"update required", "требуется обновление"};
constexpr Text kStoreReset{"Settings were damaged and have been reset", "Настройки были повреждены и сброшены"};

void next_state(platform::app::World& world, GameFlow state) {
  world.resource<NextState<GameFlow>>().set(state);
}

}  // namespace

// Opens the panel and then the column inside it; end_menu_page closes them in reverse order. Each
// call needs its counterpart, with no return in between.
void begin_menu_page(const platform::ui::UiContext& ui, const char* id) {
  platform::ui::begin_central_panel(id);
  platform::ui::begin_menu_column(ui, "menu-column", menu_width);
}

void end_menu_page() {
  platform::ui::end_menu_column();
  platform::ui::end_central_panel();
}

void menu_header(platform::app::World& world, const platform::ui::UiContext& ui) {
  platform::ui::empty_label();
  const auto* registry = world.get_resource<registry::Registry>();
  // The logo keeps its 300 x 111.6 shape when the column is narrower than 300 points.
  const float width = std::min(logo_width, platform::ui::column_width() / ui.scale);
  platform::ui::at_column_start();
  // Without a registry the image handle passed is 0. The height follows the width by the logo's
  // ratio: a width of 150 points gives 55.8.
  platform::ui::image(world, ui, registry ? registry->menu_logo : 0, width, width * logo_height / logo_width);
  platform::ui::empty_label();
}

void game_menu(platform::app::World& world, platform::app::Commands& commands) {
  platform::ui::UiContext* ui = platform::ui::context(world);
  if (!ui) return;
  const uint8_t lang = world.resource<resources::Localization>().value;
  const uint8_t status = world.resource<resources::OnlineStatus>().value;

  begin_menu_page(*ui, "main-menu");
  menu_header(world, *ui);
  if (platform::ui::stretched_button(localization::pick(lang, kPlay))) next_state(world, GameFlow::GameMenuPlay);
  if (platform::ui::stretched_button(localization::pick(lang, kTutorial))) {
    const gameplay_sim::Level tutorial = krlevels::tutorial_level();
    // The level and the tutorial flag are queued as resources here because request_play takes only
    // the id and stores nothing. The state changes only if the tutorial's id is among the known
    // levels.
    commands.insert_resource(resources::IsTutorial{true});
    commands.insert_resource(resources::GameLevel{tutorial.id, tutorial.name});
    request_play(world, tutorial.id);
  }
  if (platform::ui::stretched_button(localization::pick(lang, kSettings))) {
    next_state(world, GameFlow::GameMenuSettings);
  }
  platform::ui::empty_label();
  if (platform::ui::stretched_button(localization::pick(lang, kExit))) world.send(platform::app::AppExit{});
  platform::ui::empty_label();
  // Any status but online reads OFFLINE; an outdated client gets that label and the update notice
  // below it.
  if (status == resources::OnlineStatus::online) {
    const ImVec4 green(0.0f, 1.0f, 0.0f, 1.0f);
    platform::ui::centered_label("ONLINE", &green);
  } else {
    const ImVec4 grey(220.0f / 255.0f, 220.0f / 255.0f, 220.0f / 255.0f, 1.0f);
    platform::ui::centered_label("OFFLINE", &grey);
  }
  if (status == resources::OnlineStatus::outdated) {
    platform::ui::centered_label(localization::pick(lang, kUpdateRequired));
  }
  std::string version = "v";
  version += startup::client_version;
  platform::ui::centered_label(version);
  // The note needs the resource both present and set, so a missing one counts as no reset.
  if (const auto* reset = world.get_resource<resources::StoreReset>(); reset && reset->value) {
    const ImVec4 red(1.0f, 0.4f, 0.4f, 1.0f);
    platform::ui::centered_label(store_reset_text(lang), &red);
  }
  end_menu_page();
}

std::string_view store_reset_text(uint8_t language) { return localization::pick(language, kStoreReset); }

void log_menu_entered(platform::app::World& world) {
  platform::log::get(log_target)->info("main menu");
  // Tests the same condition as game_menu, so the log line matches what the menu shows.
  if (const auto* reset = world.get_resource<resources::StoreReset>(); reset && reset->value) {
    platform::log::get(log_target)->info("main menu shows the settings reset note");
  }
}

// An unknown id is logged and returns false with the state unchanged. On success only the state is
// set, so the caller has to provide the level resource, as the tutorial button does.
bool request_play(platform::app::World& world, std::string_view level_id) {
  if (!resources::is_playable_level(world.resource<resources::Levels>(), level_id)) {
    platform::log::get(log_target)->error("refusing to play an unknown level id");
    return false;
  }
  next_state(world, GameFlow::Play);
  return true;
}

}  // namespace kestrava::game_menu::menu_ui
