// Submission of finished runs and the record badges.
#include "game/play/update/submit.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "game/assets/registry.hpp"
#include "game/core/components.hpp"
#include "game/core/localization.hpp"
#include "game/core/or_none.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "krclient/client/v1/pipe_submit_solution.hpp"
#include "platform/app/task_pool.hpp"
#include "platform/app/time.hpp"
#include "platform/app/transform.hpp"
#include "platform/app/visibility.hpp"
#include "platform/audio/audio.hpp"
#include "platform/gfx/components.hpp"
#include "platform/log/log.hpp"

namespace kestrava::update {

namespace {

using localization::Text;
using platform::app::CommandQueue;
using platform::app::World;
namespace msg = krclient::messages;

constexpr Text kNewPb{"New PB", "Новый ЛР"};
constexpr Text kNewRank{"New rank", "Новое место"};
constexpr Text kSeconds{"s", "с"};

// Ticks as seconds in single precision, written with two decimals.
std::string seconds_text(uint32_t tick_count) {
  const float seconds = static_cast<float>(tick_count) / 100.0f;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(seconds));
  return buffer;
}

// The text is built for the language in force when the badge appears.
template <class TextOf>
void show_badge(World& world, uint64_t session, TextOf text_of) {
  // Runs when the queued command is applied, some time after the request, so the resources are
  // looked up afresh. If one is missing there is neither badge nor sound.
  const auto* registry = world.get_resource<registry::Registry>();
  const auto* language = world.get_resource<resources::Localization>();
  const auto* current = world.get_resource<resources::SessionId>();
  const auto* clock = world.get_resource<platform::app::VirtualTime>();
  if (!registry || !language || !current || !clock) return;
  // The session was captured at submission. If the player has left that stay since, the late
  // answer is dropped here, before both the badge and the sound.
  if (current->value != session) return;

  platform::app::Transform transform = platform::app::Transform::from_xyz(0.0f, 0.0f, record_badge_z);
  transform.scale = platform::app::Vec3{record_badge_scale, record_badge_scale, record_badge_scale};
  world.spawn(platform::gfx::Text2d{{platform::gfx::TextSection{text_of(language->value), registry->record_badge_style}}},
              transform, platform::app::GlobalTransform::from(transform), platform::app::Visibility::Inherited,
              platform::app::InheritedVisibility{}, components::NewRecordTextAnim{clock->elapsed_secs()},
              // Leaving the level takes the badge along: nothing else removes it outside play, and the
              // menus would show it behind their page.
              tags::Level{});
  world.spawn(platform::audio::AudioPlayer(
      registry->new_record_sound,
      platform::audio::PlaybackSettings{platform::audio::PlaybackMode::Remove, new_record_volume, 1.0f, false}));
}

}  // namespace

// Filters the runs by tick count, then by online state, and gives each remaining one its own task,
// so the frame does not wait for the server.
void submit_solution(World& world, platform::app::Commands& commands,
                     platform::app::EventReader<events::SubmitSolution>& reader) {
  // Tutorial runs are never sent; their events are left unread on purpose (they expire with the frame).
  if (world.resource<resources::IsTutorial>().value) return;
  for (const events::SubmitSolution& run : world.read(reader)) {
    auto& submitted = world.resource<resources::SubmittedTime>();
    // The tick count alone is the key, so a different script with the same time is skipped too:
    // finishes at 1234, 1234 and 1200 ticks give two submissions when online.
    if (submitted.ticks.contains(run.tick_count)) {
      platform::log::get(log_target)->info("tick count already submitted, skipping");
      continue;
    }
    // Recorded before the connection is looked at, so a run finished offline is not sent later.
    submitted.ticks.insert(run.tick_count);
    const auto& online = world.resource<resources::Online>();
    if (!online.value) continue;
    // What the task needs is copied out of the world and the event here, since it runs on a pool
    // worker and must not reach back into either.
    SubmitInput input{online.value->token, run.level_id, run.script_text, run.tick_count,
                      world.resource<resources::SessionId>().value};
    const auto* server = world.get_resource<resources::Server>();
    // The server configuration is settled now as well; without a Server resource the built-in one
    // is used.
    auto task = world.resource<platform::app::TaskPool>().spawn(
        [input = std::move(input), config = server ? server->config : krclient::kr_http::built_in_server()]() {
          return submit_task(input, config);
        });
    // The task handle moves into a component, so it outlives this call.
    commands.spawn(components::Compute{std::move(task)});
  }
}

// Has no World to work with, so what should appear on screen is returned as commands that receive
// one when they are applied.
std::optional<CommandQueue> submit_task(SubmitInput input, krclient::kr_http::ServerConfig server) {
  msg::Authed<msg::Solution> request{
      input.token, msg::Solution{input.level_id, input.script_text, static_cast<int64_t>(input.tick_count)}};
  auto reply = or_none::or_none(krclient::client::v1::pipe_submit_solution(request, server).wait());
  // or_none adds one optional around the exchange and the reply is another, hence the two tests
  // and the double dereference below.
  if (!reply || !*reply) return std::nullopt;
  const msg::SolutionSubmitResult& result = **reply;
  CommandQueue queue;
  // Copied into locals so the commands capture plain values; they run after input and reply are
  // gone.
  const uint64_t session = input.session;
  const uint32_t ticks = input.tick_count;
  // A new rank takes precedence: with both flags set only the rank badge is queued, so a run
  // brings at most one badge.
  if (result.new_rank) {
    queue.push([session, rank = result.rank, ticks](World& world) { show_new_rank(world, session, rank, ticks); });
  } else if (result.new_pb) {
    queue.push([session, ticks](World& world) { show_new_pb(world, session, ticks); });
  }
  return queue;
}

std::string new_pb_text(uint8_t language, uint32_t tick_count) {
  return std::string(localization::pick(language, kNewPb)) + "! " + seconds_text(tick_count) +
         std::string(localization::pick(language, kSeconds));
}

std::string new_rank_text(uint8_t language, int64_t rank, uint32_t tick_count) {
  return std::string(localization::pick(language, kNewRank)) + " " + std::to_string(rank) + "! " +
         seconds_text(tick_count) + std::string(localization::pick(language, kSeconds));
}

void show_new_pb(World& world, uint64_t session, uint32_t tick_count) {
  // The lambda leaves the language open; show_badge supplies it after the session check, so a
  // stale answer builds no text.
  show_badge(world, session, [tick_count](uint8_t language) { return new_pb_text(language, tick_count); });
}

void show_new_rank(World& world, uint64_t session, int64_t rank, uint32_t tick_count) {
  show_badge(world, session,
             [rank, tick_count](uint8_t language) { return new_rank_text(language, rank, tick_count); });
}

void animate_new_record_text(World& world, platform::app::Commands& commands) {
  const float elapsed = world.resource<platform::app::VirtualTime>().elapsed_secs();
  for (auto [entity, anim] : world.query<platform::app::Entity, const components::NewRecordTextAnim>()) {
    // show_badge took start_time from the same VirtualTime, so the difference is the badge's age.
    // One shown at 10.0 is at 0.98 at 14.9 and stays; from 15.0 on the clamp gives exactly 1 and
    // it goes, however late the frame comes.
    if (std::clamp((elapsed - anim.start_time) / record_badge_seconds, 0.0f, 1.0f) == 1.0f) {
      commands.entity(entity).despawn();
    }
  }
}


}  // namespace kestrava::update
