// The motion of a body over time: a start pose, turning about a rotation centre at a constant
// angular velocity while that centre moves at a constant linear velocity.
#pragma once

#include "quillet2d/math.hpp"

namespace quillet2d {

struct RigidMotion {
  Isometry start_pose;
  // In the moving frame: the point the body turns about (its local centre of mass).
  Point2 local_rotation_center;
  // Of the rotation centre.
  Vector2 linear_velocity;
  // Radians per unit time.
  float angular_velocity = 0.0f;

  static constexpr RigidMotion identity() { return {}; }
  static constexpr RigidMotion constant(const Isometry& pose) { return {pose, {}, {}, 0.0f}; }

  // The pose at time t (software sine and cosine, so the same bits everywhere).
  Isometry position_at_time(float t) const;
  // At rest at the pose of time t; the rotation centre stays.
  void freeze(float t);
  // The motion of a frame fixed on the body at `pose` relative to it: same world rotation centre.
  RigidMotion prepend_pose(const Isometry& pose) const;
};

}  // namespace quillet2d
