// The application build.
#include "game/main.hpp"

#include <string>
#include <utility>

#include "game/bg_compute.hpp"
#include "game/events.hpp"
#include "game/game_flow.hpp"
#include "game/input.hpp"
#include "game/resources.hpp"
#include "game/startup.hpp"
#include "platform/fatal.hpp"
#include "platform/gfx/render_settings.hpp"

namespace kestrava::main {

namespace {

// Assembles the application object without running it. The level set is first reshaped into the
// Levels resource, its ids and levels moved rather than copied. build_app then gives the app its
// first state, its resources, events and fixed step, and registers the backend connection for
// startup and the background task handler for updates. The settings store is the one resource here
// whose creation is checked for failure.
resources::Levels levels_of(krlevels::LevelSet set) {
  resources::Levels levels;
  levels.ids = std::move(set.ids);
  for (auto& [id, level] : set.levels) levels.by_id.emplace(id, std::move(level));
  return levels;
}

}  // namespace

platform::app::App build_app(BuildOptions options) {
  using game_flow::GameFlow;
  platform::app::App app;
  resources::Levels levels = levels_of(std::move(options.levels));

  app.init_state(GameFlow::LoadGame);

  app.insert_resource(platform::gfx::Msaa{4});
  app.insert_resource(platform::gfx::ClearColor{0.75f, 0.75f, 0.85f, 1.0f});
  app.insert_resource(resources::OnlineStatus{});
  app.insert_resource(resources::Loading{});
  app.insert_resource(std::move(levels));
  app.insert_resource(resources::Localization{});
  {
    auto store = resources::KvStore::open();
    // The check has to come before value() is taken below, since a failed open holds an error and
    // no store.
    if (!store) platform::fatal("failed to init kvstore: " + store.error().message);
    app.insert_resource(std::move(store).value());
  }
  app.insert_resource(resources::Secret{});
  app.insert_resource(resources::Online{});
  app.insert_resource(resources::Ranks{});
  app.insert_resource(resources::SessionId{});
  app.insert_resource(resources::IsTutorial{});
  app.insert_resource(resources::CustomScript{});
  // Starts with the default bindings. The key-binding screen reads this resource on entry and
  // replaces it when its table is saved.
  app.insert_resource(input_conf::default_input_conf());
  app.insert_resource(resources::InputFlags{});

  app.add_event<input::PlayerScriptInput>();
  app.add_event<events::PlayerWaitChange>();
  app.add_event<events::SubmitSolution>();
  app.add_event<events::PlayScriptFromSolution>();

  // 100 steps per second make one fixed step 10 ms long.
  app.set_fixed_timestep_hz(100.0);

  app.add_systems(platform::app::Startup,
                  [server = options.server](platform::app::World& world, platform::app::Commands& commands) {
                    startup::connect_backend(world, commands, server);
                  });
  app.add_systems(platform::app::Update, bg_compute::handle_tasks);
  return app;
}

}  // namespace kestrava::main
