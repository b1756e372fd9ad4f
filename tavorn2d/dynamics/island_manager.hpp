// The island and sleep bookkeeping of a world: which dynamic bodies are awake, which kinematic
// bodies may move, and how the awake bodies are grouped into islands for the solver. The island
// rebuild and the sleep pass come with the solver; until then this holds the lists and the wake-up
// that body and collider removal and the narrow phase rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tavorn2d/dynamics/rigid_body_handle.hpp"

namespace tavorn2d::dynamics {

class RigidBodySet;

struct IslandManager {
  // Awake, enabled dynamic bodies; after an island update, grouped island by island.
  std::vector<RigidBodyHandle> awake_dynamic_bodies;
  // Kinematic bodies that may move.
  std::vector<RigidBodyHandle> moving_kinematic_bodies;
  // Island start offsets into awake_dynamic_bodies followed by the end of the last island.
  std::vector<std::size_t> active_islands;
  // Per island, the largest extra_solver_iterations of its bodies.
  std::vector<std::size_t> island_additional_iterations;
  // Work lists of the island update.
  std::vector<RigidBodyHandle> sleep_candidates;
  std::vector<RigidBodyHandle> traversal_stack;
  uint32_t update_stamp = 0;

  // Wakes a dynamic body unless a caller set its sleep state since the last step, and puts it on
  // the awake list when it is enabled and not already at its recorded position there. `strong` also
  // restarts its rest timer. Handles naming no body, and bodies that are not dynamic, are ignored.
  void wake_body(RigidBodySet& bodies, RigidBodyHandle handle, bool strong);

  std::size_t island_count() const { return active_islands.empty() ? 0 : active_islands.size() - 1; }
  std::span<const RigidBodyHandle> island_bodies(std::size_t island) const;
};

}  // namespace tavorn2d::dynamics
