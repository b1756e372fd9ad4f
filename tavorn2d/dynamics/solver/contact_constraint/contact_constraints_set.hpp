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
#include "tavorn2d/dynamics/solver/categorization.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/one_body_constraint.hpp"
#include "tavorn2d/dynamics/solver/contact_constraint/two_body_constraint.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

class ContactConstraintsSet {
 public:
  // Manifold indices (positions in the island's manifold list) per kind, in island order. Contacts on
  // multibody links go to the generic kinds, which have no constraints yet: no operation builds a
  // multibody, so those lists stay empty.
  std::vector<uint32_t> two_body;
  std::vector<uint32_t> one_body;
  std::vector<uint32_t> generic_two_body;
  std::vector<uint32_t> generic_one_body;

  std::vector<TwoBodyConstraint> two_body_constraints;
  std::vector<TwoBodyConstraintAnchors> two_body_anchors;
  std::vector<OneBodyConstraint> one_body_constraints;
  std::vector<OneBodyConstraintAnchors> one_body_anchors;

  // Rebuilds everything for one island. `body_of` maps a manifold's body handle to the ContactBody
  // the generators read; it stops the program for a handle that names no live body.
  template <typename BodyOf>
  void init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
            std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices,
            BodyOf&& body_of);

  // Targets for substep s; solved_time = s × substep length. `bodies` are the island's solver states.
  void update(const IntegrationParameters& params, float solved_time, std::span<const SolverBodyState> bodies);
  void warm_start(std::span<SolverVelocity> velocities) const;
  void normal_pass(std::span<SolverVelocity> velocities);
  void friction_pass(std::span<SolverVelocity> velocities);
  // Removes the position bias of every constraint, then solves the normal rows.
  void stabilization_pass(std::span<SolverVelocity> velocities);
  void write_back_impulses(std::span<quillet2d::ContactManifold* const> manifolds) const;

 private:
  void categorize(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                  std::span<quillet2d::ContactManifold* const> manifolds, std::span<const uint32_t> manifold_indices);
};

template <typename BodyOf>
void ContactConstraintsSet::init(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                 std::span<quillet2d::ContactManifold* const> manifolds,
                                 std::span<const uint32_t> manifold_indices, BodyOf&& body_of) {
  categorize(bodies, multibody_joints, manifolds, manifold_indices);

  // Each manifold yields ceil(c / 2) constraints; the lists are sized to their exact totals first and
  // every slot is then overwritten by generation.
  auto count = [&](const std::vector<uint32_t>& indices) {
    std::size_t total = 0;
    for (uint32_t mi : indices) total += constraint_count_for(manifolds[mi]->data.solver_contacts.size());
    return total;
  };
  auto sides = [&](const quillet2d::ContactManifold& m, std::optional<ContactBody>& b1, std::optional<ContactBody>& b2) {
    b1.reset();
    b2.reset();
    if (m.data.body1) b1 = body_of(*m.data.body1);
    if (m.data.body2) b2 = body_of(*m.data.body2);
  };

  std::optional<ContactBody> b1;
  std::optional<ContactBody> b2;

  const std::size_t two_total = count(two_body);
  two_body_constraints.resize(two_total);
  two_body_anchors.resize(two_total);
  std::size_t offset = 0;
  for (uint32_t mi : two_body) {
    const quillet2d::ContactManifold& m = *manifolds[mi];
    const std::size_t n = constraint_count_for(m.data.solver_contacts.size());
    sides(m, b1, b2);
    TwoBodyConstraintAnchors::generate(mi, m, b1 ? &*b1 : nullptr, b2 ? &*b2 : nullptr,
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
    sides(m, b1, b2);
    OneBodyConstraintAnchors::generate(mi, m, b1 ? &*b1 : nullptr, b2 ? &*b2 : nullptr,
                                       std::span(one_body_anchors).subspan(offset, n),
                                       std::span(one_body_constraints).subspan(offset, n));
    offset += n;
  }
  if (offset != one_total) platform::fatal("Contact constraint count mismatch.");
}

}  // namespace tavorn2d::dynamics::solver
