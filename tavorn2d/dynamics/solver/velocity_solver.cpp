// The island velocity solver. Substep order: forces, constraint updates, warm start, biased passes,
// (last substep) extra friction, integration, bias-free passes, friction. Poses come from the
// velocities of the biased passes; the bias-free passes only shape the velocities carried on.
#include "tavorn2d/dynamics/solver/velocity_solver.hpp"

#include "platform/fatal.hpp"

namespace tavorn2d::dynamics::solver {

// Fills slot k of all three lists from one body. init_bodies resizes those lists without clearing
// them, so a field skipped here would keep whatever the slot held in an earlier step, perhaps from
// a different body.
void VelocitySolver::init_body(std::size_t k, const PhysicsBody& body, float substep_dt) {
  SolverBodyState& state = bodies[k];
  state.position = body.position;
  state.effective_inverse_mass = body.effective_inv_mass;
  state.world_com = body.world_com;
  state.linear_damping = body.linear_damping;
  state.angular_damping = body.angular_damping;
  state.local_com = body.local_mass_properties.local_com;
  state.summed_velocity = SolverVelocity{};
  state.inverse_inertia_sqrt = body.world_inv_inertia_sqrt;
  state.ccd_thickness = body.min_thickness;

  const Vector2 im = body.effective_inv_mass;
  const float s = body.world_inv_inertia_sqrt;
  // The linear part is force times inverse mass times the substep: a force of 10 on an inverse
  // mass of 0.5 over 0.01 adds 0.05. The angular part takes the inertia root once, not squared,
  // because the stored velocity is already divided by it. With s = 0.5, torque 8 and 0.01 it
  // stores 0.04, which stands for a real change of 0.5 * 0.04 = 0.02.
  increments[k] = SolverVelocity{{body.force.x * im.x * substep_dt, body.force.y * im.y * substep_dt},
                                 s * body.torque * substep_dt};
  // The strict bounds: a body whose inertia root is exactly ±1e-20 still gets its reciprocal.
  velocities[k] = SolverVelocity{body.velocity.linvel, inv_open(s) * body.velocity.angvel};
}

void VelocitySolver::init_bodies(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                                 const RigidBodySet& body_set) {
  const std::span<const RigidBodyHandle> handles = islands.island_bodies(island);
  const std::size_t m = handles.size();
  // The island's bodies hold the offsets 0 to m - 1, one each, so init_body writes every slot whole:
  // the lists are only sized, not cleared first.
  bodies.resize(m);
  increments.resize(m);
  velocities.resize(m);
#ifndef NDEBUG
  // m bodies with distinct offsets below m fill every slot exactly once. A repeated offset would
  // leave another slot holding old data, since the lists are not cleared.
  std::vector<bool> seen(m, false);
#endif
  for (RigidBodyHandle handle : handles) {
    const PhysicsBody& body = body_set[handle];
#ifndef NDEBUG
    // The range test has to come first, because it keeps the lookup in seen within bounds.
    if (body.active_set_offset >= m || seen[body.active_set_offset]) {
      platform::fatal("internal error: an island's bodies do not hold its solver slots one each");
    }
    seen[body.active_set_offset] = true;
#endif
    init_body(body.active_set_offset, body, params.dt);
  }
}

void VelocitySolver::init_constraints(const RigidBodySet& body_set, const MultibodyJointSet& multibody_joints,
                                      std::span<quillet2d::ContactManifold* const> manifolds,
                                      std::span<const uint32_t> manifold_indices, ContactConstraintsSet& contacts,
                                      const ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices,
                                      JointConstraintsSet& joints, std::span<const RigidBodyHandle> island_bodies) const {
  // Hands the contact builder a body by its index, read from the body set and not from the
  // solver's lists. The summed velocity stays at its default, and the velocity is the body's real
  // one, not the version divided by the inertia root.
  contacts.init(body_set, multibody_joints, manifolds, manifold_indices, [&](platform::Index index) {
    const PhysicsBody& body = body_set[RigidBodyHandle{index}];
    ContactBody b;
    b.state.position = body.position;
    b.state.effective_inverse_mass = body.effective_inv_mass;
    b.state.world_com = body.world_com;
    b.state.linear_damping = body.linear_damping;
    b.state.angular_damping = body.angular_damping;
    b.state.local_com = body.local_mass_properties.local_com;
    b.state.inverse_inertia_sqrt = body.world_inv_inertia_sqrt;
    b.state.ccd_thickness = body.min_thickness;
    b.velocity = body.velocity;
    // The same offset init_body used as slot, so for a body of this island it indexes this
    // solver's velocities.
    b.solver_index = body.active_set_offset;
    return b;
  });
  joints.init(body_set, multibody_joints, impulse_joints, joint_indices, island_bodies);
}

void VelocitySolver::init_multibodies(const IntegrationParameters& params, std::size_t island,
                                      const IslandManager& islands, RigidBodySet& body_set,
                                      MultibodyJointSet& multibody_joints) {
  // Cleared before the early return, so that an island solved after one with multibodies does not
  // inherit its roots. solve and write_back_bodies take an empty root list to mean there is no
  // multibody work.
  multibody_roots.clear();
  generic_velocities.clear();
  generic_increments.clear();
  if (multibody_joints.multibodies().is_empty()) return;
  std::size_t g = 0;
  for (RigidBodyHandle handle : islands.island_bodies(island)) {
    const BodyLink* link = multibody_joints.link_of(handle);
    if (link == nullptr) continue;
    Multibody& mb = multibody_joints[link->multibody];
    // The first link the solver moves: the root, or link 1 under a root that does not move itself.
    if (link->link == 0 || (link->link == 1 && !mb.root_is_dynamic)) {
      // Slices are handed out back to back in the order the roots are met: multibodies with 3 and
      // 5 degrees of freedom start at 0 and 3, and g ends at 8, the length of both generic
      // vectors.
      mb.solver_index = g;
      g += mb.ndofs;
      multibody_roots.emplace_back(link->multibody, link->link);
    }
    // Replaces what init_body stored for this link, force increment included, so this has to run
    // after init_bodies. The slot itself stays, because the other bodies' offsets count on the
    // lists keeping their length.
    const std::size_t k = body_set[handle].active_set_offset;
    bodies[k] = SolverBodyState{};
    velocities[k] = SolverVelocity{};
    increments[k] = SolverVelocity{};
  }
  // The total length is known only once all links have been visited, so the vectors are sized here
  // and filled in a second loop over the roots.
  generic_velocities.assign(g, 0.0f);
  generic_increments.assign(g, 0.0f);
  for (const auto& [index, link] : multibody_roots) {
    Multibody& mb = multibody_joints[index];
    // Dynamics first, then acceleration, the same order solve uses between substeps. The
    // accelerations are read only after both calls.
    mb.update_dynamics(params.dt, body_set);
    mb.update_acceleration(body_set);
    for (std::size_t k = 0; k < mb.ndofs; ++k) {
      generic_increments[mb.solver_index + k] = mb.accelerations[k] * params.dt;
      generic_velocities[mb.solver_index + k] = mb.velocities[k];
    }
  }
}

namespace {

using DampingFactors = VelocitySolver::DampingFactors;
using Turn = VelocitySolver::Turn;

// One body's turn over a substep of length h: its damped angular velocity and the sin_cos of the angle.
inline Turn turn_of(const SolverBodyState& state, const SolverVelocity& v, const DampingFactors& damping, float h) {
  // Multiplying by the inertia root turns the stored value back into a real angular velocity. A
  // stored 4 with root 0.5 is 2; a damping factor of 0.5 makes it 1, and over h = 0.01 the body
  // turns by 0.01 radians.
  const float angvel = damping.angular * (v.angular * state.inverse_inertia_sqrt);
  return Turn{angvel, platform::dmath::sin_cos(angvel * h)};
}

// Moves one body over the substep with its turn taken. Damping shapes only the velocity used for this
// integration; the solver velocity stays undamped.
inline void integrate_body(SolverBodyState& state, const SolverVelocity& v, const DampingFactors& damping,
                           const Turn& turn, float h, bool refresh_world_com) {
  BodyVelocity damped;
  damped.linvel = v.linear * damping.linear;
  damped.angvel = turn.angvel;
  const Isometry next = damped.integrate_turned(h, turn.sin_cos, state.position, state.local_com);
  // The sum takes the damped velocities that moved the pose, with the angular part in real units
  // and not divided by the inertia root. write_back_body therefore only divides it by the number
  // of substeps.
  state.summed_velocity.linear += damped.linvel;
  state.summed_velocity.angular += damped.angvel;
  state.position = next;
  // Joint rows built in the next substep read this centre, so it has to follow the new pose
  // whenever the island has joints.
  if (refresh_world_com) state.world_com = next.transform_point(state.local_com);
}

}  // namespace

void VelocitySolver::solve(const IntegrationParameters& params, std::size_t substeps, ContactConstraintsSet& contacts,
                           JointConstraintsSet& joints, RigidBodySet* body_set, MultibodyJointSet* multibody_joints) {
  const float h = params.dt;
  // Checked once up front, since the multibody loop below dereferences both pointers in every
  // substep.
  if (!multibody_roots.empty() && (body_set == nullptr || multibody_joints == nullptr)) {
    platform::fatal("internal error: an island with multibodies solved without them");
  }
  const std::span<float> generic(generic_velocities);
  // The damping factors depend on the substep length only, so every substep shares them.
  const std::size_t count = velocities.size() < bodies.size() ? velocities.size() : bodies.size();
  damping_factors.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    // The factor is 1 / (1 + damping * h): no damping gives 1, and damping 1 over h = 0.25 gives
    // 0.8. For damping of zero or more it stays between 0 and 1, so strong damping slows a body
    // without reversing it.
    damping_factors[k] = {1.0f / (bodies[k].linear_damping * h + 1.0f), 1.0f / (bodies[k].angular_damping * h + 1.0f)};
  }
  // An island without joints (a pile) or without contacts (a hanging chain) would otherwise run every
  // phase of the missing kind over empty lists, substep after substep.
  const bool has_joints = !joints.empty();
  const bool has_contacts = !contacts.empty();
  if (count > 1) turns.resize(count);
  for (std::size_t s = 0; s < substeps; ++s) {
    {
      // Local pointers: the compiler then need not guard against the two lists overlapping.
      SolverVelocity* const v = velocities.data();
      const SolverVelocity* const dv = increments.data();
      const std::size_t n = velocities.size();
      // Runs over the length of velocities, so increments must be at least as long; init_bodies
      // gives them the same size. Both angular parts are divided by the inertia root, so they add
      // directly.
      for (std::size_t k = 0; k < n; ++k) {
        v[k].linear += dv[k].linear;
        v[k].angular += dv[k].angular;
      }
    }
    for (std::size_t k = 0; k < generic_velocities.size(); ++k) generic_velocities[k] += generic_increments[k];

    if (has_joints) joints.update(params, bodies, multibody_joints);
    if (has_contacts) {
      // The second argument is the time already covered in this step: with h = 0.004 the third
      // substep passes 0.008. The last one turns warm starting off when its factor is zero.
      contacts.update(params, static_cast<float>(s) * h, bodies, multibody_joints, velocities, generic,
                      params.warm_start_factor != 0.0f);
    }

    // Each solve starts from the velocities the previous one left, so the order within a pass
    // affects the result: joints, then contact normals, then friction.
    for (std::size_t pass = 0; pass < params.pgs_passes; ++pass) {
      if (has_joints) joints.solve(velocities, generic);
      if (has_contacts) {
        contacts.normal_pass(velocities, generic);
        contacts.friction_pass(velocities, generic);
      }
    }
    // These passes run before the poses are integrated, so they still affect where the bodies end
    // up in the last substep.
    if (s + 1 == substeps && has_contacts) {
      for (std::size_t pass = 0; pass < params.extra_friction_passes; ++pass) {
        contacts.friction_pass(velocities, generic);
      }
    }

    // The lone-body path does not touch turns, which is sized only for two or more bodies. A count
    // of zero takes the other branch, where both loops are empty.
    if (count == 1) {
      const Turn turn = turn_of(bodies[0], velocities[0], damping_factors[0], h);
      integrate_body(bodies[0], velocities[0], damping_factors[0], turn, h, refresh_world_com);
    } else {
      // Every body's turn first: the trig call clobbers the float registers, so inside the pose loop
      // it would force the pose arithmetic around it out to the stack. A lone body (most islands of a
      // level) has nothing to gain and would only pay for the list.
      SolverBodyState* const b = bodies.data();
      const SolverVelocity* const v = velocities.data();
      const DampingFactors* const d = damping_factors.data();
      Turn* const t = turns.data();
      // Splitting the work into two loops does not change the result, because a body's turn
      // depends only on its own slot.
      for (std::size_t k = 0; k < count; ++k) t[k] = turn_of(b[k], v[k], d[k], h);
      for (std::size_t k = 0; k < count; ++k) integrate_body(b[k], v[k], d[k], t[k], h, refresh_world_com);
    }
    const bool last = s + 1 == substeps;
    for (const auto& [index, link] : multibody_roots) {
      Multibody& mb = (*multibody_joints)[index];
      if (mb.solver_index + mb.ndofs > generic_velocities.size()) {
        platform::fatal("Unable to copy from a matrix with a different shape.");
      }
      // Joint velocities still carry the bias here, as the plain bodies' do when their poses are
      // integrated. The bias-free values reach the multibody later, in write_back_bodies or at the
      // next substep's copy.
      for (std::size_t k = 0; k < mb.ndofs; ++k) mb.velocities[k] = generic_velocities[mb.solver_index + k];
      mb.integrate(h);
      mb.forward_kinematics(*body_set, false);
      mb.update_rigid_bodies(*body_set, !last, true, false);
      if (!last) {
        // The links have moved, so the acceleration is computed again and gives new increments for
        // the start of the next substep. Plain bodies keep one increment for the whole step. After
        // the last substep nothing would read the result.
        mb.update_dynamics(h, *body_set);
        mb.update_acceleration(*body_set);
        for (std::size_t k = 0; k < mb.ndofs; ++k) generic_increments[mb.solver_index + k] = mb.accelerations[k] * h;
      }
    }

    // Runs after the poses are set, so it changes only the velocities that the next substep or the
    // write-back picks up. With zero passes the closing friction pass is skipped too, and the
    // velocities of the biased passes are carried on.
    if (params.stabilization_passes > 0) {
      for (std::size_t pass = 0; pass < params.stabilization_passes; ++pass) {
        if (has_joints) joints.solve_wo_bias(velocities, generic);
        if (has_contacts) contacts.stabilization_pass(velocities, generic);
      }
      if (has_contacts) contacts.friction_pass(velocities, generic);
    }
  }
}

