// The predicted pose advances the body's velocity by one step of its accumulated user force and
// torque, then integrates over a time that caps the travel at the body's motion-prediction distance.
#include "tavorn2d/geometry/broad_phase_multi_sap/collider_box.hpp"

#include "quillet2d/math.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

// Reciprocal taken as 0 near zero, like every step-length division of the engine.
float guarded_inv(float x) { return (x >= -1e-20f && x <= 1e-20f) ? 0.0f : 1.0f / x; }

}  // namespace

quillet2d::Aabb collider_box(float dt, float prediction_distance, const Collider& collider,
                             const dynamics::RigidBodySet& bodies) {
  const float margin = collider.contact_skin + prediction_distance / 2.0f;
  const quillet2d::Aabb box = collider.shape->aabb(collider.position).loosened(margin);
  if (!collider.parent) return box;
  const dynamics::PhysicsBody* body = bodies.get(collider.parent->handle);
  if (body == nullptr || !(body->motion_prediction > 0.0f)) return box;

  dynamics::BodyVelocity velocity = body->velocity;
  velocity.linvel.x = velocity.linvel.x + body->user_force.x * body->effective_inv_mass.x * dt;
  velocity.linvel.y = velocity.linvel.y + body->user_force.y * body->effective_inv_mass.y * dt;
  const float inv_inertia = body->world_inv_inertia_sqrt * body->world_inv_inertia_sqrt;
  velocity.angvel = velocity.angvel + body->user_torque * inv_inertia * dt;

  const float speed = velocity.linvel.norm();
  const float max_speed = body->motion_prediction * guarded_inv(dt);
  const float capped = speed < max_speed ? speed : max_speed;
  const float duration = dt * capped * guarded_inv(speed);
  const quillet2d::Isometry body_pose =
      velocity.integrate(duration, body->position, body->local_mass_properties.local_com);
  const quillet2d::Isometry predicted = body_pose * collider.parent->relative_pose;
  return box.merged(collider.shape->aabb(predicted).loosened(margin));
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
