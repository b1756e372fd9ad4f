// The contact constraints of one island: the island's active manifolds sorted by kind, turned into
// constraints, and driven through every solver phase in one fixed order. Kept from step to step so
// its lists keep their storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "platform/fatal.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/dynamics/solver/categorization.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/generic_contact_constraint.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/one_body_constraint.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/two_body_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

class ContactConstraintsSet {
 public:
  // Manifold indices (positions in the island's manifold list) per kind, in island order. Contacts
  // that move a multibody link go to the generic kinds.
  std::vector<uint32_t> two_body;
  std::vector<uint32_t> one_body;
  std::vector<uint32_t> generic_two_body;
  std::vector<uint32_t> generic_one_body;

  std::vector<TwoBodyConstraint> two_body_constraints;
  std::vector<TwoBodyConstraintAnchors> two_body_anchors;
  std::vector<OneBodyConstraint> one_body_constraints;
  std::vector<OneBodyConstraintAnchors> one_body_anchors;
  // The generic kinds' Jacobian rows and their weighted copies, in generation order.
  std::vector<float> generic_jacobians;
  std::vector<GenericTwoBodyConstraint> generic_two_body_constraints;
  std::vector<GenericTwoBodyConstraintBuilder> generic_two_body_builders;
  std::vector<GenericOneBodyConstraint> generic_one_body_constraints;
  std::vector<GenericOneBodyConstraintBuilder> generic_one_body_builders;

  // Rebuilds everything for one island. `body_of` maps a manifold's body handle to the ContactBody
  // the generators read; it stops the program for a handle that names no live body.
  template <typename BodyOf>
  void init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
            std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices,
            BodyOf&& body_of);

  // Targets for substep s; solved_time = s × substep length. `bodies` are the island's solver states.
  // `multibodies` gives the link poses of the generic kinds; without generic constraints it is not read.
  // With `warm_start`, the carried impulses are then applied to the velocities, kind by kind in the
  // phase order; since no update reads a velocity, each constraint warm-starts as soon as it is updated.
  // `generic_velocities` are the island's joint-space velocities, read and written by the generic kinds.
  void update(const IntegrationParameters& params, float solved_time, std::span<const SolverBodyState> bodies,
              const MultibodyJointSet* multibodies, std::span<SolverVelocity> velocities,
              std::span<float> generic_velocities, bool warm_start);
  void normal_pass(std::span<SolverVelocity> velocities, std::span<float> generic_velocities = {});
  void friction_pass(std::span<SolverVelocity> velocities, std::span<float> generic_velocities = {});
  // Removes the position bias of every constraint, then solves the normal rows.
  void stabilization_pass(std::span<SolverVelocity> velocities, std::span<float> generic_velocities = {});
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;
  // No constraint of any kind: every phase would leave the velocities and the constraints as they are.
  bool empty() const {
    return two_body_constraints.empty() && one_body_constraints.empty() && generic_two_body_constraints.empty() &&
           generic_one_body_constraints.empty();
  }

 private:
  // Set by the first stabilization pass after an update (or a rebuild) has put the bias back.
  bool bias_removed_ = false;

  void categorize(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                  std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices);
};

