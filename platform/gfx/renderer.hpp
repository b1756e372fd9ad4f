// Our OpenGL 3.3 core renderer. Each frame it extracts what to draw from the world as plain data
// (the first Camera2d, MeshInstance, Sprite and Text2d entities by world z, then the UI node trees)
// and draws it: world items back to front with alpha blending, then UI nodes over them. Everything
// is sRGB-encoded from end to end (see color.hpp). GPU copies of meshes, images and glyph atlases are
// made on first use and dropped when their asset is gone. Needs a current GL context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app/transform.hpp"
#include "platform/app/world.hpp"
#include "platform/gfx/color.hpp"
#include "platform/gfx/components.hpp"
#include "platform/gfx/font.hpp"
#include "platform/gfx/image.hpp"

namespace platform::gfx {

// The window's logical size in pixels (what the layout and the camera use) and its drawable size
// in framebuffer pixels; kept up to date by the window.
struct WindowSize {
  float width = 1280.0f;
  float height = 720.0f;
  int drawable_width = 1280;
  int drawable_height = 720;
};

// One frame's draw list.
struct DrawQuad {
  float x[4], y[4];
  float u[4], v[4];
  Color color;
};

struct DrawItem {
  enum class Kind : uint8_t { Mesh, Quads };
  Kind kind = Kind::Quads;
  float z = 0.0f;
  // Mesh: the mesh and its placement (2x2 linear part and translation); Quads: world-space quads.
  const Mesh* mesh = nullptr;
  uint64_t mesh_id = 0;
  uint32_t mesh_version = 0;
  float m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;
  Color color;
  // Texture: an image (by asset id), a glyph atlas, or none (white).
  const Image* image = nullptr;
  uint64_t image_id = 0;
  uint32_t image_version = 0;
  const GlyphAtlas* atlas = nullptr;
  std::vector<DrawQuad> quads;
};

struct DrawFrame {
  Color clear;
  // World to clip space (column-major 4x4).
  float view_proj[16];
  bool has_camera = false;
  std::vector<DrawItem> world;  // back to front
  std::vector<DrawItem> ui;     // in window pixels, in order
};

// A hash of everything a draw list draws (with the drawable size): equal hashes draw equal pictures.
uint64_t fingerprint(const DrawFrame& frame, int drawable_width, int drawable_height);

// How the world's edges are smoothed. Multisampling, where a GPU does it for little. On a software
// rasteriser every sample is CPU time (4 samples cost about as much as the rest of the frame, and a
// full-window smoothing pass nearly as much), so there the world is drawn with one sample per pixel
// and every mesh carries a fringe one pixel wide along its outer edges that fades to nothing: a few
// thin triangles per mesh instead of a pass over every pixel. Sprites and text are smooth by their
// textures; the GUI draws its own fringes.
struct Antialiasing {
  enum class Kind : uint8_t { None, Multisample, EdgeFringe };
  Kind kind = Kind::None;
  int samples = 1;
};

// True for the GL renderer names of the CPU rasterisers (Mesa's llvmpipe, softpipe and swr, and the
// generic software fallback).
bool is_software_renderer(std::string_view gl_renderer);

// The smoothing for a driver: `samples` (the requested count) on a hardware one, the edge fringes on
// a software one, nothing when one sample is asked for.
Antialiasing antialiasing_for(std::string_view gl_renderer, int samples);

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Reads the world into a draw list; writes the cameras' areas and the UI nodes' rectangles.
  DrawFrame extract(app::World& world);
  // Chooses the edge smoothing of the world; samples above the driver's limit are capped to it.
  void set_antialiasing(Antialiasing aa);
  const Antialiasing& antialiasing() const { return aa_; }
  // Draws into the window's back buffer (framebuffer 0) of the given size.
  void draw(const DrawFrame& frame, int drawable_width, int drawable_height, float logical_width,
            float logical_height);

  // The GL texture of an image, uploaded on first use; 0 while it is not loaded.
  uint32_t texture_of(const Handle<Image>& image);
  // The glyph atlas of a font at a pixel size, built on first use; null when the font is not loaded.
  const GlyphAtlas* atlas_of(const Handle<Font>& font, float pixel_size);

  // Frees GPU copies of assets that nothing used for a while.
  void collect_garbage();

 private:
  struct GpuMesh {
    uint32_t vao = 0, vbo = 0, ebo = 0;
    // All indices, and the fill's alone (the edge fringe follows them).
    int32_t index_count = 0;
    int32_t fill_count = 0;
    bool fringed = false;
    uint32_t version = 0;
    uint64_t last_used = 0;
  };
  struct GpuTexture {
    uint32_t texture = 0;
    uint32_t version = 0;
    uint64_t last_used = 0;
  };
  struct AtlasEntry {
    std::unique_ptr<GlyphAtlas> atlas;
    uint32_t texture = 0;
    uint64_t last_used = 0;
  };

  GpuMesh& gpu_mesh(const DrawItem& item);
  uint32_t gpu_texture(const Image& image, uint64_t id, uint32_t version);
  uint32_t atlas_texture(const GlyphAtlas* atlas);
  void draw_items(const std::vector<DrawItem>& items, const float* proj);
  void text_quads(const std::vector<TextSection>& sections, std::vector<DrawItem>& out, float z, bool world,
                  const app::GlobalTransform* transform, float x, float y);

  // The multisampled target the world is drawn into before it is resolved onto the window.
  void bind_world_target(int width, int height);
  void release_world_target();
  void resolve_onto_window(int width, int height);

  Antialiasing aa_;
  uint32_t target_fbo_ = 0, target_color_ = 0;
  int target_w_ = 0, target_h_ = 0, target_samples_ = 0;
  float half_viewport_[2] = {640.0f, 360.0f};
  uint32_t mesh_program_ = 0;
  uint32_t quad_program_ = 0;
  uint32_t quad_vao_ = 0, quad_vbo_ = 0, quad_ebo_ = 0;
  uint32_t white_texture_ = 0;
  std::map<uint64_t, GpuMesh> meshes_;
  std::map<uint64_t, GpuTexture> textures_;
  std::map<std::pair<uint64_t, uint32_t>, AtlasEntry> atlases_;
  // Keeps the font bytes alive while their atlases exist.
  std::map<uint64_t, Handle<Font>> fonts_;
  uint64_t frame_ = 0;
};

// Reads the window's back buffer (resolving multisampling into a single-sample framebuffer first)
// as an RGBA image, rows top to bottom. Call before the buffers are swapped.
Image read_back_buffer(int drawable_width, int drawable_height);

}  // namespace platform::gfx
