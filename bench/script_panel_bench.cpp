// CPU time of one frame of the script panel with a 500-step script in a windowless GUI (the GUI's
// vertex lists are built; nothing is rasterised).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/core/resources.hpp"
#include "game/input/input.hpp"
#include "game/menus/game_ui.hpp"
#include "game/tests/headless_gui.hpp"

namespace {

void BM_ScriptPanelFrame500Steps(benchmark::State& bench) {
  using namespace kestrava;
  platform::app::App app;
  test_support::HeadlessGui gui(app.world(), 1.5f);
  app.insert_resource(input_conf::default_input_conf());
  app.insert_resource(resources::Localization{});
  app.add_event<input::PlayerScriptInput>();
  std::vector<gameplay_sim::ScriptItem> items;
  for (int i = 0; i < 500; ++i) items.push_back({{i % 2 == 0, i % 3 == 0}, static_cast<uint32_t>(10 + i)});
  app.insert_resource(input::PlayerScript{gameplay_sim::Script::from_items(items)});
  app.insert_resource(input::ReplayScript{});
  app.insert_resource(resources::LevelStartUiWorkaround{0.0});
  app.add_systems(platform::app::Update, game_ui::player_script_ui);
  app.world().resource<platform::app::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(16);
  // Past the empty first moment, the help window open, the pointer over the list.
  for (int i = 0; i < 100; ++i) gui.frame(app);
  app.world().resource<game_ui::InGameHelpUi>().shown = true;
  gui.mouse_at(1180.0f, 300.0f);
  for (auto _ : bench) gui.frame(app);
}
BENCHMARK(BM_ScriptPanelFrame500Steps)->Unit(benchmark::kMicrosecond);

}  // namespace
