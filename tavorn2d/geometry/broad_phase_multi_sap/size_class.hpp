// Size classes of the broad phase: the layer depth that suits a box and the region width of a depth.
#pragma once

#include <cmath>
#include <cstdint>

#include "quillet2d/bounding_volume/aabb.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

// Widest region any layer uses: the largest finite float divided by 4, so cell arithmetic on clamped
// boxes stays finite.
inline constexpr float MAX_REGION_WIDTH = 8.507059e37f;
// How far from the origin, in regions of its own size class, a box may lie. Beyond it the region
// keys stop being small exact integers (at 2^31 they saturate) and the cell bounds drift from the
// keys; at this distance a key is within a quarter of a region of exact, and a region's centre (half
// a region from every larger region's edge) still finds its parent. The level simulation's smallest
// box (0.002 m wide) may lie 160 km out, sixteen times the farthest a level reaches.
inline constexpr float MAX_CELLS_FROM_ORIGIN = 0x1p22f;
// The most cells one box registers in as one piece when it moves; beyond, its old and new places
// register separately.
inline constexpr uint64_t MAX_CELLS_PER_UPDATE = 1024;

// Depth for v = 2 |h| 10 (h the half extents): ln(v) / 1.609438 rounded half away from zero, clamped
// to the i8 range; NaN gives 0.
int8_t depth_for_scaled_extent(float v);
// v = 2 |h| 10 of a box, the value its size class is taken from.
inline float scaled_extent(const quillet2d::Aabb& box) { return 2.0f * box.half_extents().norm() * 10.0f; }
// Depth of the layer whose regions are about ten times the box's diagonal wide.
int8_t layer_depth_of(const quillet2d::Aabb& box);
// min(5^depth, MAX_REGION_WIDTH), with 5^depth correctly rounded to a float.
float region_width(int8_t depth);

// True only for a finite box that lies within MAX_CELLS_FROM_ORIGIN regions of its own size class
// from the origin (false decides nothing), answered without finding the class: a scaled extent of
// at least 1 means a depth of 0 or more, whose regions are at least 1 wide. A moved collider whose
// layer cannot change needs its class for nothing else.
inline bool surely_within_reach(const quillet2d::Aabb& box) {
  return std::fabs(box.mins.x) <= MAX_CELLS_FROM_ORIGIN && std::fabs(box.mins.y) <= MAX_CELLS_FROM_ORIGIN &&
         std::fabs(box.maxs.x) <= MAX_CELLS_FROM_ORIGIN && std::fabs(box.maxs.y) <= MAX_CELLS_FROM_ORIGIN &&
         scaled_extent(box) >= 1.0f;
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
