// Collects finished background tasks once per frame, in every state.
#pragma once

#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::bg_compute {

// Polls every Compute without blocking. A finished task's queue goes, in order, to the end of the
// deferred commands, followed by the despawn of its entity; an unfinished one waits for the next frame.
void handle_tasks(platform::app::World& world, platform::app::Commands& commands);

}  // namespace kestrava::bg_compute
