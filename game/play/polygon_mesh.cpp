// Platform outlines into renderer meshes through the even-odd tessellator.
#include "game/play/polygon_mesh.hpp"

#include <array>
#include <string>
#include <vector>

#include "platform/fatal.hpp"
#include "platform/tess/tess.hpp"

namespace kestrava::polygon_mesh {

// The outline is copied into plain pairs for the tessellator, and the mesh is then built only from
// what comes back. The coordinates are not shifted or scaled, so the mesh stays in the outline's
// own space.
platform::gfx::Mesh fill_polygon(std::span<const gameplay_sim::LevelPoint> points) {
  if (points.empty()) platform::fatal("points can't be empty");
  std::vector<std::array<float, 2>> outline;
  outline.reserve(points.size());
  for (const auto& p : points) outline.push_back({p.x, p.y});

  platform::tess::FillResult filled = platform::tess::fill_even_odd(outline);
  if (!filled.ok()) platform::fatal("tesselation result: " + *filled.error);

  platform::gfx::Mesh mesh;
  // Sizes follow these vertices, not the outline's points: the indices refer to them, and their
  // number can differ, for instance where an outline crosses itself.
  const auto& vertices = filled.fill.vertices;
  mesh.positions.reserve(vertices.size());
  mesh.normals.assign(vertices.size(), {0.0f, 0.0f, 1.0f});
  // Creating the list here is what lets uv_from_positions rescale the mesh later.
  mesh.uvs.emplace().reserve(vertices.size());
  for (const auto& v : vertices) {
    mesh.positions.push_back({v[0], v[1], 0.0f});
    mesh.uvs->push_back({v[0], v[1]});
  }
  mesh.indices = std::move(filled.fill.indices);
  return mesh;
}

// Works from the positions alone, so old coordinates are dropped and a second call does not
// multiply the scale. With 0.105, a vertex at (2, 4) gets (0.21, 0.42).
platform::gfx::Mesh uv_from_positions(platform::gfx::Mesh mesh, float scale) {
  if (!mesh.uvs) return mesh;
  auto& uvs = *mesh.uvs;
  // One pair per position; a coordinate list of another length still gets exactly that.
  uvs.resize(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    uvs[i] = {mesh.positions[i][0] * scale, mesh.positions[i][1] * scale};
  }
  return mesh;
}

}  // namespace kestrava::polygon_mesh
