// The enter chain and the exit pair of play.
#include "game/play/level_loading.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "game/core/components.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/core/ui_state.hpp"
#include "game/input/input.hpp"
#include "game/input/input_conf/controls.hpp"
#include "game/play/snapshot_store.hpp"
#include "game/play/update.hpp"
#include "krlevels/tutorial.hpp"
#include "platform/app/state.hpp"
#include "platform/app/time.hpp"
#include "platform/log/log.hpp"

namespace kestrava::level_loading {

using platform::app::Commands;
using platform::app::World;

namespace {

auto logger() { return platform::log::get(log_target); }

}  // namespace

// The tutorial flag is tested before GameLevel, so a level chosen earlier does not matter while
// the flag is set. The simulation is only queued here; the flush that follows in register_play
// puts it into the world for the scene builders.
void init_sim(World& world, Commands& commands) {
  // Queued ahead of the branches, so it is set on each path, including those that build no
  // simulation.
  commands.insert_resource(
      resources::LevelStartUiWorkaround{world.resource<platform::app::VirtualTime>().elapsed_secs_f64()});
  if (world.resource<resources::IsTutorial>().value) {
    const gameplay_sim::Level tutorial = krlevels::tutorial_level();
    commands.insert_resource(resources::Simulation{gameplay_sim::LevelSim::new_sim(tutorial).value()});
    return;
  }
  const auto* chosen = world.get_resource<resources::GameLevel>();
  const gameplay_sim::Level* level =
      chosen ? world.resource<resources::Levels>().get(chosen->id) : nullptr;
  if (level == nullptr) {
    // Nothing is built for an id outside the built-in set; the scene builders find no simulation and
    // the game goes back to the level list.
    logger()->error("no built-in level with id \"{}\", back to the level list", chosen ? chosen->id : "");
    // clear_level leaves the Simulation in place on exit, so one from an earlier play may still
    // exist. Without this removal the scene builders would find it and draw the wrong level.
    commands.remove_resource<resources::Simulation>();
    world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenuPlay);
    return;
  }
  auto sim = gameplay_sim::LevelSim::new_sim(*level);
  // A known level can still be refused by new_sim. It takes the same way out as an unknown id: log
  // the reason, drop any old simulation, request the level list.
  if (!sim) {
    logger()->error("level \"{}\" cannot be built: {}; back to the level list", chosen->id, sim.error());
    commands.remove_resource<resources::Simulation>();
    world.resource<platform::app::NextState<game_flow::GameFlow>>().set(game_flow::GameFlow::GameMenuPlay);
    return;
  }
  commands.insert_resource(resources::Simulation{std::move(sim).value()});
}

// Each insert replaces the value left by the previous play, since clear_level does not reset
// these. A new per-level resource needs a line here, or its state carries over into the next
// level.
void init_level_resources(World& world, Commands& commands) {
  commands.insert_resource(game_ui::HoverUi{});
  commands.insert_resource(game_ui::IsHideUi{});
  commands.insert_resource(resources::Snapshots{});
  commands.insert_resource(input::ReplayScript::idle());
  commands.insert_resource(resources::SubmittedTime{});
  commands.insert_resource(update::FrameFinishes{});
  commands.insert_resource(game_ui::ScriptStringUi{});
  commands.insert_resource(game_ui::InGameHelpUi{});
  commands.insert_resource(resources::ScrollSmooth{});
  // Rebuilt from the bindings on each entry, so a play starts with the bindings as they stand at
  // that moment.
  commands.insert_resource(
      input_conf::controls_from_bindings(world.resource<input_conf::InputConf>().bindings));
  commands.insert_resource(resources::StepFocus{});
}

void init_script_store(World& world, Commands& commands) {
  const std::string level_id = world.get_resource<resources::GameLevel>()
                                   ? world.resource<resources::GameLevel>().id
                                   : std::string();
  const resources::KvStore& store = world.resource<resources::KvStore>();
  // Stays a default script unless a source below fills it; the tutorial skips both sources and
  // keeps it.
  gameplay_sim::Script script;
  if (!world.resource<resources::IsTutorial>().value) {
    auto& custom = world.resource<resources::CustomScript>().value;
    if (custom) {
      // A custom script is used once: it is moved out and the optional is reset. Otherwise the
      // next entry, even to another level, would load it again instead of that level's stored
      // script.
      script = std::move(*custom);
      custom.reset();
    } else {
      // A failed read, a missing value and a text that is not a step-form script all start afresh.
      // The store logs a failed read itself; an unreadable value is said here, once per entry.
      auto stored = store.get<std::string>(resources::DelayedScriptStore::key_for(level_id));
      if (!stored && stored.error().kind == kvstore::ErrorKind::Parse) {
        logger()->warn("saved script of level \"{}\" is unreadable ({}); using the default script",
                       krclient::messages::escape_text(level_id), stored.error().message);
      } else if (stored && stored.value()) {
        auto read = gameplay_sim::Script::from_step_string(*stored.value());
        if (auto* ok = std::get_if<gameplay_sim::Script>(&read)) {
          script = std::move(*ok);
        } else {
          logger()->warn("saved script of level \"{}\" is not a script the reader takes{}; using the default script",
                         krclient::messages::escape_text(level_id),
                         std::get<gameplay_sim::ScriptReadError>(read).too_long ? " (too long)" : "");
        }
      }
    }
  }
  commands.insert_resource(input::PlayerScript{std::move(script)});
  // The command runs after this function has returned, so the lambda holds its own copies of the
  // id and the store handle; captured references to the local id would dangle.
  commands.add([level_id, store](World& w) { w.emplace_resource<resources::DelayedScriptStore>(level_id, store); });
}

// Runs at the end of both the enter and the exit chain, so one stay in play raises the number by
// two: 4 in the menu becomes 5 in play and 6 after leaving, and the next play gets 7. A number
// remembered in one play therefore matches neither the menu after it nor a later play.
void bump_session(World& world, Commands& commands) {
  const uint64_t next = world.resource<resources::SessionId>().value + 1;
  commands.insert_resource(resources::SessionId{next});
}

void clear_level(World& world, Commands& commands) {
  // Only entities tagged Level are looked up; their children go with them. A scene entity must
  // therefore carry the tag or hang below one that does, or it would outlive the level.
  for (auto [e] : world.query<platform::app::Entity, platform::app::With<tags::Level>>()) {
    commands.entity(e).despawn_recursive();
  }
  commands.remove_resource<resources::DelayedScriptStore>();
  // init_sim looks at this flag first, so leaving it set would start the tutorial again when an
  // ordinary level is chosen.
  commands.insert_resource(resources::IsTutorial{false});
}

void register_play(World& world) {
  using game_flow::GameFlow;
  using platform::app::on_enter;
  using platform::app::on_exit;
  using platform::app::systems;
  // The order matters. Commands take effect only when flushed, and the builders look for the
  // Simulation in the world and return early without it, so the flush must stay between init_sim
  // and them. After a failed init_sim the same early return leaves the static scene empty.
  world.add_systems(on_enter(GameFlow::Play),
                    systems(init_sim, platform::app::flush_commands, init_tutorial, init_level_resources,
                            init_script_store, load_rocket, load_background, load_box_platforms, load_platforms,
                            load_crystals, load_traps, load_exits, load_time_counter, bump_session));
  world.add_systems(on_exit(GameFlow::Play), systems(clear_level, bump_session));
}

}  // namespace kestrava::level_loading
