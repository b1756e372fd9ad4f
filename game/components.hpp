// Components of the game's entities.
#pragma once

#include <optional>

#include "platform/app/command_queue.hpp"
#include "platform/app/task_pool.hpp"

namespace kestrava::components {

// A background task in flight; its entity holds nothing else. The task's queue is the whole of its
// effect on the world.
struct Compute {
  platform::app::Task<std::optional<platform::app::CommandQueue>> task;
};

// A record badge on the play scene; removed five seconds of game time after start_time.
struct NewRecordTextAnim {
  float start_time = 0.0f;
};

}  // namespace kestrava::components