template <typename BodyOf>
void ContactConstraintsSet::init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                 std::span<quillet2d::ContactManifold* const> manifolds,
                                 std::span<const uint32_t> manifold_indices, BodyOf&& body_of) {
  categorize(bodies, multibody_joints, manifolds, manifold_indices);
  bias_removed_ = false;

  // Each manifold yields ceil(c / 2) constraints; the lists are sized to their exact totals first and
  // every slot is then overwritten by generation.
  auto count = [&](const std::vector<uint32_t>& indices) {
    std::size_t total = 0;
    for (uint32_t mi : indices) total += constraint_count_for(manifolds[mi]->data.solver_contacts.size());
    return total;
  };
  // The two sides of the manifold in hand. Each is made where it is kept (a side the manifold has no
  // body for stays default and is passed as null), so a side is never copied after body_of makes it.
  struct Sides {
    ContactBody side1;
    ContactBody side2;
    const ContactBody* first() const { return has1 ? &side1 : nullptr; }
    const ContactBody* second() const { return has2 ? &side2 : nullptr; }
    bool has1;
    bool has2;
  };
  auto sides = [&](const quillet2d::ContactManifold& m) {
    return Sides{m.data.body1 ? body_of(*m.data.body1) : ContactBody{},
                 m.data.body2 ? body_of(*m.data.body2) : ContactBody{}, m.data.body1.has_value(),
                 m.data.body2.has_value()};
  };

  const std::size_t two_total = count(two_body);
  two_body_constraints.resize(two_total);
  two_body_anchors.resize(two_total);
  std::size_t offset = 0;
  for (uint32_t mi : two_body) {
    const quillet2d::ContactManifold& m = *manifolds[mi];
    const std::size_t n = constraint_count_for(m.data.solver_contacts.size());
    const Sides s = sides(m);
    TwoBodyConstraintAnchors::generate(mi, m, s.first(), s.second(),
                                       std::span(two_body_anchors).subspan(offset, n),
                                       std::span(two_body_constraints).subspan(offset, n));
    offset += n;
  }
  if (offset != two_total) platform::fatal("Contact constraint count mismatch.");

  const std::size_t one_total = count(one_body);
  one_body_constraints.resize(one_total);
  one_body_anchors.resize(one_total);
  offset = 0;
  for (uint32_t mi : one_body) {
    const quillet2d::ContactManifold& m = *manifolds[mi];
    const std::size_t n = constraint_count_for(m.data.solver_contacts.size());
    const Sides s = sides(m);
    OneBodyConstraintAnchors::generate(mi, m, s.first(), s.second(),
                                       std::span(one_body_anchors).subspan(offset, n),
                                       std::span(one_body_constraints).subspan(offset, n));
    offset += n;
  }
  if (offset != one_total) platform::fatal("Contact constraint count mismatch.");

  // The generic kinds: a side is a link only when its body is dynamic; a fixed or kinematic root
  // link is an immovable side like any other.
  generic_jacobians.clear();
  std::size_t cursor = 0;
  auto generic_side = [&](std::optional<platform::Index> handle, const ContactBody* body) {
    GenericContactSide side;
    if (!handle) return side;
    side.body = body;
    side.dynamic = bodies[RigidBodyHandle{*handle}].is_dynamic();
    if (const BodyLink* link = multibody_joints.link_of(RigidBodyHandle{*handle}); link != nullptr && side.dynamic) {
      side.multibody = &multibody_joints[link->multibody];
      side.link = link->link;
      side.multibody_index = link->multibody;
    }
    return side;
  };

  const std::size_t generic_two_total = count(generic_two_body);
  generic_two_body_constraints.resize(generic_two_total);
  generic_two_body_builders.resize(generic_two_total);
  offset = 0;
  for (uint32_t mi : generic_two_body) {
    const quillet2d::ContactManifold& m = *manifolds[mi];
    const std::size_t n = constraint_count_for(m.data.solver_contacts.size());
    const Sides s = sides(m);
    GenericTwoBodyConstraintBuilder::generate(mi, m, generic_side(m.data.body1, s.first()),
                                              generic_side(m.data.body2, s.second()),
                                              std::span(generic_two_body_builders).subspan(offset, n),
                                              std::span(generic_two_body_constraints).subspan(offset, n),
                                              generic_jacobians, cursor);
    offset += n;
  }
  if (offset != generic_two_total) platform::fatal("Contact constraint count mismatch.");

  const std::size_t generic_one_total = count(generic_one_body);
  generic_one_body_constraints.resize(generic_one_total);
  generic_one_body_builders.resize(generic_one_total);
  offset = 0;
  for (uint32_t mi : generic_one_body) {
    const quillet2d::ContactManifold& m = *manifolds[mi];
    const std::size_t n = constraint_count_for(m.data.solver_contacts.size());
    const Sides s = sides(m);
    GenericOneBodyConstraintBuilder::generate(mi, m, generic_side(m.data.body1, s.first()),
                                              generic_side(m.data.body2, s.second()),
                                              std::span(generic_one_body_builders).subspan(offset, n),
                                              std::span(generic_one_body_constraints).subspan(offset, n),
                                              generic_jacobians, cursor);
    offset += n;
  }
  if (offset != generic_one_total) platform::fatal("Contact constraint count mismatch.");
}

}  // namespace tavorn2d::dynamics::solver
