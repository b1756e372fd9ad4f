// Sorting manifolds and joints into the solver's constraint kinds.
#include "tavorn2d/dynamics/solver/categorization.hpp"

#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"

namespace tavorn2d::dynamics::solver {

namespace {

// The lookup goes by arena index alone, and a null result means the body is no link of a
// multibody.
bool is_multibody_link(const MultibodyJointSet& multibody_joints, platform::Index body) {
  return multibody_joints.body_links().get(body) != nullptr;
}

// A contact moves a link only through a dynamic one: a fixed or kinematic root link is as immovable
// as any other such body, so a contact against it is a plain one.
bool is_moving_link(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints, platform::Index body) {
  // The link test runs first, so the strict body lookup, which stops on a stale handle, is made
  // only for links.
  return is_multibody_link(multibody_joints, body) && bodies[RigidBodyHandle{body}].is_dynamic();
}

}  // namespace

// Appends without clearing, so the caller empties the lists first, as
// ContactConstraintsSet::categorize does. The four outputs share one type and one-body comes
// before two-body: swapped arguments would still compile.
void categorize_contacts(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                         std::span<quillet2d::ContactManifold* const> manifolds,
                         std::span<const uint32_t> manifold_indices, std::vector<uint32_t>& out_one_body,
                         std::vector<uint32_t>& out_two_body, std::vector<uint32_t>& out_generic_one_body,
                         std::vector<uint32_t>& out_generic_two_body) {
  for (uint32_t i : manifold_indices) {
    // Span indexing does not check its range, so a bad index has to stop here, before the manifold
    // pointer is read.
    if (i >= manifolds.size()) platform::fatal("index out of bounds: manifold index beyond the manifold list");
    const auto& data = manifolds[i]->data;
    // A side without a body never counts as a link; the presence test also guards the dereference
    // after it.
    const bool generic = (data.body1 && is_moving_link(bodies, multibody_joints, *data.body1)) ||
                         (data.body2 && is_moving_link(bodies, multibody_joints, *data.body2));
    // The sign does not matter: a relative dominance of 3 or -3 gives one-body, and with a moving
    // link on either side the index lands in out_generic_one_body.
    const bool two_body = data.relative_dominance == 0;
    if (generic) {
      (two_body ? out_generic_two_body : out_generic_one_body).push_back(i);
    } else {
      (two_body ? out_two_body : out_one_body).push_back(i);
    }
  }
}

void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                       std::span<const JointGraphEdge> joints, std::span<const uint32_t> joint_indices,
                       std::vector<uint32_t>& out_one_body, std::vector<uint32_t>& out_two_body,
                       std::vector<uint32_t>& out_generic_one_body, std::vector<uint32_t>& out_generic_two_body) {
  for (uint32_t c : joint_indices) {
    if (c >= joints.size()) platform::fatal("index out of bounds: joint index beyond the joint list");
    const ImpulseJoint& joint = joints[c].payload;
    const PhysicsBody& b1 = bodies[joint.body1];
    const PhysicsBody& b2 = bodies[joint.body2];
    const bool generic = is_moving_link(bodies, multibody_joints, joint.body1.index) ||
                         is_moving_link(bodies, multibody_joints, joint.body2.index);
    // Dominance plays no part here, unlike for contacts. A dynamic link joined to a fixed body
    // goes to out_generic_one_body; two fixed bodies go to out_one_body.
    const bool one_body = !b1.is_dynamic() || !b2.is_dynamic();
    if (generic) {
      (one_body ? out_generic_one_body : out_generic_two_body).push_back(c);
    } else {
      (one_body ? out_one_body : out_two_body).push_back(c);
    }
  }
}

}  // namespace tavorn2d::dynamics::solver
