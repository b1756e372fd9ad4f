// Velocity and pose of a body predicted over one step from its forces.
#include "tavorn2d/dynamics/ccd/predicted_pose.hpp"

namespace tavorn2d::dynamics::ccd {

BodyVelocity predicted_velocity(const PhysicsBody& body, float dt) {
  const BodyVelocity& v = body.mean_step_velocity;
  const float s = body.world_inv_inertia_sqrt;
  // The square of the inverse-inertia root is formed first, then scales the torque, then dt.
  const float inv_inertia = s * s;
  return BodyVelocity{
      Vector2{v.linvel.x + body.force.x * body.effective_inv_mass.x * dt,
              v.linvel.y + body.force.y * body.effective_inv_mass.y * dt},
      v.angvel + body.torque * inv_inertia * dt,
  };
}

quillet2d::Isometry predicted_pose(const PhysicsBody& body, float dt) {
  return predicted_velocity(body, dt).integrate(dt, body.position, body.local_mass_properties.local_com);
}

}  // namespace tavorn2d::dynamics::ccd
