// The pairs of proxy indices (smaller first) whose boxes began (true) or ceased (false) to overlap
// during one layer's region updates, in the order they were first reported.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/containers/insertion_ordered_map.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

using ProxyPair = std::pair<uint32_t, uint32_t>;
using SapPairReport = platform::InsertionOrderedMap<ProxyPair, bool, platform::IntegerKeyHash>;

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
