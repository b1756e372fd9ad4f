// A headless application in play: built as the program builds it, with a private data folder, no
// sound device and a game clock that advances by a fixed step per frame.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "game/app/main.hpp"
#include "game/core/events.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/effects/templates/exit_suction_effect.hpp"
#include "game/effects/templates/hit_sparks_effect.hpp"
#include "game/effects/templates/rocket_engine_effect.hpp"
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "game/effects/templates/sliding_sparks_effect.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/effects/templates/surface_dust_effect.hpp"
#include "game/effects/templates/surface_gas_stream_effect.hpp"
#include "game/input/input.hpp"
#include "game/play/snapshot_store.hpp"
#include "game/tests/test_support.hpp"
#include "krlevels/tutorial.hpp"

namespace kestrava::test_support {

inline std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

inline gameplay_sim::Script script_from(const std::string& text) {
  auto read = text.starts_with("!") ? gameplay_sim::Script::from_norm_string(text)
                                    : gameplay_sim::Script::from_step_string(text);
  return std::get<gameplay_sim::Script>(read);
}

// Loading never finishes without the assets, so the effect templates it would insert come from
// their own constructors (empty images: the particles exist, they just draw nothing).
inline void insert_effect_templates(platform::app::App& app) {
  app.insert_resource(spawn_effect::SpawnEffect{});
  app.insert_resource(hit_sparks_effect::HitSparksEffect{});
  app.insert_resource(sliding_sparks_effect::SlidingSparksEffect{});
  app.insert_resource(surface_dust_effect::SurfaceDustEffect{});
  app.insert_resource(surface_gas_stream_effect::SurfaceGasStreamEffect{});
  app.insert_resource(rocket_explosion_effect::RocketExplosionEffect{});
  app.insert_resource(rocket_engine_effect::RocketEngineEffect{});
  app.insert_resource(rocket_engine_smoke_effect::RocketEngineSmokeEffect{});
  app.insert_resource(exit_suction_effect::ExitSuctionEffect{});
}

class PlayApp {
 public:
  // `ticks_per_frame` fixed ticks run in every frame.
  explicit PlayApp(int ticks_per_frame = 1) : app_(make(ticks_per_frame)) { app_.update(); }

  platform::app::App& app() { return app_; }
  platform::app::World& world() { return app_.world(); }

  void enter(const std::string& level_id, bool tutorial = false) {
    world().insert_resource(resources::GameLevel{level_id, ""});
    world().insert_resource(resources::IsTutorial{tutorial});
    request(game_flow::GameFlow::Play);
  }
  void enter_tutorial() { enter(krlevels::tutorial_level().id, true); }
  void leave() { request(game_flow::GameFlow::GameMenuPlay); }
  void request(game_flow::GameFlow to) {
    world().resource<platform::app::NextState<game_flow::GameFlow>>().set(to);
    app_.update();
  }
  game_flow::GameFlow state() { return world().resource<platform::app::State<game_flow::GameFlow>>().get(); }

  gameplay_sim::LevelSim& sim() { return world().resource<resources::Simulation>().sim; }
  resources::Snapshots& snapshots() { return world().resource<resources::Snapshots>(); }
  gameplay_sim::Script& script() { return world().resource<input::PlayerScript>().script; }

  // Frames until the simulation reaches `tick` (a frame may overshoot by its extra ticks).
  void run_to(uint32_t tick) {
    while (sim().tick < tick) app_.update();
  }
  // Frames until a finish is submitted or the tick limit passes; the submitted tick.
  std::optional<uint32_t> run_to_finish(uint32_t limit) {
    while (sim().tick < limit) {
      app_.update();
      const auto& sent = world().events<events::SubmitSolution>().all();
      if (!sent.empty()) return sent.back().get().tick_count;
    }
    return std::nullopt;
  }

 private:
  static platform::app::App make(int ticks_per_frame) {
    // A driver that does not exist: the audio layer runs silent and one-shot sounds end at once.
    setenv("ALSOFT_DRIVERS", "kr-no-such-driver", 1);
    krclient::kr_http::ServerConfig offline{"https://127.0.0.1:9", "", std::chrono::milliseconds(200),
                                            std::chrono::milliseconds(400)};
    platform::app::App app =
        main::build_app({krlevels::built_in_levels(), offline, std::filesystem::path("/nonexistent-assets")});
    app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10 * ticks_per_frame)});
    insert_effect_templates(app);
    return app;
  }

  DataHome home_;
  platform::app::App app_;
};

}  // namespace kestrava::test_support
