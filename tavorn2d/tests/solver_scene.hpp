// A small world that drives the passes of one physics step in the step's order, for the solver and
// island tests: user changes, contact manifolds with their solver contacts, islands, forces, the
// island solves and the move to the next poses. Only convex pairs and only what the tests need.
#pragma once

#include <cstddef>
#include <vector>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/island_manager.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/velocity_solver.hpp"
#include "tavorn2d/geometry/collider_set.hpp"
#include "tavorn2d/pipeline/user_changes.hpp"

namespace tavorn2d::testing {

using dynamics::RigidBodyHandle;
using geometry::ColliderHandle;
using quillet2d::Vector2;

// The manifold lives as long as the pair, so the impulse data in its points can carry over from
// one step to the next.
struct ScenePair {
  ColliderHandle collider1;
  ColliderHandle collider2;
  quillet2d::ContactManifold manifold;
};

// Add bodies and pairs first, then call step. The passes depend on each other: islands are linked
// through the solver contacts, and the solve needs both the contacts and the island indices.
class SolverScene {
 public:
  dynamics::IntegrationParameters params;
  Vector2 gravity{0.0f, -9.81f};
  dynamics::RigidBodySet bodies;
  geometry::ColliderSet colliders;
  dynamics::IslandManager islands;
  dynamics::ImpulseJointSet joints;
  dynamics::MultibodyJointSet multibody_joints;
  std::vector<ScenePair> pairs;
  std::vector<dynamics::solver::IslandSolveState> solve_states;

  RigidBodyHandle add_body(dynamics::RigidBodyBuilder builder, geometry::ColliderBuilder collider) {
    // The body goes in first because the collider needs its handle as parent.
    const RigidBodyHandle h = bodies.insert(builder.build());
    colliders.insert_with_parent(collider.build(), h, bodies);
    return h;
  }
  // Contacts are computed only for declared pairs.
  void add_pair(RigidBodyHandle a, RigidBodyHandle b) {
    // Uses the first collider of each body, so both bodies must already have one.
    pairs.push_back({bodies[a].colliders()[0], bodies[b].colliders()[0], {}});
  }

  // The user-change passes as the step runs them; the change flags are cleared afterwards.
  void apply_user_changes() {
    std::vector<ColliderHandle> modified_colliders;
    // Swapping empties the set's own list, so the handles taken here are not handled again next
    // step.
    modified_colliders.swap(colliders.modified_colliders());
    pipeline::user_changes::apply_collider_changes(bodies, colliders, modified_colliders);
    std::vector<RigidBodyHandle> modified_bodies;
    modified_bodies.swap(bodies.modified_bodies());
    pipeline::user_changes::apply_body_changes(&islands, bodies, colliders, joints, modified_bodies,
                                               modified_colliders);
    for (ColliderHandle h : modified_colliders) {
      // A listed collider may no longer be in the set, so its handle is checked before use.
      if (colliders.contains(h)) colliders[h].changes = 0;
    }
    for (RigidBodyHandle h : modified_bodies) {
      if (auto* b = bodies.get_mut_internal(h)) b->changes = 0;
    }
  }

  void compute_contacts() {
    const float prediction = params.contact_margin * params.length_unit;
    for (ScenePair& pair : pairs) {
      const geometry::Collider& c1 = colliders[pair.collider1];
      const geometry::Collider& c2 = colliders[pair.collider2];
      const dynamics::PhysicsBody& b1 = bodies[c1.parent->handle];
      const dynamics::PhysicsBody& b2 = bodies[c2.parent->handle];
      const quillet2d::Isometry pos12 = c1.position.inv_mul(c2.position);
      quillet2d::ContactManifold& m = pair.manifold;
      dispatcher_.contact_manifold_convex_convex(pos12, *c1.shape, *c2.shape, nullptr, nullptr, prediction, m);
      // A body that is not dynamic counts as 128. A dynamic body of dominance 0 against a fixed
      // one gives 0 - 128 = -128, and two equal bodies give 0.
      const int d1 = b1.is_dynamic() ? b1.dominance : 128;
      const int d2 = b2.is_dynamic() ? b2.dominance : 128;
      m.data.body1 = c1.parent->handle.index;
      m.data.body2 = c2.parent->handle.index;
      m.data.flags = quillet2d::ManifoldFlags::solve();
      m.data.relative_dominance = static_cast<int16_t>(d1 - d2);
      m.data.normal = c1.position.rotation * m.local_n1;
      // Solver contacts are rebuilt on each call, while the tracked points keep their impulses.
      m.data.solver_contacts.clear();
      for (std::size_t i = 0; i < m.points.size(); ++i) {
        const quillet2d::TrackedContact& p = m.points[i];
        // Written as a negated less-than so that a NaN distance is skipped as well.
        if (!(p.dist < prediction)) continue;
        quillet2d::SolverContact sc;
        // This is the index into the manifold's points, not into the solver contacts. If point 0
        // is skipped, point 1 becomes the first solver contact but keeps id 1.
        sc.contact_id = static_cast<uint8_t>(i);
        // Midway between the two surface points in world space, so neither shape is favoured when
        // they overlap or are apart.
        sc.point = (c1.position.transform_point(p.local_p1) + c2.position.transform_point(p.local_p2)) * 0.5f;
        sc.dist = p.dist;
        sc.friction = (c1.friction + c2.friction) / 2.0f;
        sc.restitution = (c1.restitution + c2.restitution) / 2.0f;
        sc.warm_normal_impulse = p.data.warm_normal_impulse;
        sc.warm_friction_impulse = p.data.warm_friction_impulse;
        // A tracked point that carried no normal impulse also counts as new, not just one seen for
        // the first time.
        sc.is_new = p.data.normal_impulse == 0.0f;
        m.data.solver_contacts.push_back(sc);
      }
    }
  }

