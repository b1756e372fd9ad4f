// Polygon fill tessellation: the interior of a closed outline as a triangle list, under the even-odd
// rule, with self-intersections resolved (crossings become new vertices). Needs no GL context.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::tess {

struct Fill {
  // The outline's points in their given order, then any vertex made where edges cross.
  std::vector<std::array<float, 2>> vertices;
  // Three per triangle, into `vertices`.
  std::vector<uint32_t> indices;
};

struct FillResult {
  Fill fill;
  std::optional<std::string> error;
  bool ok() const { return !error.has_value(); }
};

// Fills one outline: its points in boundary order, the last joined back to the first. Fewer than
// three points, or only collinear ones, fill nothing (no triangles, no error). Points that are not
// finite numbers are an error.
FillResult fill_even_odd(std::span<const std::array<float, 2>> outline);

}  // namespace platform::tess
