// The settings screen through GUI frames (scale 1, 1280 x 720, the column spanning x 490 to 790): the
// language choice and its one write per change, and the secret window from its explanation to a paste
// that the next start of the game signs in with.
#include <gtest/gtest.h>
#include <imgui.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/menus/settings_ui.hpp"
#include "game/startup/startup.hpp"
#include "game/tests/headless_gui.hpp"
#include "game/tests/test_support.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "platform/log/log.hpp"
#include "tools/test_server/test_server.hpp"

namespace {

using namespace kestrava;
using game_flow::GameFlow;
using game_menu::menu_ui::ShowSecret;
using krclient::messages::Secret;

// Where the widgets are with credentials known (an id label above "Controls").
constexpr float kColumnX = 640.0f;
constexpr float kLanguageY = 263.0f;
constexpr float kShowSecretY = 286.0f;
constexpr float kEnY = 287.0f, kRuY = 304.0f;  // the opened selector's entries
// The secret window at the toolkit's default place.
constexpr float kConfirmX = 395.0f, kConfirmY = 139.0f;
constexpr float kCopyX = 403.0f, kPasteX = 450.0f, kSecretRowY = 113.0f;
constexpr float kOkX = 461.0f, kCancelX = 417.0f, kClipboardX = 310.0f, kPasteRowY = 158.0f;
// The buttons under the "not a secret" note.
constexpr float kNotedRowY = 175.0f;

struct SettingsScreen {
  platform::app::App app;
  std::unique_ptr<test_support::HeadlessGui> gui;

