// The rules of the rocket's legs and probes on their solver contacts.
#include "gameplay_sim/level_sim_hooks.hpp"

#include <cmath>

#include "gameplay_sim/rocket_state.hpp"
#include "platform/fatal.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace gameplay_sim {

void SimHooks::edit_solver_contacts(tavorn2d::pipeline::ContactEditInput& input) const {
  const tavorn2d::geometry::Collider* c1 = input.colliders.get(input.collider1);
  const tavorn2d::geometry::Collider* c2 = input.colliders.get(input.collider2);
  if (c1 == nullptr || c2 == nullptr) return;

  // The probe's manifold and its pair's active-contact flag stay: the step reads them to tell
  // whether the side is near the ground.
  if (is_probe(c1->user_data) || is_probe(c2->user_data)) {
    input.solver_contacts.clear();
    return;
  }

  const tavorn2d::geometry::Collider* leg = nullptr;
  Vector2 n;
  if (is_leg(c1->user_data)) {
    leg = c1;
    n = input.manifold.local_n1;
  } else if (is_leg(c2->user_data)) {
    leg = c2;
    n = input.manifold.local_n2;
  } else {
    return;
  }

  const uint64_t k = leg->user_data.low & 0xF;
  if (k >= kSideCount * kLegsPerSide) platform::fatal("rocket leg with an unknown leg number");
  // The leg sits on the body without a turn, so its own frame has the body's axes.
  const Vector2 d = kLegDirections[k / kLegsPerSide][k % kLegsPerSide];
  const float dot = d.x * n.x + d.y * n.y;
  if (kLegPushCosine <= std::fabs(dot) || std::isnan(dot)) return;
  input.solver_contacts.clear();
}

}  // namespace gameplay_sim
