// Where a body would be after a time step if its current forces acted on it for the whole step: the
// pose the continuous-collision searches sweep towards before the solver has run.
#pragma once

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"

namespace tavorn2d::dynamics::ccd {

// The body's mean step velocity advanced by its force and torque over dt, then its pose integrated
// over dt with that velocity (turning about the centre of mass).
BodyVelocity predicted_velocity(const PhysicsBody& body, float dt);
quillet2d::Isometry predicted_pose(const PhysicsBody& body, float dt);

}  // namespace tavorn2d::dynamics::ccd
