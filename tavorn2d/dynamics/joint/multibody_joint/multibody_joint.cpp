// Reduced-coordinate joint kinematics.
#include "tavorn2d/dynamics/joint/multibody_joint/multibody_joint.hpp"

#include <bit>

#include "platform/dmath/dmath.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/dynamics/joint/multibody_joint/dense.hpp"

namespace tavorn2d::dynamics {

using quillet2d::Isometry;
using quillet2d::Rotation;
using quillet2d::Vector2;

// Turns a planar joint's locked-axis mask and its three coordinates into poses, Jacobian columns
// and motion. Free axes are packed in the order x, y, angle, with no gap for a locked one, so
// add_jacobian, unpack_velocity and integrate agree on which velocity entry belongs to which
// column. A joint starts from a pose, kept in frame 1 when every axis is locked and in the
// coordinates when none is.
MultibodyJoint MultibodyJoint::fixed(const Isometry& pose) {
  MultibodyJoint joint;
  joint.data = JointDefinition::with_locked_axes(JointAxes::ALL);
  joint.data.local_frame1 = pose;
  return joint;
}

MultibodyJoint MultibodyJoint::free(const Isometry& pose) {
  MultibodyJoint joint;
  joint.rotation = pose.rotation;
  // The angle is read back from the rotation because integrate later rebuilds the rotation from
  // coords[2]; both must start from the same orientation.
  joint.coords = {pose.translation.x, pose.translation.y, platform::dmath::atan2(pose.rotation.im, pose.rotation.re)};
  return joint;
}

std::size_t MultibodyJoint::ndofs() const {
  // Masking with ALL keeps stray bits out of the count. With only y locked the result is 3 - 1 =
  // 2.
  return SPATIAL_DIM - static_cast<std::size_t>(std::popcount(static_cast<unsigned>(data.locked_axes & JointAxes::ALL)));
}

Isometry MultibodyJoint::body_to_parent() const {
  // A locked linear axis counts as zero whatever coords holds, while the rotation is used as
  // stored and so must stay in step with coords[2].
  const Isometry motion{rotation, Vector2{x_free() ? coords[0] : 0.0f, y_free() ? coords[1] : 0.0f}};
  return data.local_frame1 * motion * data.local_frame2.inverse();
}

void MultibodyJoint::add_jacobian(Rotation r, DMatrix& out, std::size_t first_col) const {
  if (out.rows() != SPATIAL_DIM || first_col + ndofs() > out.cols()) platform::fatal("Matrix slicing out of bounds.");
  // c moves on only past a free axis: with x locked, the y column lands at first_col itself.
  std::size_t c = first_col;
  if (x_free()) {
    const Vector2 axis = r * Vector2{1.0f, 0.0f};
    out(0, c) += axis.x;
    out(1, c) += axis.y;
    ++c;
  }
  if (y_free()) {
    const Vector2 axis = r * Vector2{0.0f, 1.0f};
    out(0, c) += axis.x;
    out(1, c) += axis.y;
    ++c;
  }
  if (angle_free()) out(2, c) += 1.0f;
}

std::array<float, 3> MultibodyJoint::unpack_velocity(std::span<const float> v) const {
  std::array<float, 3> u{0.0f, 0.0f, 0.0f};
  std::size_t k = 0;
  auto next = [&]() {
    // A slice shorter than ndofs() stops here; entries beyond the free axes are ignored.
    if (k >= v.size()) platform::fatal("Matrix index out of bounds.");
    return v[k++];
  };
  if (x_free()) u[0] = next();
  if (y_free()) u[1] = next();
  if (angle_free()) u[2] = next();
  return u;
}

void MultibodyJoint::integrate(float dt, std::span<const float> v) {
  if (std::popcount(static_cast<unsigned>(data.locked_axes >> 2)) > 1) {
    platform::fatal("internal error: a planar joint has a single angular axis");
  }
  std::size_t k = 0;
  auto next = [&]() {
    if (k >= v.size()) platform::fatal("Matrix index out of bounds.");
    return v[k++];
  };
  if (x_free()) coords[0] += next() * dt;
  if (y_free()) coords[1] += next() * dt;
  if (angle_free()) {
    coords[2] += next() * dt;
    // Rebuilding the rotation from the summed angle, instead of multiplying in small turns, keeps
    // rounding errors from building up in its length.
    const platform::dmath::SinCos sc = platform::dmath::sin_cos(coords[2]);
    rotation = Rotation::from_cos_sin(sc.cos, sc.sin);
  }
}

}  // namespace tavorn2d::dynamics
