// The 128 bits of caller data that bodies, colliders and joints carry, as two plain words so that
// no compiler-specific 128-bit type is needed.
#pragma once

#include <cstdint>

namespace tavorn2d::data {

struct UserData {
  uint64_t low = 0;
  uint64_t high = 0;

  constexpr bool operator==(const UserData&) const = default;
};

}  // namespace tavorn2d::data
