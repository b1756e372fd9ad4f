// The rigid body as the physics step moves it: pose, velocity, mass, accumulated forces, damping,
// sleep state and the colliders attached to it, with the builder that makes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "platform/dmath/dmath.hpp"
#include "quillet2d/mass_properties/mass_properties.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/shape/shared_shape.hpp"
#include "tavorn2d/data/user_data.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/geometry/collider.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace tavorn2d::dynamics {

using geometry::ColliderHandle;
using quillet2d::Isometry;
using quillet2d::MassProperties;
using quillet2d::Point2;
using quillet2d::Vector2;

enum class RigidBodyType : uint8_t {
  Dynamic = 0,
  Fixed = 1,
  KinematicPositionBased = 2,
  KinematicVelocityBased = 3,
};
std::ostream& operator<<(std::ostream& os, RigidBodyType type);

constexpr bool is_kinematic(RigidBodyType type) {
  return type == RigidBodyType::KinematicPositionBased || type == RigidBodyType::KinematicVelocityBased;
}

// Bits of PhysicsBody::changes: what the caller changed since the last step.
struct BodyChangeFlags {
  static constexpr uint32_t MODIFIED = 0x01;  // the handle is on the set's modified list
  static constexpr uint32_t POSE = 0x02;
  static constexpr uint32_t SLEEP_STATE = 0x04;  // a caller changed the sleep state: the island wake-up keeps off
  static constexpr uint32_t COLLIDER_LIST = 0x08;
  static constexpr uint32_t BODY_TYPE = 0x10;
  static constexpr uint32_t DOMINANCE = 0x20;
  static constexpr uint32_t MASS_PROPERTIES = 0x40;
  static constexpr uint32_t ENABLED_STATE = 0x80;
  static constexpr uint32_t ALL = 0xFF;
};

// Bits of PhysicsBody::locked_axes.
struct LockedAxes {
  static constexpr uint8_t TRANSLATION_X = 0x01;
  static constexpr uint8_t TRANSLATION_Y = 0x02;
  static constexpr uint8_t ROTATION = 0x20;
};

struct BodyVelocity {
  Vector2 linvel;
  float angvel = 0.0f;

  // The pose after `dt` under this velocity: the body turns about its centre of mass while the
  // centre of mass moves by linvel·dt.
  Isometry integrate(float dt, const Isometry& position, Point2 local_com) const;
  // The same, inline, for the solver's loop over every body on every substep; other callers keep the
  // call so their own functions stay small enough to inline where they are used.
  Isometry integrate_inline(float dt, const Isometry& position, Point2 local_com) const;
  // integrate_inline with sin_cos(angvel * dt) already taken: the solver takes every body's turn first,
  // so the trig call does not sit in the middle of the pose arithmetic.
  Isometry integrate_turned(float dt, platform::dmath::SinCos turn, const Isometry& position,
                            Point2 local_com) const;

  constexpr bool operator==(const BodyVelocity&) const = default;
};

inline Isometry BodyVelocity::integrate_inline(float dt, const Isometry& position, Point2 local_com) const {
  return integrate_turned(dt, platform::dmath::sin_cos(angvel * dt), position, local_com);
}

inline Isometry BodyVelocity::integrate_turned(float dt, platform::dmath::SinCos turn, const Isometry& position,
                                               Point2 local_com) const {
  const float s = turn.sin;
  const float c = turn.cos;

  const float r_c = position.rotation.re;
  const float r_s = position.rotation.im;
  const float n_c = r_c * c - r_s * s;
  const float n_s = r_c * s + r_s * c;
  // One Newton step towards unit length instead of a division by the norm.
  const float k = (3.0f - (n_s * n_s + n_c * n_c)) * 0.5f;

  const Vector2 l = local_com;
  const Vector2 t = position.translation;
  const float w_x = r_c * l.x - r_s * l.y + t.x;
  const float w_y = l.y * r_c + l.x * r_s + t.y;

  const float x = (t.x * c - t.y * s) + ((w_y * s - w_x * c) + (linvel.x * dt + w_x));
  const float y = (t.y * c + t.x * s) + ((-w_y * c - w_x * s) + (linvel.y * dt + w_y));
  return Isometry{quillet2d::Rotation{n_c * k, n_s * k}, Vector2{x, y}};
}

// Sleep bookkeeping. The island manager counts a body as resting while both squared speeds stay
// strictly under the signed squared thresholds, so a negative threshold means the body never sleeps.
struct SleepState {
  float linear_sleep_speed = 0.4f;
  float angular_sleep_speed = 0.5f;
  float rest_time_to_sleep = 2.0f;
  float rest_time = 0.0f;
  bool asleep = false;

  constexpr bool operator==(const SleepState&) const = default;
};

// Why an operation refused its input; it changed nothing.
struct InputRefused {
  const char* message;
};

