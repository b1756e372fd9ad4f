// A triangle-list mesh as the game builds it and the renderer uploads it: one position, normal and
// optional texture coordinate per vertex, 32-bit indices, three per triangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::gfx {

struct Mesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  // Absent when the mesh carries no texture coordinates at all (not the same as an empty list).
  std::optional<std::vector<std::array<float, 2>>> uvs;
  std::vector<std::uint32_t> indices;
};

}  // namespace platform::gfx
