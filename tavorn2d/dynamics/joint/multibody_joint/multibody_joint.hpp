// The joint that attaches a multibody link to its parent (or the root to the world), in reduced
// coordinates: which of X, Y and the angle are free, and where along them the joint stands.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"

namespace tavorn2d::dynamics {

class DMatrix;

// The degrees of freedom of a planar rigid motion: linear X, linear Y, angle.
inline constexpr std::size_t SPATIAL_DIM = 3;

// A linear and an angular velocity (or acceleration) in world axes.
struct LinkVelocity {
  quillet2d::Vector2 linear;
  float angular = 0.0f;
  constexpr bool operator==(const LinkVelocity&) const = default;
};

struct MultibodyJoint {
  // Frame 1 sits on the parent (the world for a root), frame 2 on the link's body.
  JointDefinition data;
  quillet2d::Rotation rotation = quillet2d::Rotation::identity();
  // X, Y and the angle; only the free axes' entries mean anything.
  std::array<float, 3> coords{0.0f, 0.0f, 0.0f};
  // A kinematic joint's degrees of freedom are left out of the solved set.
  bool kinematic = false;

  // Every axis locked, frame 1 at `pose`: the root joint of a root that does not move by itself.
  static MultibodyJoint fixed(const quillet2d::Isometry& pose);
  // Nothing locked, coordinates taken from `pose`: the root joint of a dynamic root.
  static MultibodyJoint free(const quillet2d::Isometry& pose);

  bool x_free() const { return (data.locked_axes & JointAxes::LIN_X) == 0; }
  bool y_free() const { return (data.locked_axes & JointAxes::LIN_Y) == 0; }
  bool angle_free() const { return (data.locked_axes & JointAxes::ANG) == 0; }
  std::size_t ndofs() const;

  // The link's frame in its parent's: frame1 · (free translation, rotation) · frame2⁻¹.
  quillet2d::Isometry body_to_parent() const;
  // Writes one column (linear x, linear y, angular) per degree of freedom into columns
  // first_col … of the 3-row matrix `out`, adding to what is there; `r` turns the joint axes into
  // world axes.
  void add_jacobian(quillet2d::Rotation r, DMatrix& out, std::size_t first_col) const;
  // The joint's velocity from its slice of the joint velocities: one entry per free axis, 0 for a
  // locked one, as (x, y, angle).
  std::array<float, 3> unpack_velocity(std::span<const float> v) const;
  // Advances the free coordinates by v·dt; the rotation follows the angle coordinate.
  void integrate(float dt, std::span<const float> v);

  bool operator==(const MultibodyJoint&) const = default;
};

}  // namespace tavorn2d::dynamics
