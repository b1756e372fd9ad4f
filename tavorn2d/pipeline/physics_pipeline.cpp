// The stages of one physics step, in their fixed order.
#include "tavorn2d/pipeline/physics_pipeline.hpp"

#include <optional>
#include <utility>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/pipeline/user_changes.hpp"

namespace tavorn2d::pipeline {

using dynamics::PhysicsBody;
using dynamics::RigidBodyHandle;
using dynamics::RigidBodyType;
using geometry::Collider;
using geometry::ColliderEnabledState;
using geometry::ColliderHandle;
using quillet2d::Isometry;
using quillet2d::Vector2;

namespace {

// Gives the set's list to the step and the step's empty one (keeping its storage) to the set.
template <typename Handle>
void take_over(std::vector<Handle>& set_list, std::vector<Handle>& step_list) {
  // Clearing must come before the swap, or the entries of the previous step would go back into the
  // set as new changes.
  step_list.clear();
  std::swap(set_list, step_list);
}

// Carries a position-based kinematic body from `position` to `next_position` over the substep.
void drive_position_based(PhysicsBody& body, float inv_s) {
  // The products below are the cosine and sine of the rotation from the current to the next
  // orientation, found without computing either angle itself.
  const quillet2d::Rotation rc = body.position.rotation;
  const quillet2d::Rotation rn = body.next_position.rotation;
  const float cos = rc.re * rn.re + rc.im * rn.im;
  const float sin = rc.re * rn.im - rc.im * rn.re;
  // The velocity is measured at the world center of mass, not at the body's origin, so a body that
  // only turns about its origin still gets a linear velocity when its center of mass lies
  // elsewhere.
  const quillet2d::Point2 w = body.position.transform_point(body.local_mass_properties.local_com);
  const Isometry delta = body.next_position * body.position.inverse();
  body.velocity.linvel = (delta.transform_point(w) - w) * inv_s;
  // atan2 picks the shorter way round: turning from 170 to -170 degrees counts as +20 degrees, not
  // -340.
  body.velocity.angvel = platform::dmath::atan2(sin, cos) * inv_s;
}

}  // namespace

// One full detection pass, used by step before the substeps and by run_substep after the bodies
// have moved. The broad phase fills broad_phase_events, register_pairs turns them into graph
// edges, and the two compute calls then update those edges, so new pairs get their contacts or
// overlap state in the same pass.
void PhysicsPipeline::detect_collisions(float dt, float prediction,
                                        geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
                                        geometry::NarrowPhase& narrow_phase, dynamics::IslandManager& islands,
                                        dynamics::RigidBodySet& bodies, geometry::ColliderSet& colliders,
                                        const dynamics::ImpulseJointSet& impulse_joints,
                                        const dynamics::MultibodyJointSet& multibody_joints,
                                        const std::vector<ColliderHandle>& modified,
                                        const std::vector<ColliderHandle>& removed, bool with_user_changes,
                                        const PhysicsHooks& hooks, PhysicsEvents& events) {
  // The event list is a member reused by every pass; without the clear, pairs reported by an
  // earlier pass would be registered again.
  broad_phase_events.clear();
  broad_phase.update(dt, prediction, colliders, bodies, modified, removed, broad_phase_events);
  // Runs before register_pairs, so removed colliders have left the graphs and changed sensors have
  // moved their pairs before the broad phase's additions and deletions are applied.
  if (with_user_changes) narrow_phase.handle_user_changes(&islands, modified, removed, colliders, bodies, events);
  narrow_phase.register_pairs(&islands, colliders, bodies, broad_phase_events, events);
  narrow_phase.compute_contacts(prediction, dt, bodies, colliders, impulse_joints, multibody_joints, modified, hooks,
                                events);
  narrow_phase.compute_intersections(bodies, colliders, modified, hooks, events);
}

// User changes are taken over and applied first, then one detection pass brings the pairs up to
// date for the solver. The time in params.dt is then split into one or more substeps, each of
// which solves, moves the bodies and detects again, so the contacts left at the end match the
// final poses.
void PhysicsPipeline::step(Vector2 gravity, const dynamics::IntegrationParameters& integration_parameters,
                           dynamics::IslandManager& islands, geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
                           geometry::NarrowPhase& narrow_phase, dynamics::RigidBodySet& bodies,
                           geometry::ColliderSet& colliders, dynamics::ImpulseJointSet& impulse_joints,
                           dynamics::MultibodyJointSet& multibody_joints, dynamics::ccd::CcdSolver& ccd_solver,
                           QueryPipeline* query_pipeline, const PhysicsHooks& hooks, PhysicsEvents& events) {
  const dynamics::IntegrationParameters& params = integration_parameters;
  // The margin is given relative to the length unit: a contact_margin of 0.002 with a length_unit
  // of 100 predicts contacts up to 0.2 apart. run_substep derives the same value.
  const float prediction = params.contact_margin * params.length_unit;

  if (counters_enabled) counters = PhysicsCounters{};

  // Bodies whose joints changed since the last step; stale handles are ignored by the wake-up.
  for (RigidBodyHandle handle : std::exchange(impulse_joints.to_wake(), {})) islands.wake_body(bodies, handle, true);
  // As above, the list is moved out before the loop, so the set starts collecting afresh and
  // nothing added while waking can disturb the iteration.
  for (RigidBodyHandle handle : std::exchange(multibody_joints.wake_list(), {})) {
    islands.wake_body(bodies, handle, true);
  }

  take_over(colliders.modified_colliders(), modified_colliders_);
  take_over(colliders.removed_colliders(), removed_colliders_);
  user_changes::apply_collider_changes(bodies, colliders, modified_colliders_);
  // Taken only after the collider changes were applied with access to the bodies, so a body marked
  // during that call is handled in this step and not in the next.
  take_over(bodies.modified_bodies(), modified_bodies_);
  // Also receives modified_colliders_, so colliders it adds there are seen by the check for
  // disabled ones and by the detection below.
  user_changes::apply_body_changes(&islands, bodies, colliders, impulse_joints, modified_bodies_,
                                   modified_colliders_);

  // A disabled collider leaves the broad phase and the pair graphs as if it were removed.
  for (ColliderHandle handle : modified_colliders_) {
    // The lookup can fail for a handle whose collider has been removed since it was listed; such a
    // handle is skipped here.
    const Collider* collider = colliders.get(handle);
    if (collider != nullptr && collider->enabled_state != ColliderEnabledState::Enabled) {
      removed_colliders_.push_back(handle);
    }
  }
  // Link poses follow their multibody's joints, with the root taken from its body.
  for (auto [index, multibody] : multibody_joints.multibodies()) {
    // The joint-driven poses must be computed before they are written to the bodies, and both must
    // be done before detection reads the scene.
    multibody.forward_kinematics(bodies, true);
    multibody.update_rigid_bodies(bodies, true, false, false);
  }

  detect_collisions(params.dt, prediction, broad_phase, narrow_phase, islands, bodies, colliders, impulse_joints,
                    multibody_joints, modified_colliders_, removed_colliders_, true, hooks, events);
  if (query_pipeline != nullptr) {
    query_pipeline->update_changed(colliders, modified_colliders_, removed_colliders_, false);
  }

  // The change flags are reset only now, because the detection pass and the query pipeline work
  // from the same list of changed colliders; flags left set would make these changes look new in
  // the substeps.
  for (ColliderHandle handle : modified_colliders_) {
    if (Collider* collider = colliders.get_mut_internal(handle)) collider->changes = 0;
  }
  for (RigidBodyHandle handle : modified_bodies_) {
    if (PhysicsBody* body = bodies.get_mut_internal(handle)) body->changes = 0;
  }
  // From here on the list collects the colliders the step moves.
  modified_colliders_.clear();

  // Substep lengths. With more than one substep allowed, a substep ends at the earliest impact a fast
  // body would make, so that the next one starts from there; a remainder too short to be worth a
  // substep of its own joins the current one.
  float remaining = params.dt;
  // Zero allowed CCD substeps still means one ordinary substep over the whole dt.
  std::size_t substeps_left = params.max_ccd_substeps == 0 ? 1 : params.max_ccd_substeps;
  while (substeps_left != 0) {
    float s = remaining;
    bool last = true;
    // The last permitted substep skips the impact search and takes all the remaining time, which
    // bounds the loop. With no fast body or no impact found, `last` also stays true and the rest
    // of the step is done at once.
    if (params.max_ccd_substeps != 0 && substeps_left != 1 &&
        ccd_solver.mark_fast_bodies(remaining, islands.awake_dynamic_bodies, bodies, true)) {
      if (const std::optional<float> t = ccd_solver.earliest_impact_time(remaining, islands.awake_dynamic_bodies,
                                                                         bodies, colliders, narrow_phase)) {
        const float n = static_cast<float>(substeps_left);
        // An impact earlier than an even share is stretched to that share, which keeps substeps
        // from becoming tiny; a later one is passed by an nth of the time left after it. With
        // 0.016 remaining and n = 4 the share is 0.004: an impact at 0.002 gives s = 0.004, one at
        // 0.008 gives 0.002 + 0.008 = 0.010.
        s = *t < remaining / n ? remaining / n : (remaining - *t) / n + *t;
        substeps_left -= 1;
        remaining -= s;
        last = false;
        // Continuing the second case, 0.006 remains; with a min_ccd_dt of 0.008 it is added back,
        // so s becomes 0.016 and no further substep follows.
        if (remaining <= params.min_ccd_dt) {
          s += remaining;
          last = true;
        }
      }
    }
    if (last) substeps_left = 0;
    run_substep(s, last, gravity, params, islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints,
                multibody_joints, ccd_solver, query_pipeline, hooks, events);
  }

  // The last substep moved the bodies after their world mass properties were computed, so these
  // are refreshed to match the final poses.
  for (RigidBodyHandle handle : islands.awake_dynamic_bodies) bodies[handle].update_world_mass_properties();

  modified_colliders_.clear();
  removed_colliders_.clear();
  modified_bodies_.clear();
}

// Advances the world by `s`: kinematic motion, islands, forces, solve, impact clamping, the move
// itself and a new detection pass. It expects modified_colliders_ to be empty on entry and leaves
// it empty, so the list holds just the colliders moved in this substep.
void PhysicsPipeline::run_substep(float s, bool last, Vector2 gravity, const dynamics::IntegrationParameters& params,
                                  dynamics::IslandManager& islands,
                                  geometry::broad_phase_multi_sap::BroadPhase& broad_phase,
                                  geometry::NarrowPhase& narrow_phase, dynamics::RigidBodySet& bodies,
                                  geometry::ColliderSet& colliders, dynamics::ImpulseJointSet& impulse_joints,
                                  dynamics::MultibodyJointSet& multibody_joints, dynamics::ccd::CcdSolver& ccd_solver,
                                  QueryPipeline* query_pipeline, const PhysicsHooks& hooks, PhysicsEvents& events) {
  const float prediction = params.contact_margin * params.length_unit;
  counters.substeps += 1;

  // A zero-length substep gives kinematic bodies zero velocity instead of dividing by zero.
  const float inv_s = s == 0.0f ? 0.0f : 1.0f / s;
  for (RigidBodyHandle handle : islands.moving_kinematic_bodies) {
    PhysicsBody& body = bodies[handle];
    // The two kinematic kinds work in opposite directions: here the target pose is given and the
    // velocity derived from it, below the velocity is given and the pose derived. Setting both
    // poses there makes the later copy of next_position leave that body where it is.
    if (body.body_type == RigidBodyType::KinematicPositionBased) {
      drive_position_based(body, inv_s);
    } else if (body.body_type == RigidBodyType::KinematicVelocityBased) {
      const Isometry pose = body.velocity.integrate(s, body.position, body.local_mass_properties.local_com);
      body.position = pose;
      body.next_position = pose;
    }
  }

  // Islands are formed from the contacts of the preceding detection pass. This has to come before
  // the two selections below, which sort manifolds and joints by island.
  islands.update_active_set_with_contacts(s, params.length_unit, bodies, colliders, narrow_phase, impulse_joints,
                                          multibody_joints, params.min_island_size);
  const std::size_t island_count = islands.island_count();
  // The per-island lists only grow, which keeps their storage between steps; entries from
  // island_count on are not read by the solve loop.
  if (island_manifolds.size() < island_count) island_manifolds.resize(island_count);
  if (island_joints.size() < island_count) island_joints.resize(island_count);
  // From here until the detection pass below the contact graph must not change, since `manifolds`
  // points into it and island_manifolds holds positions in `manifolds`.
  narrow_phase.select_active_contacts(islands, bodies, out_contact_pairs, manifolds, island_manifolds);
  impulse_joints.select_active_joints(islands, bodies, island_joints);

  for (RigidBodyHandle handle : islands.awake_dynamic_bodies) {
    PhysicsBody& body = bodies[handle];
    body.update_world_mass_properties();
    const float mx = dynamics::solver::inv(body.effective_inv_mass.x);
    const float my = dynamics::solver::inv(body.effective_inv_mass.y);
    // The force is assigned, not accumulated, so gravity does not add up over substeps while
    // user_force applies in each one. Gravity is scaled by the mass of each axis: an inverse mass
    // of 0.5 gives mass 2, and gravity of -9.81 with a gravity_scale of 1 gives -19.62.
    body.force = Vector2{mx * gravity.x * body.gravity_scale + body.user_force.x,
                         my * gravity.y * body.gravity_scale + body.user_force.y};
    body.torque = body.user_torque;
  }

  if (solvers.size() < island_count) solvers.resize(island_count);
  dynamics::IntegrationParameters substep_params = params;
  // The solver must see the length of this substep, not the dt of the whole step.
  substep_params.dt = s;
  for (std::size_t i = 0; i < island_count; ++i) {
    dynamics::solver::solve_island(substep_params, i, islands, bodies, multibody_joints, manifolds,
                                   island_manifolds[i], impulse_joints, island_joints[i], solvers[i]);
  }

  // Needs the impulses the solver has just written back, and the pair indices are still valid
  // because the graph is unchanged. Dividing by `s` gives the force during this substep, so one
  // pair can report several times in a step.
  emit_contact_force_events(s, bodies, colliders, narrow_phase, out_contact_pairs, events);

  // Has to happen between the solve and the loop below, which makes next_position final; a fast
  // body could otherwise be moved through an obstacle.
  if (params.max_ccd_substeps != 0 && ccd_solver.mark_fast_bodies(s, islands.awake_dynamic_bodies, bodies, false)) {
    const auto impacts =
        ccd_solver.predict_impacts(s, islands.awake_dynamic_bodies, bodies, colliders, narrow_phase, events);
    dynamics::ccd::CcdSolver::clamp_to_impacts(s, bodies, impacts);
  }

  for (const auto* list : {&islands.awake_dynamic_bodies, &islands.moving_kinematic_bodies}) {
    for (RigidBodyHandle handle : *list) {
      PhysicsBody& body = bodies[handle];
      body.position = body.next_position;
      // Passes the list on so that moved colliders are recorded for the detection pass that
      // follows.
      body.update_collider_positions(colliders, modified_colliders_);
    }
  }

  // User changes were handled by the first pass of the step, so this one gets an empty removal
  // list and skips handle_user_changes.
  detect_collisions(s, prediction, broad_phase, narrow_phase, islands, bodies, colliders, impulse_joints,
                    multibody_joints, modified_colliders_, no_colliders_, false, hooks, events);
  if (query_pipeline != nullptr) query_pipeline->update_changed(colliders, modified_colliders_, no_colliders_, last);

  // As in step, the flags are cleared only after detection and the query update, and before the
  // next substep starts recording moves.
  for (ColliderHandle handle : modified_colliders_) {
    if (Collider* collider = colliders.get_mut_internal(handle)) collider->changes = 0;
  }
  modified_colliders_.clear();
  // The manifold pointers refer into the contact graph, which the next pass may change.
  manifolds.clear();
}

}  // namespace tavorn2d::pipeline
