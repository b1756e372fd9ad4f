// A slot number with the generation it was handed out in: what a handle into a generational arena
// boils down to. Lower layers keep handles of upper layers in this form.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

struct Index {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr bool operator==(const Index&) const = default;
  // Slot first, then generation.
  constexpr auto operator<=>(const Index&) const = default;
};

}  // namespace platform
