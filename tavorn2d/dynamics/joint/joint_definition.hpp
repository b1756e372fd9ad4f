// What a joint constrains, shared by impulse joints and multibody links. The solver's half of the
// engine spells this record JointData.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quillet2d/math.hpp"
#include "tavorn2d/data/user_data.hpp"

namespace tavorn2d::dynamics {

// Axis bits of every joint mask: translation along the frame's X, along Y, and rotation.
struct JointAxes {
  static constexpr uint8_t LIN_X = 1;
  static constexpr uint8_t LIN_Y = 2;
  static constexpr uint8_t ANG = 4;
  static constexpr uint8_t ALL = 7;
};

// Values of JointDefinition::enabled; anything but ENABLED keeps the joint out of the solver.
struct JointEnabled {
  static constexpr uint8_t ENABLED = 0;
  static constexpr uint8_t DISABLED_BY_ATTACHED_BODY = 1;
  static constexpr uint8_t DISABLED = 2;
};

// How a motor's stiffness and damping enter its row: scaled by the effective mass of the driven
// direction (Acceleration), or as they are (Force).
enum class MotorModel : uint8_t { Acceleration = 0, Force = 1 };

struct AxisLimits {
  float min = -quillet2d::MAXF;
  float max = quillet2d::MAXF;
  float impulse = 0.0f;  // written back by the solver
  constexpr bool operator==(const AxisLimits&) const = default;
};

struct AxisMotor {
  float target_vel = 0.0f;
  float target_pos = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float max_force = quillet2d::MAXF;
  float impulse = 0.0f;  // written back by the solver
  uint8_t model = 0;
  constexpr bool operator==(const AxisMotor&) const = default;
};

struct JointDefinition {
  quillet2d::Isometry local_frame1;
  quillet2d::Isometry local_frame2;
  data::UserData user_data;
  std::array<AxisLimits, 3> limits{};
  std::array<AxisMotor, 3> motors{};
  uint8_t locked_axes = 0;
  uint8_t limit_axes = 0;
  uint8_t motor_axes = 0;
  uint8_t coupled_axes = 0;
  uint8_t enabled = JointEnabled::ENABLED;
  // When false, the narrow phase drops contacts between the two jointed bodies.
  bool contacts_enabled = true;

  static JointDefinition with_locked_axes(uint8_t mask) {
    JointDefinition d;
    d.locked_axes = mask;
    return d;
  }

  bool is_enabled() const { return enabled == JointEnabled::ENABLED; }

  // Limits `axis` (0: X, 1: Y, 2: the angle) to [min, max] in frame 1.
  JointDefinition& set_limits(std::size_t axis, float min, float max) {
    limit_axes |= static_cast<uint8_t>(1u << axis);
    limits[axis].min = min;
    limits[axis].max = max;
    return *this;
  }
  // Drives `axis` towards target_pos with `stiffness` and towards target_vel with `damping`.
  JointDefinition& set_motor(std::size_t axis, float target_pos, float target_vel, float stiffness, float damping) {
    motor_axes |= static_cast<uint8_t>(1u << axis);
    motors[axis].target_pos = target_pos;
    motors[axis].target_vel = target_vel;
    motors[axis].stiffness = stiffness;
    motors[axis].damping = damping;
    return *this;
  }
  // A pure velocity motor: no position target, and no softness beyond its force bound.
  JointDefinition& set_motor_velocity(std::size_t axis, float target_vel) {
    return set_motor(axis, 0.0f, target_vel, 0.0f, 0.0f);
  }
  JointDefinition& set_motor_max_force(std::size_t axis, float max_force) {
    motors[axis].max_force = max_force;
    return *this;
  }
  JointDefinition& set_motor_model(std::size_t axis, MotorModel model) {
    motors[axis].model = static_cast<uint8_t>(model);
    return *this;
  }
  constexpr bool operator==(const JointDefinition&) const = default;
};

}  // namespace tavorn2d::dynamics
