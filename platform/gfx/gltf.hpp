// glTF 2.0 models as the game uses them: meshes by name, each a list of primitives, each primitive a
// triangle list. Scenes, nodes, materials and animations are not read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/assets.hpp"
#include "platform/gfx/mesh.hpp"

namespace platform::gfx {

struct GltfMesh {
  struct Primitive {
    Handle<Mesh> mesh;
  };
  std::vector<Primitive> primitives;
};

struct GltfDocument {
  std::map<std::string, Handle<GltfMesh>> named_meshes;
};

// The decoded model before its meshes become assets: meshes by name, primitives in file order.
struct GltfData {
  std::map<std::string, std::vector<Mesh>> meshes;
};

// Reads a .glb or .gltf file; false with the reason when it cannot be read or holds a primitive that
// is not an indexed or plain triangle list with float positions.
bool read_gltf(const std::string& path, GltfData& out, std::string& error);

// Turns decoded meshes into assets of the mesh store.
GltfDocument make_document(GltfData data, Assets<Mesh>& meshes, Assets<GltfMesh>& gltf_meshes);

}  // namespace platform::gfx
