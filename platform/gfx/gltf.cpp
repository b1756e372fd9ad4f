// glTF reading through tinygltf (its implementation is the shared library's).
#include "platform/gfx/gltf.hpp"

#include <tiny_gltf.h>

#include <cstring>
#include <filesystem>

namespace platform::gfx {

namespace {

// The accessor's elements as floats, `n` components each; false when its layout is not that.
bool read_floats(const tinygltf::Model& m, int accessor_index, int n, std::vector<float>& out, std::string& error) {
  // Accessor, buffer view and buffer are a chain of indices taken from the file, so each is
  // checked before it is followed.
  if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= m.accessors.size()) {
    error = "accessor index out of range";
    return false;
  }
  const auto& acc = m.accessors[static_cast<size_t>(accessor_index)];
  // Nothing is converted here: texture coordinates stored as normalised bytes or shorts, which
  // glTF allows, are refused.
  if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || tinygltf::GetNumComponentsInType(acc.type) != n) {
    error = "unsupported vertex attribute layout";
    return false;
  }
  // glTF lets an accessor leave out its buffer view, for instance when its data is sparse; that
  // form is refused.
  if (acc.bufferView < 0 || static_cast<size_t>(acc.bufferView) >= m.bufferViews.size()) {
    error = "accessor without a buffer view";
    return false;
  }
  const auto& view = m.bufferViews[static_cast<size_t>(acc.bufferView)];
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m.buffers.size()) {
    error = "buffer index out of range";
    return false;
  }
  const auto& buffer = m.buffers[static_cast<size_t>(view.buffer)].data;
  const size_t elem = sizeof(float) * static_cast<size_t>(n);
  // A stride of zero means tightly packed. Positions interleaved with normals and texture
  // coordinates have an element of 12 bytes but a stride of 32.
  const size_t stride = view.byteStride ? view.byteStride : elem;
  const size_t start = view.byteOffset + acc.byteOffset;
  // The last element ends at its own size, not at a full stride: 3 elements of 12 bytes at stride
  // 32 need 76 bytes, not 96. An empty accessor skips the test because count - 1 would wrap
  // around.
  if (acc.count > 0 && (start + stride * (acc.count - 1) + elem > buffer.size() ||
                        start + stride * (acc.count - 1) + elem > view.byteOffset + view.byteLength)) {
    error = "accessor runs past its buffer";
    return false;
  }
  out.resize(acc.count * static_cast<size_t>(n));
  for (size_t i = 0; i < acc.count; ++i) {
    // Closes the gaps of an interleaved view: element i lands at out[i * n], whatever the stride
    // was.
    std::memcpy(out.data() + i * static_cast<size_t>(n), buffer.data() + start + i * stride, elem);
  }
  return true;
}

// Reads a scalar accessor of 8, 16 or 32-bit unsigned integers and widens it to 32 bits. The
// values are not compared with a vertex count here; read_gltf does that once it has both.
bool read_indices(const tinygltf::Model& m, int accessor_index, std::vector<uint32_t>& out, std::string& error) {
  if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= m.accessors.size()) {
    error = "index accessor out of range";
    return false;
  }
  const auto& acc = m.accessors[static_cast<size_t>(accessor_index)];
  size_t size = 0;
  switch (acc.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      size = 1;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      size = 2;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      size = 4;
      break;
    default:
      error = "unsupported index type";
      return false;
  }
  if (acc.type != TINYGLTF_TYPE_SCALAR || acc.bufferView < 0 ||
      static_cast<size_t>(acc.bufferView) >= m.bufferViews.size()) {
    error = "unsupported index layout";
    return false;
  }
  const auto& view = m.bufferViews[static_cast<size_t>(acc.bufferView)];
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m.buffers.size()) {
    error = "buffer index out of range";
    return false;
  }
  const auto& buffer = m.buffers[static_cast<size_t>(view.buffer)].data;
  // As in read_floats, zero means packed, here at the width of one index.
  const size_t stride = view.byteStride ? view.byteStride : size;
  const size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count > 0 && start + stride * (acc.count - 1) + size > buffer.size()) {
    error = "indices run past their buffer";
    return false;
  }
  out.resize(acc.count);
  for (size_t i = 0; i < acc.count; ++i) {
    const uint8_t* p = buffer.data() + start + i * stride;
    uint32_t v = 0;
    if (size == 1) {
      v = p[0];
    } else if (size == 2) {
      // Copied rather than read through a cast pointer, since the bytes need not be aligned for a
      // wider type.
      uint16_t s;
      std::memcpy(&s, p, 2);
      v = s;
    } else {
      std::memcpy(&v, p, 4);
    }
    out[i] = v;
  }
  return true;
}

}  // namespace

