// The usual joints as joint definitions: fixed (every axis locked), revolute (both translations
// locked, the angle free), prismatic (the angle and the cross-axis translation locked, sliding along
// one axis) and generic (any masks). Anchors and axes are given in each body's local frame.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/joint/joint_definition.hpp"

namespace tavorn2d::dynamics {

// Both bodies keep the relative pose that puts frame 2 on frame 1.
inline JointDefinition fixed_joint(const quillet2d::Isometry& local_frame1, const quillet2d::Isometry& local_frame2) {
  JointDefinition d = JointDefinition::with_locked_axes(JointAxes::ALL);
  d.local_frame1 = local_frame1;
  d.local_frame2 = local_frame2;
  return d;
}

// The two anchors stay together; the bodies turn freely about them. Limits and motors act on axis 2.
inline JointDefinition revolute_joint(quillet2d::Point2 local_anchor1, quillet2d::Point2 local_anchor2) {
  JointDefinition d = JointDefinition::with_locked_axes(JointAxes::LIN_X | JointAxes::LIN_Y);
  d.local_frame1.translation = local_anchor1;
  d.local_frame2.translation = local_anchor2;
  return d;
}

// Body 2's anchor slides along `local_axis1` (body 1's frame, need not be unit length) through body 1's
// anchor, and the bodies keep their relative angle; `local_axis2` is the same axis in body 2's frame.
// Limits and motors act on axis 0, the slide. A zero axis stands for the X axis.
inline JointDefinition prismatic_joint(quillet2d::Point2 local_anchor1, quillet2d::Point2 local_anchor2,
                                       quillet2d::Vector2 local_axis1, quillet2d::Vector2 local_axis2) {
  const auto frame_rotation = [](quillet2d::Vector2 axis) {
    const quillet2d::MaybeUnit unit = quillet2d::try_normalize(axis);
    return unit.ok ? quillet2d::Rotation::from_cos_sin(unit.dir.x, unit.dir.y) : quillet2d::Rotation::identity();
  };
  JointDefinition d = JointDefinition::with_locked_axes(JointAxes::LIN_Y | JointAxes::ANG);
  d.local_frame1 = quillet2d::Isometry{frame_rotation(local_axis1), local_anchor1};
  d.local_frame2 = quillet2d::Isometry{frame_rotation(local_axis2), local_anchor2};
  return d;
}

// Any combination of locked axes (JointAxes bits); limits, motors and coupling are set afterwards.
inline JointDefinition generic_joint(uint8_t locked_axes, const quillet2d::Isometry& local_frame1,
                                     const quillet2d::Isometry& local_frame2) {
  JointDefinition d = JointDefinition::with_locked_axes(locked_axes);
  d.local_frame1 = local_frame1;
  d.local_frame2 = local_frame2;
  return d;
}

}  // namespace tavorn2d::dynamics
