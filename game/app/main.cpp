// The application build.
#include "game/app/main.hpp"

#include <memory>
#include <string>
#include <utility>

#include "game/assets/registry.hpp"
#include "game/core/bg_compute.hpp"
#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/effects/dust.hpp"
#include "game/input/input.hpp"
#include "game/menus/ask_restart_ui.hpp"
#include "game/menus/controls_screen.hpp"
#include "game/menus/game_ui.hpp"
#include "game/menus/load_ui.hpp"
#include "game/menus/menu_ui.hpp"
#include "game/menus/online_tasks.hpp"
#include "game/menus/play_ui.hpp"
#include "game/menus/settings_ui.hpp"
#include "game/play/level_loading.hpp"
#include "game/play/update.hpp"
#include "game/play/update/submit.hpp"
#include "game/startup/startup.hpp"
#include "platform/audio/audio.hpp"
#include "platform/fatal.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/render_settings.hpp"
#include "platform/gfx/window.hpp"
#include "platform/input/input.hpp"
#include "platform/ui/ui.hpp"

#include <unistd.h>

namespace kestrava::main {

namespace {

// Takes the set by value because it empties it: the id list moves over whole, so the order of the
// level list is kept, and the levels go into a map for lookup by id. Nothing here checks that each
// listed id has a level.
resources::Levels levels_of(krlevels::LevelSet set) {
  resources::Levels levels;
  levels.ids = std::move(set.ids);
  // The id is copied because it serves as the key, while the level itself is moved out. With
  // emplace, an id that is already present would keep its first level.
  for (auto& [id, level] : set.levels) levels.by_id.emplace(id, std::move(level));
  return levels;
}

}  // namespace

// Follows the Linux link to the running executable, so the result does not depend on the working
// directory: a program at /opt/game/kestrava looks for /opt/game/assets.
std::filesystem::path default_assets_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On failure read_symlink gives an empty path, and its parent joined with "assets" would be a
  // relative path, found or missed depending on the working directory. The check keeps that case
  // on the fallback.
  if (!ec) {
    const std::filesystem::path beside = exe.parent_path() / "assets";
    if (std::filesystem::is_directory(beside, ec)) return beside;
  }
  // The fallback is fixed when the program is compiled and is returned without a look at the disk.
  return KR_ASSETS_DIR;
}

