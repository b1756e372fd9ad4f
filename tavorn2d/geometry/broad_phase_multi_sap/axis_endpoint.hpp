// One end of a proxy's interval on a sweep-and-prune axis: its value and the packed proxy index,
// bit 31 telling a start (minimum) from an end (maximum).
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

inline constexpr uint32_t START_BIT = 0x80000000u;
inline constexpr uint32_t PROXY_MASK = 0x7FFFFFFFu;
// Proxy bits of both sentinels; every real proxy index is smaller.
inline constexpr uint32_t SENTINEL_PROXY = 0x7FFFFFFFu;

struct AxisEndpoint {
  float value = 0.0f;
  uint32_t packed = 0;

  static constexpr AxisEndpoint start_endpoint(float value, uint32_t proxy) { return {value, proxy | START_BIT}; }
  static constexpr AxisEndpoint end_endpoint(float value, uint32_t proxy) { return {value, proxy & PROXY_MASK}; }
  static constexpr AxisEndpoint start_sentinel() { return {-quillet2d::MAXF, 0xFFFFFFFFu}; }
  static constexpr AxisEndpoint end_sentinel() { return {quillet2d::MAXF, SENTINEL_PROXY}; }

  constexpr bool is_start() const { return (packed & START_BIT) != 0; }
  constexpr bool is_end() const { return (packed & START_BIT) == 0; }
  constexpr uint32_t proxy() const { return packed & PROXY_MASK; }
  constexpr bool is_sentinel() const { return proxy() == SENTINEL_PROXY; }

  constexpr bool operator==(const AxisEndpoint&) const = default;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