void VelocitySolver::write_back_body(std::size_t k, PhysicsBody& body, float dt, std::size_t substeps) const {
  const SolverBodyState& state = bodies[k];
  const SolverVelocity& v = velocities[k];
  const float n = static_cast<float>(substeps);
  // Mean of the damped substep velocities: a sum of 8 over 4 substeps gives 2. substeps must not
  // be zero, which solve_island checks before solving.
  body.mean_step_velocity.linvel = state.summed_velocity.linear / n;
  body.mean_step_velocity.angvel = state.summed_velocity.angular / n;
  // The solver velocity was never damped during the substeps, so damping is applied once here over
  // the whole step. dt must therefore be the full step length: damping 2 over 0.02 scales by 1 /
  // 1.04, about 0.96.
  body.velocity.linvel = v.linear * (1.0f / (state.linear_damping * dt + 1.0f));
  body.velocity.angvel = 1.0f / (state.angular_damping * dt + 1.0f) * (v.angular * state.inverse_inertia_sqrt);
  // Only the next position is written; the body's current position is left as it was.
  body.next_position = state.position;
}

void VelocitySolver::write_back_bodies(const IntegrationParameters& params, std::size_t substeps,
                                       const IslandManager& islands, std::size_t island, RigidBodySet& body_set,
                                       MultibodyJointSet* multibody_joints) const {
  const bool has_multibodies = !multibody_roots.empty() && multibody_joints != nullptr;
  for (RigidBodyHandle handle : islands.island_bodies(island)) {
    if (has_multibodies) {
      if (const BodyLink* link = multibody_joints->link_of(handle)) {
        Multibody& mb = (*multibody_joints)[link->multibody];
        // The same test as in init_multibodies, so each slice is copied back by the link that
        // received it and not again for the other links.
        if (link->link == 0 || (link->link == 1 && !mb.root_is_dynamic)) {
          if (mb.solver_index + mb.ndofs > generic_velocities.size()) {
            platform::fatal("Unable to copy from a matrix with a different shape.");
          }
          for (std::size_t k = 0; k < mb.ndofs; ++k) mb.velocities[k] = generic_velocities[mb.solver_index + k];
        }
        // A link's plain slot was reset in init_multibodies, so writing it back would overwrite
        // the link's body with that placeholder state.
        continue;
      }
    }
    PhysicsBody& body = body_set[handle];
    write_back_body(body.active_set_offset, body, params.dt, substeps);
  }
}

