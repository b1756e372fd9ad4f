// Entity ids: a slot index and the generation the slot had when the id was handed out, so an id kept
// after its entity is gone never names a later entity that reuses the slot.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>

namespace platform::app {

struct Entity {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr bool operator==(const Entity&) const = default;
  constexpr auto operator<=>(const Entity&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Entity& e) {
  return os << e.index << "v" << e.generation;
}

}  // namespace platform::app
