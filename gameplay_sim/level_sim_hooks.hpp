// The level simulation's physics hooks: a probe never pushes, and a leg segment pushes only against
// a surface met nearly head-on along its own direction.
#pragma once

#include "tavorn2d/pipeline/physics_hooks.hpp"

namespace gameplay_sim {

// |cos| of the largest angle between a leg's direction and a contact normal that still lets the leg
// push (the cosine of 20 degrees to five places).
inline constexpr float kLegPushCosine = 0.93969f;

// Stateless; the narrow phase asks it only for pairs with a leg or a probe, the two colliders that
// carry the contact-modification flag. Pair filtering keeps the engine's defaults.
class SimHooks final : public tavorn2d::pipeline::PhysicsHooks {
 public:
  void edit_solver_contacts(tavorn2d::pipeline::ContactEditInput& input) const override;
};

}  // namespace gameplay_sim
