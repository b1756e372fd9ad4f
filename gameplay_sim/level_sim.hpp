// One running level: the physics world built from a level with the rocket in it, stepped one tick at a
// time under a script, with the handles that tie colliders back to level items, the contact queries
// the game asks between ticks, and snapshots that rewind a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/level_sim_hooks.hpp"
#include "gameplay_sim/rocket_state.hpp"
#include "gameplay_sim/script.hpp"
#include "platform/channel/channel.hpp"
#include "quillet2d/shape/build_result.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_world.hpp"
#include "tavorn2d/pipeline/query_pipeline.hpp"

namespace gameplay_sim {

using tavorn2d::pipeline::CollisionEvent;
using tavorn2d::pipeline::ContactForceEvent;
using tavorn2d::pipeline::PhysicsWorld;

inline constexpr float kGravity = -3.9f;

// The step parameters every level runs with.
tavorn2d::dynamics::IntegrationParameters level_integration_parameters();

// Radii of the level's sensor balls.
inline constexpr float kCrystalRadius = 0.35f;
inline constexpr float kTrapRadius = 0.5f;
inline constexpr float kExitRadius = 0.4f;

struct SimEvent {
  // The hull took this crystal during the tick; its collider has left the world.
  struct CrystalCollected {
    ColliderHandle collider;
    bool operator==(const CrystalCollected&) const = default;
  };
  // A leg segment of a side received a contact force during the tick.
  struct SideTouch {
    ColliderHandle leg;
    ColliderHandle other;
    std::size_t side = 0;  // 0 engine A, 1 engine B
    ContactForceEvent event;
    bool operator==(const SideTouch&) const = default;
  };

  std::variant<CrystalCollected, SideTouch> value;
  bool operator==(const SimEvent&) const = default;
};

struct Finish {
  Point2 exit_position;
  uint32_t tick = 0;
  bool operator==(const Finish&) const = default;
};

// What one tick did. At most one of `finish` and `crash` is present.
struct StepResult {
  Keys keys{false, false};  // the engines that fired during the tick
  std::vector<SimEvent> events;
  std::optional<Finish> finish;
  // The body's translation at the end of the crashing tick's physics step.
  std::optional<Point2> crash;
  // The rocket body's pose at the end of the tick's physics step, when there was a rocket: what a
  // headless runner reports as the final pose, since a finish or crash removes the body.
  std::optional<quillet2d::Isometry> rocket_pose;
};

// The simulation's state at the start of a tick: restoring it and stepping again continues the run
// from that tick exactly.
struct Snapshot {
  tavorn2d::pipeline::WorldParts world;
  uint32_t tick = 0;
  uint32_t crystals_left = 0;
  // The rocket's side contacts as the last tick left them. No physics reads them, but effects and
  // sounds do right after a rewind, before the next tick refreshes them.
  std::array<std::optional<SideContact>, kSideCount> rocket_contacts{};
};

struct ColliderHandleHash {
  std::size_t operator()(const ColliderHandle& h) const noexcept {
    return std::hash<uint64_t>{}((uint64_t{h.index.generation} << 32) | h.index.index);
  }
};

struct LevelSim {
  PhysicsWorld world;
  tavorn2d::pipeline::ChannelEventCollector event_collector;
  // Emptied after every tick; nothing reads it.
  platform::channel::Receiver<CollisionEvent> collision_events;
  platform::channel::Receiver<ContactForceEvent> contact_force_events;
  // The game's own scene-query structure; it changes only in update_query_pipeline.
  tavorn2d::pipeline::QueryPipeline query_pipeline;
  SimRocket rocket;
  // Handles in level order. A handle stays in its list for good; once its collider or body has left
  // the world it finds nothing until a snapshot brings it back.
  std::vector<RigidBodyHandle> box_platforms;
  std::vector<ColliderHandle> platforms;
  std::vector<ColliderHandle> crystals;
  std::vector<ColliderHandle> traps;
  std::vector<ColliderHandle> exits;
  // Each platform's drawn outline under its collider; looked up, never iterated.
  std::unordered_map<ColliderHandle, std::vector<LevelPoint>, ColliderHandleHash> platform_shapes;
  uint32_t tick = 0;
  uint32_t crystals_left = 0;

  // The simulation at tick 0. The order in which things enter the world fixes every handle: the
  // rocket's body and its seventeen colliders first, then the items in level order. A level that
  // level_problem refuses (a platform whose segments name points it does not have or that has no
  // segment, a box with a negative or non-finite half extent) is refused here with the same message.
  // (`new` in other spellings.)
  static quillet2d::BuildResult<LevelSim> new_sim(const Level& level);

  // One tick under the script.
  StepResult step(const Script& script);

  Snapshot snapshot() const;
  void restore(Snapshot snapshot);

  // Where collider c touches anything: the deepest point of the first manifold with points of its
  // first actively touching pair, taken on the other collider, with the other collider's normal.
  std::optional<SideContact> deepest_contact(ColliderHandle c) const;
  // The deepest point of the pair's first manifold with points, on a's side, and the normal on b's
  // side (pointing from b towards a).
  std::optional<SideContact> contact_between(ColliderHandle a, ColliderHandle b) const;
  std::optional<std::pair<float, float>> box_half_extents(RigidBodyHandle h) const;
  bool is_rocket_alive() const;
  void update_query_pipeline();

 private:
  LevelSim(PhysicsWorld world, tavorn2d::pipeline::ChannelEventCollector collector,
           platform::channel::Receiver<CollisionEvent> collisions,
           platform::channel::Receiver<ContactForceEvent> contact_forces);
};

// Why LevelSim::new_sim would refuse the level, or nothing when it can be built.
std::optional<std::string> level_problem(const Level& level);

}  // namespace gameplay_sim