// The options are taken by value and partly consumed: the levels and the loopback are moved out,
// while the server settings are copied because they are needed twice.
platform::app::App build_app(BuildOptions options) {
  using game_flow::GameFlow;
  platform::app::App app;
  resources::Levels levels = levels_of(std::move(options.levels));

  // The starting state decides which of the conditional systems below run first: those tied to
  // LoadGame.
  app.init_state(GameFlow::LoadGame);

  app.insert_resource(platform::gfx::Msaa{4});
  app.insert_resource(platform::gfx::ClearColor{0.75f, 0.75f, 0.85f, 1.0f});
  app.insert_resource(resources::OnlineStatus{});
  app.insert_resource(resources::Loading{});
  app.insert_resource(std::move(levels));
  app.insert_resource(resources::Localization{});
  {
    // Opening can succeed and still report a damaged copy; StoreReset keeps that fact as a flag
    // for later. The lines after the check rely on fatal not returning, since they read the value
    // of the result.
    auto store = resources::KvStore::open_recovering();
    if (!store) platform::fatal("failed to init kvstore: " + store.error().message);
    app.insert_resource(resources::StoreReset{store.value().damaged_copy.has_value()});
    app.insert_resource(std::move(store).value().store);
  }
  app.insert_resource(resources::Secret{});
  app.insert_resource(resources::Online{});
  app.insert_resource(resources::Ranks{});
  app.insert_resource(resources::SessionId{});
  app.insert_resource(resources::IsTutorial{});
  app.insert_resource(resources::CustomScript{});
  app.insert_resource(resources::SubmittedTime{});
  app.insert_resource(resources::Overview{});
  app.insert_resource(resources::LeaderboardTop{});
  app.insert_resource(game_menu::menu_ui::ScriptDownload{});
  // Copied, not moved: the start-up lambda further down takes its own copy from the same options,
  // and a move here would hand it an emptied configuration.
  app.insert_resource(resources::Server{options.server});
  app.insert_resource(input_conf::default_input_conf());
  app.insert_resource(input::InputFlags{});

  app.add_event<input::PlayerScriptInput>();
  app.add_event<events::PlayerWaitChange>();
  app.add_event<events::SubmitSolution>();
  app.add_event<events::PlayScriptFromSolution>();

  app.insert_resource(platform::gfx::WindowSettings{"Kestrava", 1280, 720, 180, 120, true});
  platform::gfx::add_asset_plugin(app, options.assets_dir);
  if (options.audio_loopback) {
    platform::audio::install(app, std::move(*options.audio_loopback));
  } else {
    platform::audio::install(app);
  }
  platform::input::install(app);
  // One fixed step is 10 ms of game time, so a minute of it is 6000 ticks. The simulation step
  // registered under FixedUpdate runs at this rate, whatever the frame rate.
  app.set_fixed_timestep_hz(100.0);
  // The GUI's fonts at the sizes the screens use; the scale is set at start-up.
  app.insert_resource(platform::ui::UiFontConfig{registry::ui_font_path, game_ui::default_text_size,
                                                 {game_ui::loading_text_size}});
  app.init_resource<platform::ui::UiTextures>();
  dust::Dust{}.build(app);

  using platform::app::in_state;
  using platform::app::on_enter;
  using platform::app::on_exit;
  using platform::app::systems;
  namespace menu_ui = game_menu::menu_ui;

  app.add_systems(platform::app::Startup,
                  systems(startup::setup_camera, startup::setup,
                          [server = options.server](platform::app::World& world, platform::app::Commands& commands) {
                            // The lambda owns its copy of the server settings because it runs
                            // after build_app has returned, when options no longer exists.
                            startup::connect_backend(world, commands, server);
                          },
                          game_ui::setup_ui_scale));
  // Has no state condition, unlike the screens below, so it runs on every update, also while the
  // game changes from one screen to another.
  app.add_systems(platform::app::Update, bg_compute::handle_tasks);
  app.add_systems(platform::app::Update, systems(startup::wait_load, startup::wait_gltf_load, load_ui::load_ui)
                                             .run_if(in_state(GameFlow::LoadGame)));
  app.add_systems(on_exit(GameFlow::LoadGame), startup::after_load_cleanup);
  app.add_systems(on_enter(GameFlow::GameMenu), menu_ui::log_menu_entered);
  app.add_systems(platform::app::Update, systems(menu_ui::game_menu).run_if(in_state(GameFlow::GameMenu)));
  app.add_systems(on_enter(GameFlow::GameMenuPlay), systems(menu_ui::init_game_menu_play, menu_ui::fetch_ranks));
  app.add_systems(on_enter(GameFlow::GameMenuTop), menu_ui::init_game_menu_top);
  {
    // One reader for both screens: a choice is handled once, whichever screen runs.
    auto chosen = std::make_shared<platform::app::EventReader<events::PlayScriptFromSolution>>();
    // Both registrations below copy this lambda, but the copies share one reader through the
    // pointer. With a reader each, a choice already handled on one screen could still look unread
    // to the other. The pointer also lets the reader advance although the lambda is not mutable.
    auto process = [chosen](platform::app::World& w, platform::app::Commands& c) {
      menu_ui::process_play_script_from_solution(w, c, *chosen);
    };
    app.add_systems(platform::app::Update,
                    systems(menu_ui::game_menu_play, process).run_if(in_state(GameFlow::GameMenuPlay)));
    app.add_systems(platform::app::Update,
                    systems(menu_ui::game_menu_top, process).run_if(in_state(GameFlow::GameMenuTop)));
  }
  app.add_systems(on_exit(GameFlow::GameMenuPlay), menu_ui::clear_download_note);
  app.add_systems(on_exit(GameFlow::GameMenuTop), menu_ui::clear_download_note);
  app.add_systems(platform::app::Update,
                  systems(menu_ui::game_menu_loading_script).run_if(in_state(GameFlow::GameMenuLoadingScript)));
  menu_ui::add_settings_screen(app);
  game_menu::controls_ui::add_controls_screen(app);
  app.add_systems(platform::app::Update, systems(ask_restart_ui::ui).run_if(in_state(GameFlow::AskRestart)));
  level_loading::register_play(app.world());
  // Under FixedUpdate this can run several times in one frame or not at all, while the play group
  // below runs once per frame. The condition stops the ticks outside Play.
  app.add_systems(platform::app::FixedUpdate, systems(update::simulation_step).run_if(in_state(GameFlow::Play)));
  // Leaving play puts the game clock back to full speed, so slow motion never reaches the menus.
  app.add_systems(on_exit(GameFlow::Play), input::reset_game_speed);
  {
    // Play. The order that matters: the edits of the frame (keys, wheel, the script panel) are made
    // and applied together, then the run is rewound to the earliest tick they change, and only then
    // are the frame's finishes sent, so no finish of an abandoned run is submitted. The replay runs
    // before the next fixed tick, so no tick ever steps a state under a script it does not belong to.
    // Escape (back_to_menu) is the way back to the level list.
    auto finished = std::make_shared<platform::app::EventReader<events::SubmitSolution>>();
    // The parts are joined into one list because their order has to hold across all of them:
    // script panel, input, replay and finishes, scene, effects. A new system therefore belongs at
    // the position its data needs, not simply at the end.
    platform::app::SystemGroup play = systems(game_ui::player_script_ui);
    platform::app::SystemGroup input_group = input::input_systems();
    for (auto& system : input_group.systems) play.systems.push_back(std::move(system));
    platform::app::SystemGroup after_edits = systems(
        update::replay_simulation, update::send_finishes,
        [finished](platform::app::World& w, platform::app::Commands& c) { update::submit_solution(w, c, *finished); },
        update::animate_finish_time_text, update::update_time_counter, update::update_tutorial_text,
        update::animate_new_record_text, game_ui::keep_hint_beside_panel);
    for (auto& system : after_edits.systems) play.systems.push_back(std::move(system));
    // Comes after the replay, so the scene is set from the run as it stands after a rewind, not
    // from the abandoned one.
    platform::app::SystemGroup scene_sync =
        systems(update::sync_rigid_body_position, update::sync_crystal_visibility, update::sync_exit_cross_visibility,
                update::sync_exit_particles_state, update::animate_hover, update::flash_engine_on_start,
                update::sync_rocket_engine_sound, update::sync_rocket_sliding_sound);
    for (auto& system : scene_sync.systems) play.systems.push_back(std::move(system));
    // The flames, smoke, gas streams, dust and sparks join the same group.
    platform::app::SystemGroup surface_effects =
        systems(update::exhaust_effect, update::sync_surface_gas_stream_effect, update::sync_surface_dust_effect,
                update::sync_sliding_effect_position, update::sync_sliding_sparks_effect);
    for (auto& system : surface_effects.systems) play.systems.push_back(std::move(system));
    // One condition covers the whole chain, so none of its systems runs outside Play. The group is
    // moved away here; anything to be added to it must be added before this line.
    app.add_systems(platform::app::Update, std::move(play).run_if(in_state(GameFlow::Play)));
  }
  // The systems registered above first run when the caller updates the app. Their lambdas hold
  // copies or shared pointers, so none refers to a local of this function.
  return app;
}

}  // namespace kestrava::main
