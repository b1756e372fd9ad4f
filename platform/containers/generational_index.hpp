// A slot number with the generation it was handed out in: what a handle into a generational arena
// boils down to. Lower layers keep handles of upper layers in this form.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>

namespace platform {

struct Index {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr bool operator==(const Index&) const = default;
  // Slot first, then generation.
  constexpr auto operator<=>(const Index&) const = default;
};

// Debug text: "Index { index: 3, generation: 1 }".
inline std::ostream& operator<<(std::ostream& os, const Index& i) {
  return os << "Index { index: " << i.index << ", generation: " << i.generation << " }";
}

}  // namespace platform
