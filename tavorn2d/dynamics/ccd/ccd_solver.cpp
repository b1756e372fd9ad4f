// The fast-body test of continuous collision detection.
#include "tavorn2d/dynamics/ccd/ccd_solver.hpp"

#include <cmath>

namespace tavorn2d::dynamics::ccd {

bool CcdSolver::mark_fast_bodies(float dt, std::span<const RigidBodyHandle> active_bodies, RigidBodySet& bodies,
                                 bool include_forces) const {
  bool any = false;
  for (RigidBodyHandle handle : active_bodies) {
    PhysicsBody& body = bodies[handle];
    if (!body.ccd_enabled) continue;
    const Vector2 v = body.mean_step_velocity.linvel;
    const float w = body.mean_step_velocity.angvel;
    const float d = body.max_reach;
    const float k = body.min_thickness;
    bool fast = false;
    if (include_forces) {
      // The force is not divided by the mass, and the sum is not scaled by dt.
      const Vector2 lin = v + body.force * dt;
      const float ang = w + body.torque * dt;
      fast = lin.norm() + std::fabs(ang) * d > k / 10.0f;
    } else {
      fast = (v.norm() + std::fabs(w) * d) * dt > k / 10.0f;
    }
    body.ccd_active = fast;
    any = any || fast;
  }
  return any;
}

}  // namespace tavorn2d::dynamics::ccd
