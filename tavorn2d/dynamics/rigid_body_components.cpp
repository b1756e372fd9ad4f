// Building bodies, accumulating forces, integrating velocities, and the body side of the links
// between a body and its colliders.
#include "tavorn2d/dynamics/rigid_body_components.hpp"

#include <cmath>

#include "platform/fatal.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace tavorn2d::dynamics {

using geometry::ColliderChangeFlags;

// Fills in and updates the stored state of a body. The builder copies its settings into a
// PhysicsBody, force and torque calls add to user_force and user_torque, and collider calls sum
// masses into local_mass_properties. Both mass paths end in update_world_mass_properties, which
// derives the world centre of mass and the inverse masses from the local values, the position and
// the axis locks. add_force_at_point measures its lever arm from that centre, so the centre must
// be current when it is called.
std::ostream& operator<<(std::ostream& os, RigidBodyType type) {
  switch (type) {
    case RigidBodyType::Dynamic:
      return os << "Dynamic";
    case RigidBodyType::Fixed:
      return os << "Fixed";
    case RigidBodyType::KinematicPositionBased:
      return os << "KinematicPositionBased";
    case RigidBodyType::KinematicVelocityBased:
      return os << "KinematicVelocityBased";
  }
  return os << "RigidBodyType(" << static_cast<int>(type) << ")";
}

Isometry BodyVelocity::integrate(float dt, const Isometry& position, Point2 local_com) const {
  return integrate_inline(dt, position, local_com);
}

void PhysicsBody::wake_up() {
  // The flag is set only on a real change from asleep to awake, so it must be tested before the
  // state is cleared. The rest time restarts even for a body that was already awake.
  if (sleep.asleep) changes |= BodyChangeFlags::SLEEP_STATE;
  sleep.asleep = false;
  sleep.rest_time = 0.0f;
}

void PhysicsBody::reset_forces(bool wake) {
  // With nothing stored the call ends before the wake-up, so clearing an empty force leaves a
  // sleeping body asleep.
  if (user_force.x == 0.0f && user_force.y == 0.0f) return;
  user_force = Vector2::zeros();
  if (wake) wake_up();
}

void PhysicsBody::reset_torques(bool wake) {
  if (user_torque == 0.0f) return;
  user_torque = 0.0f;
  if (wake) wake_up();
}

std::optional<InputRefused> PhysicsBody::add_force(Vector2 f, bool wake) {
  // The finite test comes before the type test, so bad input is refused even on a body that is not
  // dynamic. A zero force or a body of another type returns nullopt with nothing changed: nullopt
  // means not refused, rather than applied.
  if (!std::isfinite(f.x) || !std::isfinite(f.y)) return InputRefused{"The force must be finite."};
  if ((f.x == 0.0f && f.y == 0.0f) || !is_dynamic()) return std::nullopt;
  user_force += f;
  if (wake) wake_up();
  return std::nullopt;
}

std::optional<InputRefused> PhysicsBody::add_force_at_point(Vector2 f, Point2 point, bool wake) {
  if (!std::isfinite(f.x) || !std::isfinite(f.y)) return InputRefused{"The force must be finite."};
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return InputRefused{"The point must be finite."};
  if ((f.x == 0.0f && f.y == 0.0f) || !is_dynamic()) return std::nullopt;
  user_force += f;
  const Point2 c = world_com;
  // The planar cross product of lever arm and force. With the centre at (1, 0), a force (0, 5) at
  // the point (3, 0) adds (3 - 1) * 5 - 0 * 0 = 10; a force whose line passes through the centre
  // adds none.
  user_torque = user_torque + ((point.x - c.x) * f.y - (point.y - c.y) * f.x);
  if (wake) wake_up();
  return std::nullopt;
}

std::optional<InputRefused> PhysicsBody::add_torque(float t, bool wake) {
  if (!std::isfinite(t)) return InputRefused{"The torque must be finite."};
  if (t == 0.0f || !is_dynamic()) return std::nullopt;
  user_torque += t;
  if (wake) wake_up();
  return std::nullopt;
}

// Only the collider list, the island and active-set positions and the stamp are reset; pose,
// velocity, mass and change flags stay as they are.
void PhysicsBody::reset_links() {
  attached_colliders = std::vector<ColliderHandle>();
  island_index = 0;
  active_set_index = 0;
  active_set_offset = 0;
  update_stamp = 0;
}

void PhysicsBody::update_world_mass_properties() {
  world_com = position.transform_point(local_mass_properties.local_com);
  // Both values are taken afresh from the local ones before the locks apply, so unlocking an axis
  // and calling this again restores them. An inverse mass of 0 acts as infinite mass: no force
  // accelerates the body along that axis.
  effective_inv_mass = Vector2{local_mass_properties.inv_mass, local_mass_properties.inv_mass};
  world_inv_inertia_sqrt = local_mass_properties.inv_inertia_sqrt;
  if (locked_axes & LockedAxes::TRANSLATION_X) effective_inv_mass.x = 0.0f;
  if (locked_axes & LockedAxes::TRANSLATION_Y) effective_inv_mass.y = 0.0f;
  if (locked_axes & LockedAxes::ROTATION) world_inv_inertia_sqrt = 0.0f;
}