  SettingsScreen(resources::KvStore store, std::optional<Secret> secret) {
    app.insert_resource(resources::Localization{});
    app.insert_resource(std::move(store));
    app.insert_resource(resources::Secret{std::move(secret)});
    app.init_state(GameFlow::GameMenu);
    game_menu::menu_ui::add_settings_screen(app);
    gui = std::make_unique<test_support::HeadlessGui>(w(), 1.0f);
    w().resource<platform::app::NextState<GameFlow>>().set(GameFlow::GameMenuSettings);
    frame();
    frame();
  }
  platform::app::World& w() { return app.world(); }
  void frame() { gui->frame(app); }
  void click(float x, float y) {
    gui->mouse_at(x, y);
    frame();
    gui->mouse_button(0, true);
    frame();
    gui->mouse_button(0, false);
    frame();
    // Away from every widget, and one more frame for a window whose height follows its view.
    gui->mouse_at(5.0f, 700.0f);
    frame();
  }
  ShowSecret& show() { return w().resource<ShowSecret>(); }
  GameFlow state() { return w().resource<platform::app::State<GameFlow>>().get(); }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST(Settings, LanguageIsStoredOncePerChange) {
  test_support::DataHome home;
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  sink->set_pattern("%v");
  auto engine_log = platform::log::get("quarn_sqlite::engine");
  engine_log->sinks().push_back(sink);
  auto writes = [&sink]() {
    std::vector<std::string> out;
    for (const std::string& line : sink->last_formatted()) {
      const std::string l = lower(line);
      if (l.find("insert") != std::string::npos || l.find("update") != std::string::npos) out.push_back(line);
    }
    return out;
  };
  auto stored = [](platform::app::World& w) {
    return w.resource<resources::KvStore>().get<std::string>(startup::lang_key).value();
  };

  SettingsScreen screen(resources::KvStore::open().value(), Secret{"player-7", "pw"});
  EXPECT_TRUE(writes().empty());
  screen.click(kColumnX, kLanguageY);
  screen.click(kColumnX - 40.0f, kRuY);
  EXPECT_EQ(screen.w().resource<resources::Localization>().value, 1);
  EXPECT_EQ(stored(screen.w()), std::optional<std::string>("ru"));
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_NE(lower(writes()[0]).find("insert"), std::string::npos);
  for (int i = 0; i < 5; ++i) screen.frame();
  EXPECT_EQ(writes().size(), 1u);

  // The language already in force writes nothing; a change back updates the row.
  screen.click(kColumnX, kLanguageY);
  screen.click(kColumnX - 40.0f, kRuY);
  EXPECT_EQ(writes().size(), 1u);
  screen.click(kColumnX, kLanguageY);
  screen.click(kColumnX - 40.0f, kEnY);
  EXPECT_EQ(screen.w().resource<resources::Localization>().value, 0);
  EXPECT_EQ(stored(screen.w()), std::optional<std::string>("en"));
  ASSERT_EQ(writes().size(), 2u);
  EXPECT_NE(lower(writes()[1]).find("update"), std::string::npos);
  engine_log->sinks().pop_back();
}

// The whole way of a secret: shown only after the confirmation, copied exactly as shown, a paste that is
// not a secret refused, a pasted secret stored and the restart prompt asked for; none of it in a log line.
TEST(Settings, SecretWindow) {
  test_support::DataHome home;
  const Secret own{"player-7", "own-password-3f9c"};
  const Secret other{"player-9", "other-password-77ad"};
  const std::string other_text = krclient::messages::encoders::json::encode_secret(other);
  ::testing::internal::CaptureStderr();
  SettingsScreen screen(resources::KvStore::open().value(), own);
  ImGui::SetClipboardText("");

  screen.click(kColumnX, kShowSecretY);
  ASSERT_TRUE(screen.show().open);
  EXPECT_EQ(screen.show().view, ShowSecret::explanation);
  // Pressed again, it closes; once more, it opens at the explanation.
  screen.click(kColumnX, kShowSecretY);
  EXPECT_FALSE(screen.show().open);
  screen.click(kColumnX, kShowSecretY);
  // Where "Copy" will be there is nothing yet.
  screen.click(kCopyX, kSecretRowY);
  EXPECT_STREQ(ImGui::GetClipboardText(), "");

  screen.click(kConfirmX, kConfirmY);
  EXPECT_EQ(screen.show().view, ShowSecret::secret);
  screen.click(kCopyX, kSecretRowY);
  EXPECT_STREQ(ImGui::GetClipboardText(), R"({"id":"player-7","password":"own-password-3f9c"})");

  screen.click(kPasteX, kSecretRowY);
  EXPECT_EQ(screen.show().view, ShowSecret::paste);
  EXPECT_EQ(screen.show().text, "");
  for (const char* wrong : {R"({"id":"player-9"})", "player-9 other-password", R"({"id":1,"password":"x"})"}) {
    screen.show().text = wrong;
    EXPECT_FALSE(game_menu::menu_ui::is_secret_text(wrong)) << wrong;
    screen.click(kOkX, kNotedRowY);
    EXPECT_EQ(screen.state(), GameFlow::GameMenuSettings) << wrong;
    EXPECT_EQ(screen.w().resource<resources::KvStore>().get<Secret>(startup::secret_key).value(), std::nullopt);
  }
  // "Cancel" keeps the typed text; "Paste" clears it.
  screen.click(kCancelX, kNotedRowY);
  EXPECT_EQ(screen.show().view, ShowSecret::secret);
  EXPECT_EQ(screen.show().text, R"({"id":1,"password":"x"})");
  screen.click(kPasteX, kSecretRowY);
  EXPECT_EQ(screen.show().text, "");

  // An empty clipboard leaves the buffer alone; a secret on it replaces the buffer and is taken.
  screen.show().text = "typed";
  ImGui::SetClipboardText("");
  screen.click(kClipboardX, kNotedRowY);
  EXPECT_EQ(screen.show().text, "typed");
  ImGui::SetClipboardText((other_text + "\n").c_str());
  screen.click(kClipboardX, kNotedRowY);
  EXPECT_EQ(screen.show().text, other_text + "\n");
  screen.click(kOkX, kPasteRowY);
  EXPECT_EQ(screen.state(), GameFlow::AskRestart);
  EXPECT_EQ(screen.w().resource<resources::KvStore>().get<Secret>(startup::secret_key).value(), other);
  // The credentials in use change only with the restart.
  EXPECT_EQ(screen.w().resource<resources::Secret>().value, own);

  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const Secret& s : {own, other}) EXPECT_EQ(log.find(s.password), std::string::npos) << log;
}

TEST(Settings, NoSecretWindowWithoutCredentials) {
  test_support::DataHome home;
  SettingsScreen screen(resources::KvStore::open().value(), std::nullopt);
  // Without the id label everything moves up a line; "Show secret" is not there at all.
  for (float y = 240.0f; y <= 300.0f; y += 10.0f) {
    screen.click(kColumnX, y);
    screen.click(5.0f, 700.0f);
    EXPECT_FALSE(screen.show().open) << y;
  }
}

// Two installations: the second takes over the first one's account by pasting its secret, and its next
// start signs in with it rather than with its own or a new one.
TEST(Settings, PastedSecretIsUsedAfterTheRestart) {
  kr_test_server::TestServer server;
  const auto config = test_support::config_for(server);
  auto credentials_of = [](const std::optional<startup::ConnectCommands>& queue) -> std::optional<Secret> {
    if (!queue) return std::nullopt;
    for (const auto& c : *queue) {
      if (const auto* s = std::get_if<startup::InsertSecret>(&c)) return s->secret;
    }
    return std::nullopt;
  };

  test_support::DataHome first_home;
  const std::optional<Secret> first = credentials_of(startup::connect_backend_task(resources::KvStore::open().value(), config));
  ASSERT_TRUE(first);

  test_support::DataHome second_home;
  const resources::KvStore second_store = resources::KvStore::open().value();
  const std::optional<Secret> second = credentials_of(startup::connect_backend_task(second_store, config));
  ASSERT_TRUE(second);
  ASSERT_NE(first, second);
  {
    SettingsScreen screen(second_store, second);
    // Straight to the paste field (the way there is the other test's); the shown secret's length
    // would move the buttons of the secret view.
    screen.show().open = true;
    screen.show().view = ShowSecret::paste;
    for (int i = 0; i < 3; ++i) screen.frame();
    ImGui::SetClipboardText(krclient::messages::encoders::json::encode_secret(*first).c_str());
    screen.click(kClipboardX, kPasteRowY);
    screen.click(kOkX, kPasteRowY);
    ASSERT_EQ(screen.state(), GameFlow::AskRestart);
  }

  const auto new_users = [&server]() {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const auto& r) { return r.path == "/api/v1/new-user"; });
  };
  const auto made = new_users();
  EXPECT_EQ(credentials_of(startup::connect_backend_task(second_store, config)), first);
  EXPECT_EQ(new_users(), made);
}

}  // namespace