// Mass added to what the colliders give: explicit mass properties, or a plain mass in kg.
using ExtraMassProperties = std::variant<MassProperties, float>;

struct PhysicsBody {
  Isometry position;
  // The pose at the end of the running step; equal to `position` between steps.
  Isometry next_position;

  // Island bookkeeping, written by the island manager; zeroed when the body enters a set.
  std::size_t island_index = 0;
  // Position in whichever of the island manager's two active lists holds the body.
  std::size_t active_set_index = 0;
  // Position within the island's slice of the active list (the body's slot in the solver arrays).
  std::size_t active_set_offset = 0;
  uint32_t update_stamp = 0;

  MassProperties local_mass_properties;
  std::optional<ExtraMassProperties> extra_mass_properties;
  Point2 world_com;
  Vector2 effective_inv_mass;
  float world_inv_inertia_sqrt = 0.0f;
  uint8_t locked_axes = 0;

  data::UserData user_data;

  float min_thickness = quillet2d::MAXF;
  float max_reach = 0.0f;
  float motion_prediction = 0.0f;
  bool ccd_active = false;
  bool ccd_enabled = false;

  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
  std::size_t extra_solver_iterations = 0;

  BodyVelocity velocity;
  BodyVelocity mean_step_velocity;

  // Set by the step from the user values and gravity.
  Vector2 force;
  float torque = 0.0f;
  // What the caller accumulated; kept from step to step until the caller clears it.
  Vector2 user_force;
  float user_torque = 0.0f;
  float gravity_scale = 1.0f;

  uint32_t changes = 0;
  SleepState sleep;
  int8_t dominance = 0;
  RigidBodyType body_type = RigidBodyType::Dynamic;
  bool enabled = true;

  // Attached colliders in order of attachment; removal swaps the last one into the gap. (Read through
  // colliders(); C++ cannot give the field and the accessor one name.)
  std::vector<ColliderHandle> attached_colliders;

  const std::vector<ColliderHandle>& colliders() const { return attached_colliders; }
  bool is_dynamic() const { return body_type == RigidBodyType::Dynamic; }

  // Forces and torques: zero input changes nothing and wakes nothing; the adding operations ignore
  // bodies that are not dynamic. Input that is not finite is refused, changing nothing: it would
  // turn the body's pose into NaN in the next step.
  void reset_forces(bool wake_up);
  void reset_torques(bool wake_up);
  std::optional<InputRefused> add_force(Vector2 f, bool wake_up);
  std::optional<InputRefused> add_force_at_point(Vector2 f, Point2 point, bool wake_up);
  std::optional<InputRefused> add_torque(float t, bool wake_up);
  // Marks a change of sleep state only when the body was asleep.
  void wake_up();

  // Forget the links of a previous life before entering a set.
  void reset_links();
  void update_world_mass_properties();

  // Attaches a collider incrementally (ignoring the extra mass, which the next step's recompute
  // adds) and writes the collider's world pose.
  void add_collider_internal(ColliderHandle handle, const geometry::ColliderParent& parent, Isometry& collider_position,
                             const quillet2d::SharedShape& shape, const geometry::ColliderMass& mass);
  void recompute_mass_properties_from_colliders(const geometry::ColliderSet& colliders);
  // Inline: the step calls it for every awake body after every substep.
  void update_collider_positions(geometry::ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders) const {
    for (ColliderHandle h : attached_colliders) {
      geometry::Collider& collider = colliders[h];
      if (!collider.parent) platform::fatal("Could not find the ColliderParent component.");
      if ((collider.changes & geometry::ColliderChangeFlags::MODIFIED) == 0) modified_colliders.push_back(h);
      collider.changes |= geometry::ColliderChangeFlags::POSE;
      collider.position = position * collider.parent->relative_pose;
    }
  }
};

struct RigidBodyBuilder {
  Isometry position;
  data::UserData user_data;
  Vector2 linvel;
  std::size_t extra_solver_iterations = 0;
  float angvel = 0.0f;
  float gravity_scale = 1.0f;
  float linear_damping = 0.0f;
  float angular_damping = 0.0f;
  float motion_prediction = 0.0f;
  ExtraMassProperties extra_mass_properties = MassProperties::zero();
  uint8_t locked_axes = 0;
  int8_t dominance = 0;
  RigidBodyType body_type = RigidBodyType::Dynamic;
  bool can_sleep = true;
  bool sleeping = false;
  bool ccd_enabled = false;
  bool enabled = true;

  static RigidBodyBuilder dynamic() { return {}; }
  static RigidBodyBuilder fixed() {
    RigidBodyBuilder b;
    b.body_type = RigidBodyType::Fixed;
    return b;
  }

  PhysicsBody build() const;
};

}  // namespace tavorn2d::dynamics
