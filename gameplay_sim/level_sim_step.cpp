// One tick of a level: engine and damping forces, the physics step, and what its contacts mean for
// the run (leg touches, crashes, crystals, the finish).
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "gameplay_sim/level_sim.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"

namespace gameplay_sim {

namespace {

using tavorn2d::dynamics::PhysicsBody;
using tavorn2d::geometry::ContactPair;

bool contains(const std::vector<ColliderHandle>& list, ColliderHandle h) {
  return std::find(list.begin(), list.end(), h) != list.end();
}

template <std::size_t N>
bool contains(const std::array<ColliderHandle, N>& list, ColliderHandle h) {
  return std::find(list.begin(), list.end(), h) != list.end();
}

bool touches_anything(const tavorn2d::geometry::NarrowPhase& narrow_phase, ColliderHandle c) {
  for (const ContactPair& pair : narrow_phase.contact_pairs_with(c)) {
    if (pair.has_active_contacts) return true;
  }
  return false;
}

// The other colliders of c's overlapping sensor pairs, in the intersection graph's order for c.
std::vector<ColliderHandle> overlapping_with(const tavorn2d::geometry::NarrowPhase& narrow_phase, ColliderHandle c) {
  std::vector<ColliderHandle> out;
  for (const tavorn2d::geometry::IntersectionPairItem& pair : narrow_phase.intersection_pairs_with(c)) {
    if (pair.overlapping) out.push_back(pair.collider1 == c ? pair.collider2 : pair.collider1);
  }
  return out;
}

// Engine thrust (2.8 along the body's y axis, applied at (-0.25, -0.35) for engine A and (0.25, -0.35)
// for engine B) and damping (lateral 0.05 at (0, -0.35), linear 0.05, angular 0.025), written out per
// component in the order and with the arithmetic that recorded runs depend on.
void apply_forces(PhysicsBody& body, const Keys& keys, bool damping) {
  body.reset_forces(true);
  body.reset_torques(true);

  const float c = body.position.rotation.re;
  const float s = body.position.rotation.im;
  const float x = body.position.translation.x;
  const float y = body.position.translation.y;
  const Vector2 thrust{-2.8f * s, 2.8f * c};
  if (keys[0]) body.add_force_at_point(thrust, {x + (-0.25f * c + 0.35f * s), y + (-0.35f * c - 0.25f * s)}, true);
  if (keys[1]) body.add_force_at_point(thrust, {x + (0.25f * c + 0.35f * s), y + (0.25f * s - 0.35f * c)}, true);

  if (!damping) return;
  const Vector2 v = body.velocity.linvel;
  const float w = body.velocity.angvel;
  const float u = v.x * c + v.y * s;
  body.add_force_at_point({-0.05f * u * c, -0.05f * u * s}, {x + 0.35f * s, y - 0.35f * c}, true);
  body.add_force({-0.05f * v.x, -0.05f * v.y}, true);
  body.add_torque(-0.025f * w, true);
}

struct TouchRecord {
  ColliderHandle leg;
  ColliderHandle other;
  ContactForceEvent event;
};

}  // namespace

StepResult LevelSim::step(const Script& script) {
  StepResult result;

  const std::optional<Step> in_force = script.step_in_force(tick);
  const bool firing = in_force && (in_force->keys[0] || in_force->keys[1]);
  if (firing) result.keys = in_force->keys;

  if (PhysicsBody* body = world.bodies.get_mut(rocket.body)) {
    // Resting on the ground with the engines off, the rocket is left undamped so that it settles
    // under the contacts alone.
    const bool damping = firing || !(touches_anything(world.narrow_phase, rocket.probes[0]) ||
                                     touches_anything(world.narrow_phase, rocket.probes[1]));
    apply_forces(*body, result.keys, damping);
  }

  static const SimHooks hooks;
  world.pipeline.step(world.gravity, world.integration_parameters, world.islands, world.broad_phase,
                      world.narrow_phase, world.bodies, world.colliders, world.impulse_joints, world.multibody_joints,
                      world.ccd_solver, nullptr, hooks, event_collector);
  tick += 1;
  if (const PhysicsBody* body = world.bodies.get(rocket.body)) result.rocket_pose = body->position;

  bool crashed = false;
  std::array<std::optional<TouchRecord>, kSideCount> touches;
  while (std::optional<ContactForceEvent> e = contact_force_events.try_recv()) {
    const ColliderHandle c1 = e->collider1;
    const ColliderHandle c2 = e->collider2;
    bool recorded = false;
    for (std::size_t side = 0; side < kSideCount && !recorded; ++side) {
      if (contains(rocket.legs[side], c1)) {
        touches[side] = TouchRecord{c1, c2, *e};
        recorded = true;
      } else if (contains(rocket.legs[side], c2)) {
        touches[side] = TouchRecord{c2, c1, *e};
        recorded = true;
      }
    }
    if (!recorded && (c1 == rocket.hull || c2 == rocket.hull)) {
      crashed = true;
      break;
    }
  }

  std::array<bool, kSideCount> touched{false, false};
  if (!crashed) {
    for (std::size_t side = 0; side < kSideCount; ++side) {
      if (!touches[side]) continue;
      result.events.push_back(SimEvent{SimEvent::SideTouch{touches[side]->leg, touches[side]->other, side,
                                                           touches[side]->event}});
      touched[side] = true;
    }

    // Collecting removes the crystal only at the next physics step, so the walk sees every pair of
    // this tick; it is taken first anyway so that it never depends on that.
    for (ColliderHandle o : overlapping_with(world.narrow_phase, rocket.hull)) {
      if (contains(crystals, o)) {
        if (world.colliders.remove(o, world.islands, world.bodies, true)) {
          crystals_left -= 1;
          result.events.push_back(SimEvent{SimEvent::CrystalCollected{o}});
        }
      } else if (contains(traps, o)) {
        crashed = true;
        break;
      } else {
        platform::fatal("unrecognized sensor");
      }
    }
  }

  // The centre sensor also overlaps platforms (both admit group 4); only exits mean anything here.
  if (!crashed && crystals_left == 0) {
    for (ColliderHandle o : overlapping_with(world.narrow_phase, rocket.center)) {
      if (!contains(exits, o)) continue;
      if (const tavorn2d::geometry::Collider* exit = world.colliders.get(o)) {
        result.finish = Finish{exit->position.translation, tick};
        break;
      }
    }
  }

  for (std::size_t side = 0; side < kSideCount; ++side) {
    if (touched[side] || rocket.contacts[side]) rocket.contacts[side] = deepest_contact(rocket.probes[side]);
  }

  if (crashed || result.finish) {
    if (crashed) {
      if (const PhysicsBody* body = world.bodies.get(rocket.body)) result.crash = body->position.translation;
    }
    world.bodies.remove(rocket.body, world.islands, world.colliders, world.impulse_joints, world.multibody_joints,
                        true);
  }

  while (collision_events.try_recv()) {
  }
  while (contact_force_events.try_recv()) {
  }
  return result;
}

}  // namespace gameplay_sim
