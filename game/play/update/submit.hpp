// Sending finished runs to the game server and the record badges its answers bring: one submission
// per distinct finish tick count per stay in a level, online and outside the tutorial only; a "New
// rank" or "New PB" badge in the middle of the play view if the player is still in that stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/core/events.hpp"
#include "game/play/update.hpp"
#include "krclient/kr_http.hpp"
#include "platform/app/command_queue.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/events.hpp"
#include "platform/app/world.hpp"

namespace kestrava::update {

// World-space badge placement: in front of everything in the scene, at the size of the scene texts.
inline constexpr float record_badge_z = 100.0f;
inline constexpr float record_badge_scale = 0.021f;
inline constexpr float record_badge_seconds = 5.0f;
inline constexpr float new_record_volume = 0.3f;

// What the submission task hands over with the run.
struct SubmitInput {
  std::string token;
  std::string level_id;
  std::string script_text;
  uint32_t tick_count = 0;
  uint64_t session = 0;
};

// Per frame in play: turns the frame's finished runs into submissions.
void submit_solution(platform::app::World& world, platform::app::Commands& commands,
                     platform::app::EventReader<events::SubmitSolution>& reader);

// The submission's body; blocks its worker until the exchange ends. No queue for a failed exchange
// or a reply without a result; an empty queue when the run is neither a new rank nor a new best.
std::optional<platform::app::CommandQueue> submit_task(SubmitInput input, krclient::kr_http::ServerConfig server);

// The badge texts, e.g. "New PB! 12.34s" and "New rank 3! 12.34s".
std::string new_pb_text(uint8_t language, uint32_t tick_count);
std::string new_rank_text(uint8_t language, int64_t rank, uint32_t tick_count);

// Result commands: show the badge and play the fanfare, only while SessionId still is `session`.
void show_new_pb(platform::app::World& world, uint64_t session, uint32_t tick_count);
void show_new_rank(platform::app::World& world, uint64_t session, int64_t rank, uint32_t tick_count);

// Per frame in play: removes badges shown five seconds of game time ago or earlier.
void animate_new_record_text(platform::app::World& world, platform::app::Commands& commands);


}  // namespace kestrava::update
