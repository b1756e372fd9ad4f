// Meshes from level geometry: a platform's drawn outline filled into triangles, and texture
// coordinates taken from positions so a texture repeats at one world size whatever the shape.
#pragma once

#include <span>

#include "gameplay_sim/level.hpp"
#include "platform/gfx/mesh.hpp"

namespace kestrava::polygon_mesh {

// Fills the closed outline (the last point joins the first) under the even-odd rule. Every vertex has
// z 0, normal (0, 0, 1) and the texture coordinate (x, y). The outline is built-in level data, so no
// points or an outline the tessellator rejects stop the program.
platform::gfx::Mesh fill_polygon(std::span<const gameplay_sim::LevelPoint> points);

// Replaces each texture coordinate by the vertex's (x, y) times `scale`. A mesh without texture
// coordinates comes back unchanged.
platform::gfx::Mesh uv_from_positions(platform::gfx::Mesh mesh, float scale);

}  // namespace kestrava::polygon_mesh
