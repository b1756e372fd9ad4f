// The play loop: the fixed-step simulation tick, the rewind after script edits, and the displays that
// follow the run's progress (time counter, finish-time text, tutorial hints).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/core/events.hpp"
#include "gameplay_sim/script.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::update {

inline constexpr const char* log_target = "kestrava::update";

// Whether a side's next hard contact may sound. Lives as long as the application.
struct HitArmed {
  std::array<bool, 2> side{false, false};
};

// The finishes reached by the frame's ticks, each with the tick its step started from. They count
// only once the frame's edits are applied: an edit that rewinds to or before that tick takes the
// finish back with the rest of the run it abandons.
struct FrameFinishes {
  std::vector<std::pair<uint32_t, events::SubmitSolution>> runs;
};

// Fixed step, in play: saves the state, steps the simulation with the player's script and turns the
// result into flags, effects, sounds, the finish text and a finish waiting in FrameFinishes.
void simulation_step(platform::app::World& world, platform::app::Commands& commands);

// Every frame in play, after the frame's edits: carries out a pending replay request.
void replay_simulation(platform::app::World& world, platform::app::Commands& commands);

// Every frame in play, after the replay: sends SubmitSolution for each finish the frame kept.
void send_finishes(platform::app::World& world);

// Every frame in play: the counter shows the number of saved ticks / 100.
void update_time_counter(platform::app::World& world);

// Every frame in play: the finish-time text rises, pulses and goes after 4 s.
void animate_finish_time_text(platform::app::World& world, platform::app::Commands& commands);

// Every frame in the tutorial: the hint for the script as it stands.
void update_tutorial_text(platform::app::World& world);

// Scene sync, every frame in play: the state after the frame's last tick carried into the scene.
void sync_rigid_body_position(platform::app::World& world);
void sync_crystal_visibility(platform::app::World& world);
void sync_exit_cross_visibility(platform::app::World& world);
void sync_exit_particles_state(platform::app::World& world);
void animate_hover(platform::app::World& world);
void flash_engine_on_start(platform::app::World& world);
void sync_rocket_engine_sound(platform::app::World& world, platform::app::Commands& commands);
void sync_rocket_sliding_sound(platform::app::World& world);

// The hint index 0..6 for a tutorial script, and its text in the language (0 English, 1 Russian).
int tutorial_hint(const gameplay_sim::Script& script);
const char* tutorial_hint_text(int hint, uint8_t language);

// ticks / 100 with two decimals: 1234 -> "12.34".
std::string format_ticks(uint32_t ticks);

// ---- surface and engine effects: every frame in play, each emitter's settings rewritten from the
// state the last tick left (no state of their own, no allocation).

// A flame or smoke trail emits while its engine fires and the rocket is shown.
void exhaust_effect(platform::app::World& world);
// The two gas streams blow along the ground below a firing rocket (one ray cast through the
// simulation's query structure).
void sync_surface_gas_stream_effect(platform::app::World& world);
// Dust kicked up by the leg on the side the rocket slides towards.
void sync_surface_dust_effect(platform::app::World& world);
// The sliding holders follow their side's contact point and stay there after lift-off.
void sync_sliding_effect_position(platform::app::World& world);
// Sparks at a sliding leg, denser the faster it slides.
void sync_sliding_sparks_effect(platform::app::World& world);

}  // namespace kestrava::update