  void update_islands() {
    islands.update_active_set(params.dt, params.length_unit, bodies, joints, params.min_island_size,
                              [&](ColliderHandle collider, std::vector<RigidBodyHandle>& stack) {
                                for (const ScenePair& pair : pairs) {
                                  if (pair.collider1 != collider && pair.collider2 != collider) continue;
                                  // Shapes that are near but have no solver contact do not join
                                  // their bodies into one island.
                                  if (pair.manifold.data.solver_contacts.empty()) continue;
                                  const ColliderHandle other =
                                      pair.collider1 == collider ? pair.collider2 : pair.collider1;
                                  const geometry::Collider& c = colliders[other];
                                  if (c.parent) stack.push_back(c.parent->handle);
                                }
                              });
  }

  // Forces, active manifolds per island and the island solves; then the bodies move.
  void solve_and_move() {
    for (RigidBodyHandle h : islands.awake_dynamic_bodies) {
      dynamics::PhysicsBody& b = bodies[h];
      // Must come before the inverse masses are read, since locked axes or mass may have changed.
      b.update_world_mass_properties();
      const float mx = dynamics::solver::inv(b.effective_inv_mass.x);
      const float my = dynamics::solver::inv(b.effective_inv_mass.y);
      // Gravity is turned into a force through the mass of each axis: an inverse mass of 0.5 means
      // mass 2, so at scale 1 the y force is 2 * -9.81 = -19.62 plus the user force.
      b.force = Vector2{mx * gravity.x * b.gravity_scale + b.user_force.x,
                        my * gravity.y * b.gravity_scale + b.user_force.y};
      b.torque = b.user_torque;
    }
    const std::size_t n = islands.island_count();
    manifolds_.clear();
    // One list per island, each holding indices into manifolds_, so both are reset together.
    island_manifolds_.assign(n, {});
    for (ScenePair& pair : pairs) {
      auto& m = pair.manifold;
      if (m.data.solver_contacts.empty()) continue;
      const dynamics::PhysicsBody& b1 = bodies[RigidBodyHandle{*m.data.body1}];
      const dynamics::PhysicsBody& b2 = bodies[RigidBodyHandle{*m.data.body2}];
      const bool awake1 = b1.is_dynamic() && !b1.sleep.asleep;
      const bool awake2 = b2.is_dynamic() && !b2.sleep.asleep;
      std::size_t island = 0;
      // The first dynamic body names the island. If both are dynamic, both must be awake; if the
      // first is not, the second must be awake and dynamic, so a pair of fixed bodies is dropped
      // here.
      if (b1.is_dynamic()) {
        if (!awake1 || (b2.is_dynamic() && !awake2)) continue;
        island = b1.island_index;
      } else {
        if (!awake2) continue;
        island = b2.island_index;
      }
      island_manifolds_[island].push_back(static_cast<uint32_t>(manifolds_.size()));
      manifolds_.push_back(&m);
    }
    // Gives each island its own state before the loop below indexes them.
    dynamics::solver::resize_island_solve_states(solve_states, n);
    for (std::size_t i = 0; i < n; ++i) {
      dynamics::solver::solve_island(params, i, islands, bodies, multibody_joints, manifolds_, island_manifolds_[i],
                                     joints, {}, solve_states[i]);
    }
    std::vector<ColliderHandle> moved;
    for (RigidBodyHandle h : islands.awake_dynamic_bodies) {
      dynamics::PhysicsBody& b = bodies[h];
      // The solve leaves its result in next_position; the colliders are moved only after it
      // becomes the current pose.
      b.position = b.next_position;
      b.update_collider_positions(colliders, moved);
    }
    // Clears the flags of the moved colliders, so the move is not left marked as a change for the
    // next step.
    for (ColliderHandle h : moved) colliders[h].changes = 0;
    // The world centre of mass depends on the pose, so it is computed again after the move.
    for (RigidBodyHandle h : islands.awake_dynamic_bodies) bodies[h].update_world_mass_properties();
  }

  void step() {
    apply_user_changes();
    compute_contacts();
    update_islands();
    solve_and_move();
    // Runs again so that the contacts a test reads after the step match the new poses.
    compute_contacts();
  }

  // Counts the manifolds handed to the last solve; the contact pass that ends a step does not
  // alter it.
  std::size_t manifold_count() const { return manifolds_.size(); }

 private:
  quillet2d::DefaultQueryDispatcher dispatcher_;
  // Points into pairs, so adding a pair can leave these dangling until solve_and_move fills the
  // list again.
  std::vector<quillet2d::ContactManifold*> manifolds_;
  std::vector<std::vector<uint32_t>> island_manifolds_;
};

}  // namespace tavorn2d::testing
