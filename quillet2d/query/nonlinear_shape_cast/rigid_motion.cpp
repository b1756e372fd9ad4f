// Rigid motions: pose at a time, freezing, and re-expressing a motion for a frame fixed on the body.
#include "quillet2d/query/nonlinear_shape_cast/rigid_motion.hpp"

namespace quillet2d {

Isometry RigidMotion::position_at_time(float t) const {
  const Point2 c = start_pose.transform_point(local_rotation_center);
  const Rotation r = Rotation::from_angle(angular_velocity * t);
  return {r * start_pose.rotation, c + linear_velocity * t + r * (start_pose.translation - c)};
}

void RigidMotion::freeze(float t) {
  start_pose = position_at_time(t);
  linear_velocity = Vector2::zeros();
  angular_velocity = 0.0f;
}

RigidMotion RigidMotion::prepend_pose(const Isometry& pose) const {
  const Isometry start = start_pose * pose;
  const Point2 world_center = start_pose.transform_point(local_rotation_center);
  return {start, start.inverse_transform_point(world_center), linear_velocity, angular_velocity};
}

}  // namespace quillet2d