void PhysicsBody::add_collider_internal(ColliderHandle handle, const geometry::ColliderParent& parent,
                                        Isometry& collider_position, const quillet2d::SharedShape& shape,
                                        const geometry::ColliderMass& mass) {
  changes |= BodyChangeFlags::MODIFIED | BodyChangeFlags::COLLIDER_LIST;
  collider_position = position * parent.relative_pose;
  // Thickness and reach are running extremes: another collider can only lower the first and raise
  // the second.
  min_thickness = quillet2d::min_num(min_thickness, shape->ccd_thickness());
  const auto sphere = shape->bounding_sphere(parent.relative_pose);
  const Point2 center = sphere.center;
  // The sphere's centre is in the body's frame, so this bounds the distance from the body's origin
  // to the shape. A centre at (3, 4) with radius 2 gives 5 + 2 = 7.
  max_reach = quillet2d::max_num(max_reach, std::sqrt(center.y * center.y + center.x * center.x) + sphere.radius);
  const MassProperties added = geometry::collider_mass_properties(*shape, mass).transform_by(parent.relative_pose);
  attached_colliders.push_back(handle);
  // Added on top of the present sum, so earlier colliders and any extra mass already counted stay
  // in it.
  local_mass_properties = local_mass_properties.add(added);
  update_world_mass_properties();
}

void PhysicsBody::recompute_mass_properties_from_colliders(const geometry::ColliderSet& colliders) {
  local_mass_properties = MassProperties::zero();
  for (ColliderHandle h : attached_colliders) {
    const geometry::Collider* collider = colliders.get(h);
    // Stale handles, disabled colliders and those without a parent add no mass, but their handles
    // stay in the list.
    if (collider == nullptr || !collider->is_enabled() || !collider->parent) continue;
    const MassProperties m =
        geometry::collider_mass_properties(*collider->shape, collider->mass).transform_by(collider->parent->relative_pose);
    local_mass_properties = local_mass_properties.add(m);
  }

  if (extra_mass_properties && std::holds_alternative<float>(*extra_mass_properties)) {
    const float m = std::get<float>(*extra_mass_properties);
    const float inv = local_mass_properties.inv_mass;
    // An inverse mass of 0 is read as no mass, which also avoids dividing by zero. An inverse of
    // 0.5 means mass 2, so an extra mass of 3 sets the total to 5.
    const float total = inv == 0.0f ? 0.0f : 1.0f / inv;
    local_mass_properties = local_mass_properties.set_mass(total + m, true);
  } else {
    // Full extra properties bring their own centre and inertia, so they are summed like one more
    // collider.
    const MassProperties extra =
        extra_mass_properties ? std::get<MassProperties>(*extra_mass_properties) : MassProperties::zero();
    local_mass_properties = local_mass_properties.add(extra);
  }
  update_world_mass_properties();
}

// Extra mass is only stored here; recompute_mass_properties_from_colliders is what counts it into
// local_mass_properties.
PhysicsBody RigidBodyBuilder::build() const {
  PhysicsBody body;
  body.position = position;
  body.next_position = position;
  body.velocity = BodyVelocity{linvel, angvel};
  body.gravity_scale = gravity_scale;
  body.linear_damping = linear_damping;
  body.angular_damping = angular_damping;
  body.motion_prediction = motion_prediction;
  body.extra_solver_iterations = extra_solver_iterations;
  body.locked_axes = locked_axes;
  body.dominance = dominance;
  body.body_type = body_type;
  body.ccd_enabled = ccd_enabled;
  body.enabled = enabled;
  body.user_data = user_data;
  body.changes = BodyChangeFlags::ALL;

  // Only extra mass that carries something is kept (a NaN counts as something).
  if (const auto* props = std::get_if<MassProperties>(&extra_mass_properties)) {
    if (props->local_com.x != 0.0f || props->local_com.y != 0.0f || props->inv_mass != 0.0f ||
        props->inv_inertia_sqrt != 0.0f) {
      body.extra_mass_properties = *props;
    }
  } else if (std::get<float>(extra_mass_properties) != 0.0f) {
    body.extra_mass_properties = extra_mass_properties;
  }

  if (!can_sleep) {
    // A speed's magnitude is never below a negative limit. This branch comes first, so a request
    // to start asleep is ignored when sleeping is not allowed.
    body.sleep.linear_sleep_speed = -1.0f;
    body.sleep.angular_sleep_speed = -1.0f;
  } else if (sleeping) {
    body.sleep.asleep = true;
    body.sleep.rest_time = 2.0f;
    // A body that starts asleep drops the velocity set on the builder, so it is at rest when
    // woken.
    body.velocity = BodyVelocity{};
  }
  return body;
}

}  // namespace tavorn2d::dynamics
