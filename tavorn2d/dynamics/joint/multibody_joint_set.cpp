// Removal of a body's multibody joints.
#include "tavorn2d/dynamics/joint/multibody_joint_set.hpp"

#include "platform/fatal.hpp"

namespace tavorn2d::dynamics {

void MultibodyJointSet::remove_joints_attached_to_rigid_body(RigidBodyHandle handle) {
  // A body that is no link has no multibody joint to drop.
  if (body_links_.get(handle.index) == nullptr) return;
  // No operation creates links yet, so an entry here means the table was corrupted.
  platform::fatal("internal error: a body link exists but multibody links cannot be created");
}

}  // namespace tavorn2d::dynamics
