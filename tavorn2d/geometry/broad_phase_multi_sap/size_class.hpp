// Size classes of the broad phase: the layer depth that suits a box and the region width of a depth.
#pragma once

#include <cstdint>

#include "quillet2d/bounding_volume/aabb.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

// Widest region any layer uses: the largest finite float divided by 4, so cell arithmetic on clamped
// boxes stays finite.
inline constexpr float MAX_REGION_WIDTH = 8.507059e37f;

// Depth for v = 2 |h| 10 (h the half extents): ln(v) / 1.609438 rounded half away from zero, clamped
// to the i8 range; NaN gives 0.
int8_t depth_for_scaled_extent(float v);
// Depth of the layer whose regions are about ten times the box's diagonal wide.
int8_t layer_depth_of(const quillet2d::Aabb& box);
// min(5^depth, MAX_REGION_WIDTH), with 5^depth correctly rounded to a float.
float region_width(int8_t depth);

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
