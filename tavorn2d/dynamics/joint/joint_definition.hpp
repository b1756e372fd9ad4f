// What a joint constrains, shared by impulse joints and multibody links. The solver's half of the
// engine spells this record JointData.
#pragma once

#include <array>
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
  constexpr bool operator==(const JointDefinition&) const = default;
};

}  // namespace tavorn2d::dynamics