void resize_island_solve_states(std::vector<IslandSolveState>& states, std::size_t island_count) {
  // Growing the vector may move the states, so a reference to one taken earlier must not be used
  // after this call.
  states.resize(island_count);
}

void solve_island(const IntegrationParameters& params, std::size_t island, const IslandManager& islands,
                  RigidBodySet& body_set, MultibodyJointSet& multibody_joints,
                  std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices,
                  ImpulseJointSet& impulse_joints, std::span<const uint32_t> joint_indices, IslandSolveState& state) {
  const std::size_t substeps = params.substep_count + islands.island_additional_iterations[island];
  if (substeps == 0) platform::fatal("The solver needs at least one substep.");
  IntegrationParameters substep_params = params;
  // The island's extra iterations shorten its substeps and leave the step length alone: 4 + 2
  // substeps of a 0.06 step last 0.01 each.
  substep_params.dt = params.dt / static_cast<float>(substeps);
  VelocitySolver& solver = state.velocity_solver;
  // Errs towards refreshing: one multibody anywhere in the set turns it on, even if this island
  // has none.
  solver.refresh_world_com = !joint_indices.empty() || !multibody_joints.multibodies().is_empty();
  solver.init_bodies(substep_params, island, islands, body_set);
  solver.init_multibodies(substep_params, island, islands, body_set, multibody_joints);
  solver.init_constraints(body_set, multibody_joints, manifolds, manifold_indices, state.contact_constraints,
                          impulse_joints, joint_indices, state.joint_constraints, islands.island_bodies(island));
  solver.solve(substep_params, substeps, state.contact_constraints, state.joint_constraints, &body_set,
               &multibody_joints);
  state.joint_constraints.write_back_impulses(impulse_joints);
  state.contact_constraints.write_back_impulses(manifolds);
  // Takes params and not substep_params, since the final damping covers the whole step.
  solver.write_back_bodies(params, substeps, islands, island, body_set, &multibody_joints);
}

}  // namespace tavorn2d::dynamics::solver
