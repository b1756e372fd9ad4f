// Splits an island's contact manifolds and joints by the kind of constraint the solver builds for
// them: one body moved or two, plain bodies or links of a multibody.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillet2d/query/contact_manifold.hpp"
#include "tavorn2d/dynamics/joint/impulse_joint_set.hpp"

namespace tavorn2d::dynamics {
class RigidBodySet;
class MultibodyJointSet;
}  // namespace tavorn2d::dynamics

namespace tavorn2d::dynamics::solver {

using JointGraphEdge = ImpulseJointSet::JointGraph::Graph::Edge;

// Appends each index of `manifold_indices` to one of the four lists: by equal effective dominance
// (two-body) or not (one-body), and by whether a side is a multibody link (generic).
void categorize_contacts(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                         std::span<quillet2d::ContactManifold* const> manifolds,
                         std::span<const uint32_t> manifold_indices, std::vector<uint32_t>& out_one_body,
                         std::vector<uint32_t>& out_two_body, std::vector<uint32_t>& out_generic_one_body,
                         std::vector<uint32_t>& out_generic_two_body);

// The same for joints, split by body type: one-body when either body is not dynamic.
void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                       std::span<const JointGraphEdge> joints, std::span<const uint32_t> joint_indices,
                       std::vector<uint32_t>& out_one_body, std::vector<uint32_t>& out_two_body,
                       std::vector<uint32_t>& out_generic_one_body, std::vector<uint32_t>& out_generic_two_body);

}  // namespace tavorn2d::dynamics::solver
