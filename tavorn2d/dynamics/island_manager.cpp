// Waking bodies onto the awake list, the energy and sleep passes of the island update, and reading
// an island's bodies.
#include "tavorn2d/dynamics/island_manager.hpp"

#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/geometry/narrow_phase.hpp"

namespace tavorn2d::dynamics {

// A disabled body still has its asleep flag cleared but is not listed.
void IslandManager::wake_body(RigidBodySet& bodies, RigidBodyHandle handle, bool strong) {
  PhysicsBody* body = bodies.get_mut_internal(handle);
  if (body == nullptr || !body->is_dynamic()) return;
  if (body->changes & BodyChangeFlags::SLEEP_STATE) return;
  body->sleep.asleep = false;
  // A weak wake keeps the timer. A body that sleep_pass left at its full rest time therefore
  // becomes a sleep candidate again at the next energy pass if it is still slow.
  if (strong) body->sleep.rest_time = 0.0f;
  if (body->enabled) {
    const std::size_t i = body->active_set_index;
    // The recorded index can be stale, since the list is rebuilt by each update. It counts only if
    // that slot holds this very handle; otherwise the body is appended, which avoids listing it
    // twice.
    if (i >= awake_dynamic_bodies.size() || awake_dynamic_bodies[i] != handle) {
      body->active_set_index = awake_dynamic_bodies.size();
      awake_dynamic_bodies.push_back(handle);
    }
  }
}

void IslandManager::update_active_set_with_contacts(float dt, float length_unit, RigidBodySet& bodies,
                                                    const geometry::ColliderSet& colliders,
                                                    const geometry::NarrowPhase& narrow_phase,
                                                    const ImpulseJointSet& impulse_joints,
                                                    const MultibodyJointSet& multibody_joints,
                                                    std::size_t min_island_size) {
  const auto& collider_nodes = narrow_phase.collider_nodes();
  // Supplies the contact links for the shared traversal. It may push a body that is already placed
  // or not dynamic, because the traversal drops those when it pops them.
  const auto push_contact_bodies = [&](geometry::ColliderHandle collider, std::vector<RigidBodyHandle>& stack) {
    const geometry::ColliderGraphNodes* graph_nodes = collider_nodes.get(collider.index);
    if (graph_nodes == nullptr) return;
    // The pairs in the order contact_pairs_with gives them.
    for_each_edge_of(narrow_phase.contact_graph(), graph_nodes->contact_node, [&](const auto& edge) {
      const geometry::ContactPair& pair = edge.payload;
      // A pair whose manifolds are all separated beyond their solver contacts links nothing.
      bool touching = false;
      for (const quillet2d::ContactManifold& manifold : pair.manifolds) {
        if (!manifold.data.solver_contacts.empty()) {
          touching = true;
          break;
        }
      }
      if (!touching) return;
      // The collider can be on either side of the pair, so the partner is whichever one it is not.
      const geometry::ColliderHandle other = pair.collider1 == collider ? pair.collider2 : pair.collider1;
      const geometry::Collider& other_collider = colliders[other];
      if (other_collider.parent) stack.push_back(other_collider.parent->handle);
    });
  };
  update_active_set(dt, length_unit, bodies, impulse_joints, min_island_size, push_contact_bodies,
                    multibody_joints.multibodies().is_empty() ? nullptr : &multibody_joints);
}

std::span<const RigidBodyHandle> IslandManager::island_bodies(std::size_t island) const {
  // The last entry of active_islands is an end, not a start. With [0, 3, 5], island 1 covers slots
  // 3 and 4, and island 2 stops here. An empty list has no valid island.
  if (island + 1 >= active_islands.size()) platform::fatal("index out of bounds: no such island");
  const std::size_t begin = active_islands[island];
  const std::size_t end = active_islands[island + 1];
  return std::span<const RigidBodyHandle>(awake_dynamic_bodies).subspan(begin, end - begin);
}

// Empties the awake list so that place can refill it. Popping from the back reverses the order,
// and the traversal's own popping reverses it again: [A, B, C] becomes the stack [C, B, A], from
// which A is taken first.
void IslandManager::energy_pass(float dt, float length_unit, RigidBodySet& bodies) {
  while (!awake_dynamic_bodies.empty()) {
    const RigidBodyHandle handle = awake_dynamic_bodies.back();
    awake_dynamic_bodies.pop_back();
    PhysicsBody& body = bodies[handle];
    SleepState& sleep = body.sleep;
    const Vector2 linvel = body.velocity.linvel;
    const float linear_speed_sq = linvel.x * linvel.x + linvel.y * linvel.y;
    const float angular_speed_sq = body.velocity.angvel * body.velocity.angvel;
    // Only the linear threshold scales with the length unit. A sleep speed of 0.4 with a unit of 2
    // gives 0.8, squared 0.64, so a speed of 0.7 (0.49) counts as slow.
    const float lt = sleep.linear_sleep_speed * length_unit;
    const float at = sleep.angular_sleep_speed;
    // The squared thresholds keep their sign: a negative threshold never lets the body rest.
    if (linear_speed_sq < std::fabs(lt) * lt && angular_speed_sq < std::fabs(at) * at) {
      sleep.rest_time += dt;
    } else {
      // One update above either threshold restarts the count, and so does a NaN velocity, which
      // fails the comparison.
      sleep.rest_time = 0.0f;
    }
    if (sleep.rest_time >= sleep.rest_time_to_sleep) {
      // Provisional: place clears the flag again if an awake body's contacts or joints lead to
      // this one.
      sleep.asleep = true;
      sleep_candidates.push_back(handle);
    } else {
      traversal_stack.push_back(handle);
    }
  }
}

void IslandManager::place(RigidBodyHandle handle, PhysicsBody& body) {
  // Reached by the traversal: awake for this update, with its rest timer kept.
  body.sleep.asleep = false;
  // The last entry of active_islands is the start of the island being filled. With [0, 3] and four
  // bodies listed, the next body gets island 1, list index 4 and offset 1. The indices must be
  // taken before the push below.
  body.island_index = active_islands.size() - 1;
  body.active_set_index = awake_dynamic_bodies.size();
  body.active_set_offset = body.active_set_index - active_islands[body.island_index];
  // Marks the body as placed, so the traversal skips it if it is popped again in this update.
  body.update_stamp = update_stamp;
  awake_dynamic_bodies.push_back(handle);
}

// Must run after the traversal, when a candidate that is still asleep is known to be unreached by
// any awake body.
void IslandManager::sleep_pass(RigidBodySet& bodies) {
  for (RigidBodyHandle handle : sleep_candidates) {
    PhysicsBody& body = bodies[handle];
    if (!body.sleep.asleep) continue;
    body.velocity.linvel = Vector2{};
    body.velocity.angvel = 0.0f;
    // Drops what the timer gathered beyond the threshold while keeping it full.
    body.sleep.rest_time = body.sleep.rest_time_to_sleep;
  }
}

}  // namespace tavorn2d::dynamics
