// What contact constraint generation reads of a body: its solver state at the start of the step, its
// velocity and its place in the island's solver lists.
#pragma once

#include <cstddef>

#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/dynamics/solver/solver_body.hpp"

namespace tavorn2d::dynamics::solver {

struct ContactBody {
  SolverBodyState state;  // summed_velocity 0
  BodyVelocity velocity;
  std::size_t solver_index = 0;  // the body's active_set_offset
};

}  // namespace tavorn2d::dynamics::solver