// Decodes mesh by mesh into `out`, resolving attributes through read_floats and indices through
// read_indices. On failure `out` may already hold the meshes before the bad one, so it is of use
// only after true.
bool read_gltf(const std::string& path, GltfData& out, std::string& error) {
  std::error_code ec;
  // The error_code form reports a bad path through the result instead of throwing; a directory is
  // refused too.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no such file";
    return false;
  }
  tinygltf::TinyGLTF loader;
  // Images are not used; skip decoding any the file embeds.
  loader.SetImageLoader(
      [](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
        return true;
      },
      nullptr);
  tinygltf::Model model;
  std::string err, warn;
  // Just the ending ".glb" selects the binary reader; a file of another name is parsed as JSON
  // text.
  const bool binary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                         : loader.LoadASCIIFromFile(&model, &err, &warn, path);
  if (!ok) {
    error = err.empty() ? "cannot parse the model file" : err;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    return false;
  }
  for (const auto& mesh : model.meshes) {
    std::vector<Mesh> prims;
    for (const auto& prim : mesh.primitives) {
      // A primitive may leave its mode out, which glTF defines as triangles; -1 is accepted as
      // that unset case.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
        error = "mesh \"" + mesh.name + "\" has a primitive that is not a triangle list";
        return false;
      }
      Mesh out_mesh;
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) {
        error = "mesh \"" + mesh.name + "\" has a primitive without positions";
        return false;
      }
      // Scratch space shared by the attributes below; read_floats resizes it for each of them.
      std::vector<float> data;
      if (!read_floats(model, pos->second, 3, data, error)) return false;
      const size_t count = data.size() / 3;
      out_mesh.positions.resize(count);
      // An array of three floats has no padding, so the flat list can be copied over in one piece.
      std::memcpy(out_mesh.positions.data(), data.data(), data.size() * sizeof(float));
      if (auto nrm = prim.attributes.find("NORMAL"); nrm != prim.attributes.end()) {
        if (!read_floats(model, nrm->second, 3, data, error)) return false;
        // One index addresses position, normal and texture coordinate together, so the lists must
        // be equally long.
        if (data.size() / 3 != count) {
          error = "normal count differs from position count";
          return false;
        }
        out_mesh.normals.resize(count);
        std::memcpy(out_mesh.normals.data(), data.data(), data.size() * sizeof(float));
      } else {
        // Without normals in the file each vertex faces +z, which keeps normals as long as
        // positions.
        out_mesh.normals.assign(count, {0.0f, 0.0f, 1.0f});
      }
      if (auto uv = prim.attributes.find("TEXCOORD_0"); uv != prim.attributes.end()) {
        if (!read_floats(model, uv->second, 2, data, error)) return false;
        if (data.size() / 2 != count) {
          error = "texture coordinate count differs from position count";
          return false;
        }
        std::vector<std::array<float, 2>> uvs(count);
        std::memcpy(uvs.data(), data.data(), data.size() * sizeof(float));
        out_mesh.uvs = std::move(uvs);
      }
      if (prim.indices >= 0) {
        if (!read_indices(model, prim.indices, out_mesh.indices, error)) return false;
      } else {
        // A primitive without indices uses its vertices in order: 6 vertices become 0 to 5, two
        // triangles.
        out_mesh.indices.resize(count);
        for (size_t i = 0; i < count; ++i) out_mesh.indices[i] = static_cast<uint32_t>(i);
      }
      // After this check the indices of a decoded mesh can be used on its vertex lists without
      // another range test.
      for (uint32_t idx : out_mesh.indices) {
        if (idx >= count) {
          error = "mesh \"" + mesh.name + "\" has an index past its vertices";
          return false;
        }
      }
      prims.push_back(std::move(out_mesh));
    }
    // Meshes are keyed by name, so a later mesh with the same name takes the place of an earlier
    // one.
    out.meshes[mesh.name] = std::move(prims);
  }
  return true;
}

// Moves the vertex data out of `data` into the mesh store, one asset per primitive in the same
// order. The GltfMesh made for a name holds handles to them, so the mesh store has to be filled
// first.
GltfDocument make_document(GltfData data, Assets<Mesh>& meshes, Assets<GltfMesh>& gltf_meshes) {
  GltfDocument doc;
  for (auto& [name, prims] : data.meshes) {
    GltfMesh gm;
    for (Mesh& m : prims) gm.primitives.push_back({meshes.add(std::move(m))});
    doc.named_meshes[name] = gltf_meshes.add(std::move(gm));
  }
  return doc;
}

}  // namespace platform::gfx
