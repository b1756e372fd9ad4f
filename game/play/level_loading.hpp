// Entering and leaving play: the level's simulation, its scene and rocket, the per-level resources, the
// script to start with, and the session counter. Every system here only reads the world and queues
// commands, so the builders of one transition never see each other's entities.
#pragma once

#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::level_loading {

inline constexpr const char* log_target = "kestrava::level_loading";

// Builds the simulation of the tutorial or of the chosen built-in level, with the moment play began.
// An id that is not a built-in level builds nothing, leaves play again and says so in the log.
void init_sim(platform::app::World& world, platform::app::Commands& commands);
// The per-level resources with their first values.
void init_level_resources(platform::app::World& world, platform::app::Commands& commands);
// The script to start with (the tutorial's new one, a watched solution's, the stored one, or a new
// one) and a fresh delayed store for it.
void init_script_store(platform::app::World& world, platform::app::Commands& commands);
void bump_session(platform::app::World& world, platform::app::Commands& commands);
// Despawns the level scene, writes the pending script and clears the tutorial flag.
void clear_level(platform::app::World& world, platform::app::Commands& commands);

// The scene builders.
void load_background(platform::app::World& world, platform::app::Commands& commands);
void load_box_platforms(platform::app::World& world, platform::app::Commands& commands);
void load_platforms(platform::app::World& world, platform::app::Commands& commands);
void load_crystals(platform::app::World& world, platform::app::Commands& commands);
void load_traps(platform::app::World& world, platform::app::Commands& commands);
void load_exits(platform::app::World& world, platform::app::Commands& commands);
void load_time_counter(platform::app::World& world, platform::app::Commands& commands);
void init_tutorial(platform::app::World& world, platform::app::Commands& commands);
void load_rocket(platform::app::World& world, platform::app::Commands& commands);

// The whole enter chain of play, as the application registers it: init_sim, a flush, the builders.
void register_play(platform::app::World& world);

}  // namespace kestrava::level_loading
