// Waking bodies onto the awake list, and reading an island's bodies.
#include "tavorn2d/dynamics/island_manager.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics {

void IslandManager::wake_body(RigidBodySet& bodies, RigidBodyHandle handle, bool strong) {
  PhysicsBody* body = bodies.get_mut_internal(handle);
  if (body == nullptr || !body->is_dynamic()) return;
  if (body->changes & BodyChangeFlags::SLEEP_STATE) return;
  body->sleep.asleep = false;
  if (strong) body->sleep.rest_time = 0.0f;
  if (body->enabled) {
    const std::size_t i = body->active_set_index;
    if (i >= awake_dynamic_bodies.size() || awake_dynamic_bodies[i] != handle) {
      body->active_set_index = awake_dynamic_bodies.size();
      awake_dynamic_bodies.push_back(handle);
    }
  }
}

std::span<const RigidBodyHandle> IslandManager::island_bodies(std::size_t island) const {
  if (island + 1 >= active_islands.size()) platform::fatal("index out of bounds: no such island");
  const std::size_t begin = active_islands[island];
  const std::size_t end = active_islands[island + 1];
  return std::span<const RigidBodyHandle>(awake_dynamic_bodies).subspan(begin, end - begin);
}

}  // namespace tavorn2d::dynamics
