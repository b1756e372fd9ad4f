// Collection of finished background tasks.
#include "game/core/bg_compute.hpp"

#include "game/core/components.hpp"

namespace kestrava::bg_compute {

// Tells two optionals apart: an empty outer one means still running, an empty inner one means
// finished without a queue, and then only the despawn is queued.
void handle_tasks(platform::app::World& world, platform::app::Commands& commands) {
  for (auto [entity, compute] : world.query<platform::app::Entity, components::Compute>()) {
    auto finished = compute.task.poll();
    if (!finished) continue;
    if (*finished) commands.append(std::move(**finished));
    commands.entity(entity).despawn();
  }
}

}  // namespace kestrava::bg_compute
