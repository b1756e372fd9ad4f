// One end of a proxy's interval on a sweep-and-prune axis: its value and the packed proxy index,
// bit 0 telling an end (maximum) from a start (minimum). Packed so, the value is the float at byte
// 8 * packed (plus 4 for y) of the proxies' dense box list, which the re-sort reads for every end.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

inline constexpr uint32_t END_BIT = 1u;
// Proxy index of both sentinels; every real proxy index is smaller.
inline constexpr uint32_t SENTINEL_PROXY = 0x7FFFFFFFu;

struct AxisEndpoint {
  float value = 0.0f;
  uint32_t packed = 0;

  static constexpr AxisEndpoint start_endpoint(float value, uint32_t proxy) { return {value, proxy << 1}; }
  static constexpr AxisEndpoint end_endpoint(float value, uint32_t proxy) { return {value, (proxy << 1) | END_BIT}; }
  static constexpr AxisEndpoint start_sentinel() { return start_endpoint(-quillet2d::MAXF, SENTINEL_PROXY); }
  static constexpr AxisEndpoint end_sentinel() { return end_endpoint(quillet2d::MAXF, SENTINEL_PROXY); }

  constexpr bool is_start() const { return (packed & END_BIT) == 0; }
  constexpr bool is_end() const { return (packed & END_BIT) != 0; }
  constexpr uint32_t proxy() const { return packed >> 1; }
  constexpr bool is_sentinel() const { return proxy() == SENTINEL_PROXY; }

  constexpr bool operator==(const AxisEndpoint&) const = default;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
