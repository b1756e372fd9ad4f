// Start-up systems and the loading phase's checks.
#include <algorithm>
#include <string>
#include <utility>

#include "game/assets/asset_wait.hpp"
#include "game/assets/registry.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/input/input_conf.hpp"
#include "game/startup/startup.hpp"
#include "platform/app/state.hpp"
#include "platform/app/transform.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/components.hpp"
#include "platform/log/log.hpp"

namespace kestrava::startup {

namespace {

// Takes the game from program start to the main menu. setup starts the model load and applies the
// stored language and bindings, keeping the present values when a stored one cannot be used. Two
// flags in Loading then gate the menu: wait_gltf_load sets one here, and the connect task's last
// command sets the other, so the two may finish in either order.
auto logger() { return platform::log::get(log_target); }

// All or nothing: every failed check returns before the insert, so stored bindings are never mixed
// with the defaults.
void apply_stored_bindings(const resources::KvStore& store, platform::app::Commands& commands) {
  auto stored = store.get<kvstore::kvrecords::messages::StoredBindings>(input_key);
  if (!stored) {
    // A database failure has its own line from the store; an unreadable value is said here.
    if (stored.error().kind == kvstore::ErrorKind::Parse) {
      logger()->warn("stored key bindings are unreadable ({}); using the default bindings", stored.error().message);
    }
    return;
  }
  // A successful read can still hold no value, when nothing was stored; that is no error, so it
  // gets no warning.
  if (!stored.value()) return;
  auto converted = input_conf::action_confs_from_records(*stored.value());
  if (!converted) {
    logger()->warn("stored key bindings name an unknown action, key or button; using the default bindings");
    return;
  }
  // A list that leaves an action unbound would leave the player without that control.
  for (size_t a = 0; a < input_conf::action_count; ++a) {
    // The cast relies on the actions being numbered from 0 to action_count - 1 without gaps.
    const auto action = static_cast<input_conf::InputAction>(a);
    const bool bound = std::any_of(converted->begin(), converted->end(),
                                   [action](const input_conf::ActionConf& c) { return c.action == action; });
    if (!bound) {
      logger()->warn("stored key bindings do not bind {}; using the default bindings",
                     input_conf::action_name(action));
      return;
    }
  }
  // The list is moved away here, so the check for unbound actions has to come first.
  auto validation = input_conf::validate_bindings(std::move(*converted));
  if (!validation.ok()) {
    logger()->warn("stored key bindings are refused ({}); using the default bindings", validation.error);
    return;
  }
  commands.insert_resource(std::move(*validation.conf));
}

}  // namespace

void setup_camera(platform::app::World&, platform::app::Commands& commands) {
  platform::gfx::Camera2d camera;
  // A free area of ratio 1.6 is narrower than 36 / 20 = 1.8, so the width decides and the view is
  // 36 x 22.5; at ratio 2 the height decides and it is 40 x 20.
  camera.scaling = platform::gfx::ScalingMode::contain(view_width, view_height);
  commands.spawn(std::move(camera), platform::app::Transform{}, platform::app::GlobalTransform{});
}

void setup(platform::app::World& world, platform::app::Commands& commands) {
  logger()->info("version: {}", client_version);

  // Without an asset server no AssetWait is inserted, and wait_gltf_load then leaves assets_ready
  // false.
  if (auto* server = world.get_resource<platform::gfx::AssetServer>()) {
    commands.insert_resource(asset_wait::AssetWait{server->load_gltf(registry::model_path, spdlog::level::err)});
  }

  const auto& store = world.resource<resources::KvStore>();
  auto lang = store.get<std::string>(lang_key);
  if (!lang) {
    if (lang.error().kind == kvstore::ErrorKind::Parse) {
      logger()->warn("stored language is unreadable ({}); using English", lang.error().message);
    }
  } else if (lang.value()) {
    if (*lang.value() == "en") {
      world.resource<resources::Localization>().value = 0;
    } else if (*lang.value() == "ru") {
      world.resource<resources::Localization>().value = 1;
    } else {
      logger()->warn("stored language is neither \"en\" nor \"ru\"; using English");
    }
  }
  apply_stored_bindings(store, commands);
}

void wait_gltf_load(platform::app::World& world, platform::app::Commands& commands) {
  auto* loading = world.get_resource<resources::Loading>();
  if (!loading || loading->assets_ready) return;
  const auto* wait = world.get_resource<asset_wait::AssetWait>();
  if (!wait) return;
  const platform::gfx::GltfDocument* model = wait->model.get();
  if (!model) return;
  registry::insert_with_effect_templates(commands, registry::build(world, *model));
  // Set last and directly on the world, so the check at the top stops the next call from building
  // the registry again.
  world.resource<resources::Loading>().assets_ready = true;
}

void wait_load(platform::app::World& world) {
  const auto* loading = world.get_resource<resources::Loading>();
  if (loading && loading->assets_ready && loading->backend_done) {
    world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenu);
  }
}

void after_load_cleanup(platform::app::World&, platform::app::Commands& commands) {
  commands.remove_resource<asset_wait::AssetWait>();
  // Once Loading is gone, both wait functions return at their null checks.
  commands.remove_resource<resources::Loading>();
}

}  // namespace kestrava::startup
