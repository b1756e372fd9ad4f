// What the broad phase tells the narrow phase: a collider pair whose boxes began or ceased to
// overlap.
#pragma once

#include <cstdint>
#include <ostream>

#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

enum class BroadPhasePairEventKind : uint32_t {
  AddPair = 0,
  DeletePair = 1,
};

struct BroadPhasePairEvent {
  BroadPhasePairEventKind kind = BroadPhasePairEventKind::AddPair;
  ColliderHandle collider1;
  ColliderHandle collider2;

  bool operator==(const BroadPhasePairEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BroadPhasePairEvent& e) {
  return os << (e.kind == BroadPhasePairEventKind::AddPair ? "AddPair(" : "DeletePair(") << e.collider1 << ", "
            << e.collider2 << ")";
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
