// The handle by which callers and the engine reach a collider in its set.
#pragma once

#include <compare>
#include <ostream>

#include "platform/containers/generational_index.hpp"

namespace tavorn2d::geometry {

// Its own type so that a collider handle cannot be passed where a body handle is expected.
struct ColliderHandle {
  platform::Index index;

  constexpr bool operator==(const ColliderHandle&) const = default;
  constexpr auto operator<=>(const ColliderHandle&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ColliderHandle& h) {
  return os << "ColliderHandle(" << h.index << ")";
}

}  // namespace tavorn2d::geometry
