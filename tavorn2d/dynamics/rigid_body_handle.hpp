// The handle by which callers and the engine reach a rigid body in its set.
#pragma once

#include <compare>
#include <ostream>

#include "platform/containers/generational_index.hpp"

namespace tavorn2d::dynamics {

// Its own type so that a body handle cannot be passed where a collider handle is expected.
struct RigidBodyHandle {
  platform::Index index;

  constexpr bool operator==(const RigidBodyHandle&) const = default;
  constexpr auto operator<=>(const RigidBodyHandle&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RigidBodyHandle& h) {
  return os << "RigidBodyHandle(" << h.index << ")";
}

}  // namespace tavorn2d::dynamics
