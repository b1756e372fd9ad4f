// The renderer: extraction from the world and drawing with GL 3.3 core.
#include "platform/gfx/renderer.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/app/hierarchy.hpp"
#include "platform/app/visibility.hpp"
#include "platform/fatal.hpp"
#include "platform/gfx/frame_hash.hpp"
#include "platform/gfx/gl_check.hpp"
#include "platform/gfx/render_settings.hpp"

namespace platform::gfx {

namespace {

// Per mesh vertex: position (3), texture coordinate (2), fringe extrusion (2), coverage (1).
constexpr size_t kMeshStride = 8;

// A vertex with a non-zero extrusion belongs to a mesh's edge fringe: it is pushed out by one pixel
// along the (transformed) extrusion, whatever the zoom, and carries no coverage.
constexpr const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec2 a_extrude;
layout(location = 3) in float a_coverage;
uniform mat4 u_mvp;
uniform vec2 u_half_viewport;
out vec2 v_uv;
out float v_coverage;
void main() {
  v_uv = a_uv;
  v_coverage = a_coverage;
  vec4 p = u_mvp * vec4(a_pos.xy, 0.0, 1.0);
  vec2 d = (u_mvp * vec4(a_extrude, 0.0, 0.0)).xy * u_half_viewport;
  if (dot(d, d) > 0.0) p.xy += normalize(d) / u_half_viewport;
  gl_Position = p;
}
)";
// Coverage scales the alpha alone, so under straight-alpha blending a fringe running from 1 to 0
// fades into whatever is behind it. The depth of the mesh plays no part.
constexpr const char* kMeshFs = R"(#version 330 core
in vec2 v_uv;
in float v_coverage;
uniform vec4 u_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = u_color * texture(u_tex, v_uv) * vec4(1.0, 1.0, 1.0, v_coverage); }
)";
// The colour travels with each vertex instead of in a uniform, which lets draw_items put quads of
// different colours into one draw.
constexpr const char* kQuadVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_proj;
out vec2 v_uv;
out vec4 v_color;
void main() { v_uv = a_uv; v_color = a_color; gl_Position = u_proj * vec4(a_pos, 0.0, 1.0); }
)";
// The texture multiplies the vertex colour, so a white texel leaves that colour as it is.
constexpr const char* kQuadFs = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = v_color * texture(u_tex, v_uv); }
)";

// Returns a shader object the caller owns. A source that does not compile ends the program with
// the driver's log, since nothing could be drawn without it.
GLuint compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    platform::fatal(std::string("shader does not compile: ") + log);
  }
  return s;
}

// Builds a program from two sources and hands its ownership to the caller.
GLuint link(const char* vs, const char* fs) {
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs);
  GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting an attached shader only marks it; GL frees it together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) platform::fatal("shader program does not link");
  return p;
}

// Column-major orthographic projection of [l, r] x [b, t] x [n, f].
void ortho(float* m, float l, float r, float b, float t, float n, float f) {
  // For [0, 800] the scale is 0.0025 and the offset -1, so x = 0 maps to -1 and x = 800 to 1.
  // Passing the larger y as `b` turns the axis over, which draw uses for the y-down UI.
  std::fill(m, m + 16, 0.0f);
  m[0] = 2.0f / (r - l);
  m[5] = 2.0f / (t - b);
  m[10] = -2.0f / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -(f + n) / (f - n);
  m[15] = 1.0f;
}

// a * b, both column-major.
void mul(float* out, const float* a, const float* b) {
  // The product is built in a local array, so `out` may be the same matrix as `a` or `b`.
  float r[16];
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
  std::memcpy(out, r, sizeof r);
}

// Maps an address mode to GL's wrap constant; a value without a case of its own clamps to the
// edge.
GLint gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat:
      return GL_REPEAT;
    case AddressMode::MirrorRepeat:
      return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge:
      break;
  }
  return GL_CLAMP_TO_EDGE;
}

// An entity without the visibility component counts as visible.
bool visible(app::World& world, app::Entity e) {
  const auto* v = world.get<app::InheritedVisibility>(e);
  return v == nullptr || v->visible;
}

// Prefers the computed global transform. Without one the entity's own transform is taken as if it
// had no parent, and without either a default one is used.
app::GlobalTransform global_of(app::World& world, app::Entity e) {
  if (const auto* g = world.get<app::GlobalTransform>(e)) return *g;
  if (const auto* t = world.get<app::Transform>(e)) return app::GlobalTransform::from(*t);
  return app::GlobalTransform{};
}

}  // namespace

// Creates the GL objects that live as long as the renderer: both programs, the quad buffers and
// the white texture. A GL context must be current.
Renderer::Renderer() {
  mesh_program_ = link(kMeshVs, kMeshFs);
  quad_program_ = link(kQuadVs, kQuadFs);
  glGenVertexArrays(1, &quad_vao_);
  glGenBuffers(1, &quad_vbo_);
  glGenBuffers(1, &quad_ebo_);
  glBindVertexArray(quad_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, quad_vbo_);
  // The index buffer binding is stored in the vertex array, so the array has to be bound before
  // it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_ebo_);
  // Position, texture coordinate and colour take 2 + 2 + 4 floats: 32 bytes, starting at 0, 8 and
  // 16. The attribute calls record the buffer bound at that moment, so quad_vbo_ is bound first;
  // draw_items gives it its data later.
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(2 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(4 * sizeof(float)));
  glBindVertexArray(0);

  // A single white pixel stands in wherever an item has no texture, so plain colours need no
  // shader of their own.
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_texture_);
  glBindTexture(GL_TEXTURE_2D, white_texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter expects mip maps; with one level the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  KR_GL_CHECK("renderer set-up");
}

// Releases the GL objects of the caches and the fixed ones, so the context that made them must
// still be current.
Renderer::~Renderer() {
  release_world_target();
  for (auto& [id, m] : meshes_) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
  }
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.texture);
  // An atlas that was laid out but not drawn still has texture 0, which GL ignores when deleting.
  for (auto& [key, a] : atlases_) glDeleteTextures(1, &a.texture);
  glDeleteTextures(1, &white_texture_);
  glDeleteVertexArrays(1, &quad_vao_);
  glDeleteBuffers(1, &quad_vbo_);
  glDeleteBuffers(1, &quad_ebo_);
  glDeleteProgram(mesh_program_);
  glDeleteProgram(quad_program_);
}

// Finds or builds the atlas for a font and size and marks it as used in this frame. The pointer
// belongs to atlases_ and stays good until collect_garbage drops the entry; null means there is
// nothing to draw with.
const GlyphAtlas* Renderer::atlas_of(const Handle<Font>& font, float pixel_size) {
  const Font* f = font.get();
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!f || !(pixel_size > 0.0f) || pixel_size > 1024.0f) return nullptr;
  // Sizes are kept to a sixteenth of a pixel so animated sizes do not make an atlas per frame.
  const auto key = std::make_pair(font.id(), static_cast<uint32_t>(std::lround(pixel_size * 16.0f)));
  auto it = atlases_.find(key);
  if (it == atlases_.end()) {
    AtlasEntry entry;
    // Built at the rounded size, so all sizes that share a key get the same atlas: 15.97 and 16.02
    // both become 256 sixteenths, which is 16 pixels.
    entry.atlas = GlyphAtlas::build(*f, static_cast<float>(key.second) / 16.0f);
    // Keeps a handle to the font for as long as an atlas is keyed by its id; collect_garbage
    // removes it afterwards. A failed build is stored as well, so it is not tried again on each
    // call.
    fonts_[font.id()] = font;
    it = atlases_.emplace(key, std::move(entry)).first;
  }
  it->second.last_used = frame_;
  return it->second.atlas.get();
}

// Adds one quad item per drawable section to `out`. Sections are measured first, because the
// common baseline and the centring need the ascent, width and height of the whole text. With
// `world` set, `transform` must not be null and `x`, `y` are unused; otherwise `x`, `y` is the
// text's top left corner.
void Renderer::text_quads(const std::vector<TextSection>& sections, std::vector<DrawItem>& out, float z, bool world,
                          const app::GlobalTransform* transform, float x, float y) {
  // Sections follow each other on one line set; each is laid out with its own atlas.
  struct Laid {
    const GlyphAtlas* atlas;
    TextLayout layout;
    Color color;
    float offset;
  };
  std::vector<Laid> laid;
  float width = 0.0f, ascent = 0.0f, height = 0.0f;
  for (const TextSection& s : sections) {
    const GlyphAtlas* atlas = atlas_of(s.style.font, s.style.font_size);
    if (!atlas || s.value.empty()) continue;
    TextLayout l = atlas->layout(s.value);
    // The width so far is where this section starts, so a second section after one 40 wide begins
    // at 40.
    laid.push_back({atlas, l, s.style.color, width});
    width += l.width;
    // The largest ascent becomes the shared baseline, so small and large sections stand on the
    // same line.
    ascent = std::max(ascent, l.ascent);
    height = std::max(height, l.height());
  }
  for (const Laid& l : laid) {
    // Sections stay separate items because each may have its own atlas; draw_items joins
    // neighbours that share one.
    DrawItem item;
    item.kind = DrawItem::Kind::Quads;
    item.z = z;
    item.atlas = l.atlas;
    item.color = l.color;
    for (const GlyphQuad& g : l.layout.quads) {
      DrawQuad q;
      // Corners run top left, top right, bottom right, bottom left, the order that the two
      // triangles in draw_items rely on.
      const float xs[4] = {g.x0, g.x1, g.x1, g.x0};
      const float ys[4] = {g.y0, g.y0, g.y1, g.y1};
      const float us[4] = {g.u0, g.u1, g.u1, g.u0};
      const float vs[4] = {g.v0, g.v0, g.v1, g.v1};
      for (int k = 0; k < 4; ++k) {
        float px = xs[k] + l.offset;
        // Glyph offsets are measured from the baseline: with an ascent of 12, a glyph top at -9
        // lands 3 below the text's top.
        float py = ys[k] + ascent;  // y down from the text's top
        if (world) {
          // Centred on the transform, y up.
          const float lx = px - width / 2.0f;
          // Centres and flips: the top left corner of a text 100 wide and 20 high becomes (-50,
          // 10) before the transform is applied.
          const float ly = -(py - height / 2.0f);
          q.x[k] = transform->m00 * lx + transform->m01 * ly + transform->translation.x;
          q.y[k] = transform->m10 * lx + transform->m11 * ly + transform->translation.y;
        } else {
          q.x[k] = x + px;
          q.y[k] = y + py;
        }
        q.u[k] = us[k];
        q.v[k] = vs[k];
      }
      q.color = l.color;
      item.quads.push_back(q);
    }
    out.push_back(std::move(item));
  }
}

// Collects what a frame shows into lists of draw items; meshes and textures are uploaded later, in
// draw. It also writes to the world: each UiNode gets its rectangle. Items point at the meshes,
// images and atlases they use, so the frame has to be drawn while those still exist.
DrawFrame Renderer::extract(app::World& world) {
  // Counts extractions, not drawn frames; the caches measure their entries' age with it.
  ++frame_;
  DrawFrame frame;
  const auto* clear = world.get_resource<ClearColor>();
  frame.clear = clear ? Color{clear->r, clear->g, clear->b, clear->a} : Color{0.0f, 0.0f, 0.0f, 1.0f};
  const WindowSize size = world.contains_resource<WindowSize>() ? world.resource<WindowSize>() : WindowSize{};

  float cam_near = -1000.0f, cam_far = 1000.0f;
  for (auto [e, camera] : world.query<app::Entity, Camera2d>()) {
    const app::GlobalTransform g = global_of(world, e);
    // Runs before the check below, so view_rect is handed the area of each camera, though only the
    // first camera sets the projection.
    const ViewRect rect = view_rect(camera, g.translation.x, g.translation.y, size.width, size.height, &camera.area);
    if (frame.has_camera) continue;
    // Near and far are negated and swapped because this projection looks down -z, while a larger z
    // here means nearer to the viewer.
    ortho(frame.view_proj, rect.left, rect.right, rect.bottom, rect.top, -camera.far, -camera.near);
    cam_near = camera.near;
    cam_far = camera.far;
    frame.has_camera = true;
  }

  if (frame.has_camera) {
    // Depth is tested here against the camera's range, since the shaders draw everything at z = 0.
    const auto in_depth = [&](float z) { return z >= cam_near && z <= cam_far; };
    for (auto [e, inst] : world.query<app::Entity, const MeshInstance>()) {
      // A handle whose asset cannot be had gives null, and the entity is left out of this frame.
      const Mesh* mesh = inst.mesh.get();
      if (!mesh || mesh->indices.empty() || !visible(world, e)) continue;
      const app::GlobalTransform g = global_of(world, e);
      if (!in_depth(g.translation.z)) continue;
      DrawItem item;
      item.kind = DrawItem::Kind::Mesh;
      item.z = g.translation.z;
      item.mesh = mesh;
      // Id and version identify the GPU copy: gpu_mesh uploads again when the version has changed.
      item.mesh_id = inst.mesh.id();
      item.mesh_version = inst.mesh.version();
      item.m00 = g.m00;
      item.m01 = g.m01;
      item.m10 = g.m10;
      item.m11 = g.m11;
      item.tx = g.translation.x;
      item.ty = g.translation.y;
      // Without a material the item keeps its default colour and has no image, so the white
      // texture is used.
      if (const ColorMaterial* mat = inst.material.get()) {
        item.color = mat->color;
        if (const Image* img = mat->texture.get()) {
          item.image = img;
          item.image_id = mat->texture.id();
          item.image_version = mat->texture.version();
        }
      }
      frame.world.push_back(std::move(item));
    }
    for (auto [e, sprite] : world.query<app::Entity, const Sprite>()) {
      const Image* img = sprite.image.get();
      if (!img || !visible(world, e)) continue;
      const app::GlobalTransform g = global_of(world, e);
      if (!in_depth(g.translation.z)) continue;
      // Without a custom size one image pixel covers one world unit.
      const float w = sprite.custom_size ? sprite.custom_size->width : static_cast<float>(img->width);
      const float h = sprite.custom_size ? sprite.custom_size->height : static_cast<float>(img->height);
      DrawItem item;
      item.kind = DrawItem::Kind::Quads;
      item.z = g.translation.z;
      item.image = img;
      item.image_id = sprite.image.id();
      item.image_version = sprite.image.version();
      DrawQuad q;
      const float lx[4] = {-w / 2, w / 2, w / 2, -w / 2};
      // World y points up while image rows run down, so the upper corners get v = 0, the first
      // row.
      const float ly[4] = {h / 2, h / 2, -h / 2, -h / 2};
      const float us[4] = {0, 1, 1, 0};
      const float vs[4] = {0, 0, 1, 1};
      for (int k = 0; k < 4; ++k) {
        q.x[k] = g.m00 * lx[k] + g.m01 * ly[k] + g.translation.x;
        q.y[k] = g.m10 * lx[k] + g.m11 * ly[k] + g.translation.y;
        q.u[k] = us[k];
        q.v[k] = vs[k];
      }
      q.color = sprite.color;
      item.quads.push_back(q);
      frame.world.push_back(std::move(item));
    }
    for (auto [e, text] : world.query<app::Entity, const Text2d>()) {
      if (!visible(world, e)) continue;
      const app::GlobalTransform g = global_of(world, e);
      if (!in_depth(g.translation.z)) continue;
      text_quads(text.sections, frame.world, g.translation.z, true, &g, 0.0f, 0.0f);
    }
    // Draw order alone decides what covers what, so items go from back to front. The stable sort
    // keeps the order of insertion at equal z: meshes, then sprites, then texts, with a text's
    // sections in sequence.
    std::stable_sort(frame.world.begin(), frame.world.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.z < b.z; });
  }

  // UI trees: every UiNode whose parent is not a UiNode is a root, laid out in the whole window.
  for (auto [root, node] : world.query<app::Entity, const UiNode>()) {
    // A nested UiNode is reached through its root; starting from it too would lay it out twice.
    const auto parent = world.parent(root);
    if (parent && world.has<UiNode>(*parent)) continue;
    std::vector<LayoutNode> nodes;
    std::vector<app::Entity> entities;
    // Flattens the tree parent first. `nodes` and `entities` grow together, so one index names the
    // same node in both and in `rects`.
    std::function<size_t(app::Entity)> collect = [&](app::Entity e) -> size_t {
      const size_t index = nodes.size();
      nodes.push_back(LayoutNode{world.get<UiNode>(e)->style, 0.0f, 0.0f, {}});
      entities.push_back(e);
      if (const auto* text = world.get<UiText>(e)) {
        // Measured the way text_quads sets the text: section widths add up and the tallest section
        // gives the height.
        float w = 0.0f, h = 0.0f;
        for (const TextSection& s : text->sections) {
          if (const GlyphAtlas* atlas = atlas_of(s.style.font, s.style.font_size)) {
            TextLayout l = atlas->layout(s.value);
            w += l.width;
            h = std::max(h, l.height());
          }
        }
        nodes[index].content_w = w;
        nodes[index].content_h = h;
      }
      for (app::Entity c : world.children(e)) {
        if (!world.has<UiNode>(c)) continue;
        // Kept apart from the next line because the recursion may reallocate `nodes`, which would
        // leave a reference to nodes[index] dangling.
        const size_t ci = collect(c);
        nodes[index].children.push_back(ci);
      }
      return index;
    };
    collect(root);
    std::vector<Rect> rects;
    // The root was collected first, so its index is 0.
    compute_layout(nodes, 0, Rect{0.0f, 0.0f, size.width, size.height}, rects);
    // Parents come before their children, so this order paints a child over its parent's
    // background.
    for (size_t i = 0; i < nodes.size(); ++i) {
      UiNode* n = world.get<UiNode>(entities[i]);
      // Written for hidden nodes as well: visibility stops the drawing below but not the layout,
      // so a hidden node still takes its space.
      n->rect = rects[i];
      if (!visible(world, entities[i])) continue;
      const Rect& r = rects[i];
      if (n->background.a > 0.0f) {
        DrawItem bg;
        bg.kind = DrawItem::Kind::Quads;
        // With no image or atlas set, the quad is drawn with the white texture and shows the plain
        // background colour.
        DrawQuad q{{r.x, r.x + r.w, r.x + r.w, r.x}, {r.y, r.y, r.y + r.h, r.y + r.h}, {0, 1, 1, 0}, {0, 0, 1, 1},
                   n->background};
        bg.quads.push_back(q);
        frame.ui.push_back(std::move(bg));
      }
      if (const auto* text = world.get<UiText>(entities[i])) {
        text_quads(text->sections, frame.ui, 0.0f, false, nullptr, r.x + n->style.padding.left,
                   r.y + n->style.padding.top);
      }
    }
  }
  return frame;
}

namespace {

// Appends to a triangle list a fringe one pixel wide outside every outer edge, fading from the
// edge's full coverage to none, so the edges look smooth without multisampling.
void add_edge_fringe(std::vector<float>& data, std::vector<uint32_t>& indices) {
  // Reads a vertex's x and y from the interleaved floats; z takes no part in finding edges.
  const auto at = [&](uint32_t v) { return std::pair<float, float>{data[v * kMeshStride], data[v * kMeshStride + 1]}; };
  // Edges by their end points, so that vertices repeated for another normal or texture coordinate
  // still close an inner edge.
  const auto key = [](std::pair<float, float> p) {
    // Rounds to a ten-thousandth of a unit, so end points that differ by float noise usually still
    // match.
    return std::pair<long, long>{std::lround(p.first * 1.0e4f), std::lround(p.second * 1.0e4f)};
  };
  using EdgeKey = std::pair<std::pair<long, long>, std::pair<long, long>>;
  std::map<EdgeKey, int> uses;
  // Remembers where the real triangles end, because the fringe is appended to the same list and
  // must not be treated as input.
  const size_t fill = indices.size();
  const auto edge_key = [&](uint32_t a, uint32_t b) {
    auto ka = key(at(a)), kb = key(at(b));
    // Ordering the two ends makes the key independent of direction; neighbouring triangles usually
    // run along a shared edge in opposite ways.
    return ka < kb ? EdgeKey{ka, kb} : EdgeKey{kb, ka};
  };
  for (size_t t = 0; t + 2 < fill; t += 3) {
    // An edge between two triangles is counted twice and an outer one once. A square of two
    // triangles has five edges: the diagonal counts 2, and the other four get a fringe of 16
    // vertices and 24 indices in total.
    for (int e = 0; e < 3; ++e) ++uses[edge_key(indices[t + e], indices[t + (e + 1) % 3])];
  }
  for (size_t t = 0; t + 2 < fill; t += 3) {
    for (int e = 0; e < 3; ++e) {
      const uint32_t a = indices[t + e], b = indices[t + (e + 1) % 3], c = indices[t + (e + 2) % 3];
      if (uses[edge_key(a, b)] != 1) continue;
      const auto [ax, ay] = at(a);
      const auto [bx, by] = at(b);
      const auto [cx, cy] = at(c);
      // A perpendicular of the edge. Its length does not matter, since the vertex shader
      // normalises it. For the edge (0,0) to (1,0) it is (0,-1), which already points away from a
      // third corner at (0,1).
      float nx = by - ay, ny = ax - bx;
      // An edge without length has no outward direction.
      if (nx == 0.0f && ny == 0.0f) continue;
      // Away from the triangle's third corner.
      if (nx * (cx - ax) + ny * (cy - ay) > 0.0f) nx = -nx, ny = -ny;
      const auto base = static_cast<uint32_t>(data.size() / kMeshStride);
      for (uint32_t v : {a, b}) {
        for (int outer = 0; outer < 2; ++outer) {
          const float* src = &data[v * kMeshStride];
          // Both copies sit on the edge itself; the outer one carries the direction and coverage
          // 0, and the shader moves it by a pixel. Copying into a local array first matters,
          // because the insert may reallocate `data` and leave `src` dangling.
          const float vertex[kMeshStride] = {src[0], src[1], src[2], src[3], src[4], outer ? nx : 0.0f,
                                             outer ? ny : 0.0f, outer ? 0.0f : 1.0f};
          data.insert(data.end(), vertex, vertex + kMeshStride);
        }
      }
      // base: a inner, +1: a outer, +2: b inner, +3: b outer.
      indices.insert(indices.end(), {base, base + 2, base + 3, base, base + 3, base + 1});
    }
  }
}

}  // namespace

// Returns the vertex and index buffers for an item's mesh. They are filled on first use and again
// when the mesh's version or the fringe setting has changed; otherwise the call only marks the
// entry as used.
Renderer::GpuMesh& Renderer::gpu_mesh(const DrawItem& item) {
  GpuMesh& m = meshes_[item.mesh_id];
  m.last_used = frame_;
  const bool fringed = aa_.kind == Antialiasing::Kind::EdgeFringe;
  if (m.vao != 0 && m.version == item.mesh_version && m.fringed == fringed) return m;
  if (m.vao == 0) {
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
  }
  const Mesh& mesh = *item.mesh;
  std::vector<float> data;
  data.reserve(mesh.positions.size() * kMeshStride);
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    // A texture coordinate list shorter than the positions is filled up with zeros.
    const bool has_uv = mesh.uvs && i < mesh.uvs->size();
    data.insert(data.end(), {mesh.positions[i][0], mesh.positions[i][1], mesh.positions[i][2],
                             has_uv ? (*mesh.uvs)[i][0] : 0.0f, has_uv ? (*mesh.uvs)[i][1] : 0.0f, 0.0f, 0.0f, 1.0f});
  }
  // Indices past the vertices would read out of bounds on the GPU; such triangles are dropped.
  std::vector<uint32_t> indices;
  indices.reserve(mesh.indices.size());
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a < mesh.positions.size() && b < mesh.positions.size() && c < mesh.positions.size()) {
      indices.insert(indices.end(), {a, b, c});
    }
  }
  // Counted before the fringe is added: the first fill_count indices are the plain triangles and
  // the fringe follows, so draw_items can choose how far to draw.
  m.fill_count = static_cast<int32_t>(indices.size());
  if (fringed) add_edge_fringe(data, indices);
  m.fringed = fringed;
  // Bound before the index buffer, whose binding is recorded in it.
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  // Eight floats per vertex, 32 bytes: position at 0, texture coordinate at 12, extrusion at 20,
  // coverage at 28. These offsets must agree with the order in which `data` is filled here and in
  // add_edge_fringe.
  const GLsizei stride = kMeshStride * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(5 * sizeof(float)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(7 * sizeof(float)));
  // Unbound so that a later index buffer binding cannot change this mesh's array.
  glBindVertexArray(0);
  m.index_count = static_cast<int32_t>(indices.size());
  m.version = item.mesh_version;
  KR_GL_CHECK("mesh upload");
  return m;
}

// Returns the GL texture for an image, uploading it when the id is new or the version differs. A
// changed image reuses its texture name, so the name stays the same across versions.
uint32_t Renderer::gpu_texture(const Image& image, uint64_t id, uint32_t version) {
  GpuTexture& t = textures_[id];
  t.last_used = frame_;
  if (t.texture != 0 && t.version == version) return t.texture;
  if (t.texture == 0) glGenTextures(1, &t.texture);
  glBindTexture(GL_TEXTURE_2D, t.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  const SamplerSettings& s = image.sampler;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(s.address_u));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(s.address_v));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  GLint min = s.min_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST;
  // A mip-map filter makes GL choose between levels, so it needs the full chain. It is generated
  // after the upload above because it is derived from level 0.
  if (s.mipmap_filter) {
    const bool lin = *s.mipmap_filter == FilterMode::Linear;
    if (s.min_filter == FilterMode::Linear) {
      min = lin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
      min = lin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glGenerateMipmap(GL_TEXTURE_2D);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, s.lod_min);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, s.lod_max);
  t.version = version;
  KR_GL_CHECK("texture upload");
  return t.texture;
}

// Gives the GL name of an image's texture, uploading it if needed, or 0 when the image is not
// there. The call counts as a use, which delays its removal by collect_garbage.
uint32_t Renderer::texture_of(const Handle<Image>& image) {
  const Image* img = image.get();
  return img ? gpu_texture(*img, image.id(), image.version()) : 0;
}

// Finds the cache entry by the atlas's address and uploads its coverage at the first draw. An
// atlas that is not in the cache gets the white texture.
uint32_t Renderer::atlas_texture(const GlyphAtlas* atlas) {
  for (auto& [key, entry] : atlases_) {
    if (entry.atlas.get() != atlas) continue;
    if (entry.texture == 0) {
      glGenTextures(1, &entry.texture);
      glBindTexture(GL_TEXTURE_2D, entry.texture);
      // Rows are one byte per pixel and packed; with GL's default alignment of 4, a row 5 wide
      // would be read as 8 bytes and the glyphs would be skewed.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(atlas->width()),
                   static_cast<GLsizei>(atlas->height()), 0, GL_RED, GL_UNSIGNED_BYTE, atlas->coverage().data());
      // Coverage becomes alpha on white, so the same shader tints glyphs and images.
      const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      KR_GL_CHECK("glyph atlas upload");
    }
    return entry.texture;
  }
  return white_texture_;
}

// Draws the items strictly in list order with the given projection. A mesh is a draw of its own,
// while neighbouring quad items on one texture are gathered into a single one. Uploads happen on
// the way, through gpu_mesh, gpu_texture and atlas_texture.
void Renderer::draw_items(const std::vector<DrawItem>& items, const float* proj) {
  std::vector<float> verts;
  std::vector<uint32_t> indices;
  size_t i = 0;
  while (i < items.size()) {
    const DrawItem& item = items[i];
    if (item.kind == DrawItem::Kind::Mesh) {
      GpuMesh& m = gpu_mesh(item);
      glUseProgram(mesh_program_);
      // Column by column: the 2 x 2 part fills the first two columns and the translation the last.
      // No z is passed on, as the order of the list already stands for depth.
      float model[16] = {item.m00, item.m10, 0, 0, item.m01, item.m11, 0, 0, 0, 0, 1, 0, item.tx, item.ty, 0, 1};
      float mvp[16];
      mul(mvp, proj, model);
      glUniformMatrix4fv(glGetUniformLocation(mesh_program_, "u_mvp"), 1, GL_FALSE, mvp);
      // Lets the shader measure in pixels: on a view 800 wide the half is 400, so a fringe pixel
      // is 1/400 in normalised coordinates at any zoom.
      glUniform2f(glGetUniformLocation(mesh_program_, "u_half_viewport"), half_viewport_[0], half_viewport_[1]);
      glUniform4f(glGetUniformLocation(mesh_program_, "u_color"), item.color.r, item.color.g, item.color.b,
                  item.color.a);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, item.image ? gpu_texture(*item.image, item.image_id, item.image_version)
                                              : white_texture_);
      glUniform1i(glGetUniformLocation(mesh_program_, "u_tex"), 0);
      glBindVertexArray(m.vao);
      // Without fringe antialiasing the draw stops after the plain triangles.
      glDrawElements(GL_TRIANGLES, aa_.kind == Antialiasing::Kind::EdgeFringe ? m.index_count : m.fill_count,
                     GL_UNSIGNED_INT, nullptr);
      ++i;
      continue;
    }
    // A run of quad items on the same texture is one draw.
    const auto texture_key = [](const DrawItem& d) {
      return d.atlas ? reinterpret_cast<uintptr_t>(d.atlas) : static_cast<uintptr_t>(d.image_id);
    };
    size_t j = i;
    verts.clear();
    indices.clear();
    // The run ends at the first different texture or mesh, even if the same texture returns later.
    // Images A, A, B, A take three draws; pulling the last A forward would put it under B.
    while (j < items.size() && items[j].kind == DrawItem::Kind::Quads && texture_key(items[j]) == texture_key(item)) {
      for (const DrawQuad& q : items[j].quads) {
        // Eight floats make a vertex, so this is the number of vertices already gathered: the
        // second quad starts at 4 and uses 4, 5, 6 and 4, 6, 7.
        const auto base = static_cast<uint32_t>(verts.size() / 8);
        for (int k = 0; k < 4; ++k) {
          verts.insert(verts.end(), {q.x[k], q.y[k], q.u[k], q.v[k], q.color.r, q.color.g, q.color.b, q.color.a});
        }
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      }
      ++j;
    }
    GLuint tex = white_texture_;
    if (item.atlas) {
      tex = atlas_texture(item.atlas);
    } else if (item.image) {
      tex = gpu_texture(*item.image, item.image_id, item.image_version);
    }
    glUseProgram(quad_program_);
    glUniformMatrix4fv(glGetUniformLocation(quad_program_, "u_proj"), 1, GL_FALSE, proj);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(glGetUniformLocation(quad_program_, "u_tex"), 0);
    glBindVertexArray(quad_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_vbo_);
    // New storage for each run, so data that an earlier draw may still be reading is not
    // overwritten.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(float)), verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_ebo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    // Moves on by at least one item, since the first item of a run always matches itself.
    i = j;
  }
  glBindVertexArray(0);
}

// Looks for the names anywhere in the string, because drivers add versions and details around
// them.
bool is_software_renderer(std::string_view gl_renderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "SWR", "Software Rasterizer"}) {
    if (gl_renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

// Chooses the way of smoothing from the renderer's name and the wanted sample count. A software
// rasterizer pays for extra samples in processor time, so it gets the edge fringe with one sample;
// one sample or fewer gives the default setting.
Antialiasing antialiasing_for(std::string_view gl_renderer, int samples) {
  if (samples <= 1) return {};
  if (is_software_renderer(gl_renderer)) return {Antialiasing::Kind::EdgeFringe, 1};
  return {Antialiasing::Kind::Multisample, samples};
}

namespace {

// Feeds in the item's fields and quads. A further field that affects the picture has to be added
// here, or a change to it would go unnoticed.
void hash_item(FrameHash& hash, const DrawItem& item) {
  hash.add(static_cast<uint32_t>(item.kind), item.z, item.mesh, item.mesh_id, item.mesh_version, item.m00, item.m01,
           item.m10, item.m11);
  hash.add(item.tx, item.ty, item.color.r, item.color.g, item.color.b, item.color.a, item.image, item.image_id,
           item.image_version, item.atlas);
  // The count goes in before the quads, so a quad moving from one item to the next changes the
  // hash.
  hash.add(item.quads.size());
  for (const DrawQuad& q : item.quads) {
    for (int k = 0; k < 4; ++k) hash.add(q.x[k], q.y[k], q.u[k], q.v[k]);
    hash.add(q.color.r, q.color.g, q.color.b, q.color.a);
  }
}

}  // namespace

// Hashes the frame as extracted, without drawing it. Meshes and images enter by address, id and
// version, not by content, so a changed asset shows up only through these.
uint64_t fingerprint(const DrawFrame& frame, int drawable_width, int drawable_height) {
  FrameHash hash;
  hash.add(drawable_width, drawable_height, frame.clear.r, frame.clear.g, frame.clear.b, frame.clear.a,
           frame.has_camera);
  for (float v : frame.view_proj) hash.add(v);
  hash.add(frame.world.size());
  for (const DrawItem& item : frame.world) hash_item(hash, item);
  hash.add(frame.ui.size());
  for (const DrawItem& item : frame.ui) hash_item(hash, item);
  return hash.value();
}

// Takes effect from the next draw and needs a current GL context, which it asks for the sample
// limit. A wish for 8 samples on a driver that allows 4 becomes 4; if only one is left, the
// setting falls back to the default.
void Renderer::set_antialiasing(Antialiasing aa) {
  if (aa.kind == Antialiasing::Kind::Multisample) {
    GLint max_samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    aa.samples = std::clamp(aa.samples, 1, std::max(1, static_cast<int>(max_samples)));
    if (aa.samples <= 1) aa = {};
  }
  aa_ = aa;
  // The old target may have another sample count; bind_world_target makes a new one when it is
  // needed.
  release_world_target();
}

// Sets the names and sizes back to zero, so a second call does nothing and the next bind starts
// afresh.
void Renderer::release_world_target() {
  if (target_fbo_) glDeleteFramebuffers(1, &target_fbo_);
  if (target_color_) glDeleteRenderbuffers(1, &target_color_);
  target_fbo_ = target_color_ = 0;
  target_w_ = target_h_ = target_samples_ = 0;
}

// Makes the multisampled framebuffer current, creating it on first use and again whenever the
// window size or sample count differs from the stored one.
void Renderer::bind_world_target(int width, int height) {
  if (target_fbo_ && (target_w_ != width || target_h_ != height || target_samples_ != aa_.samples)) {
    release_world_target();
  }
  if (!target_fbo_) {
    glGenFramebuffers(1, &target_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
    glGenRenderbuffers(1, &target_color_);
    glBindRenderbuffer(GL_RENDERBUFFER, target_color_);
    // Renderbuffer storage is enough, because the result is only blitted and never sampled as a
    // texture.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, aa_.samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target_color_);
    target_w_ = width;
    target_h_ = height;
    target_samples_ = aa_.samples;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      platform::fatal("the multisampled framebuffer of the world is incomplete");
    }
    KR_GL_CHECK("world target set-up");
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
}

// Merges the samples of the world picture into the window's framebuffer. It covers the whole
// window, clear colour included, so the window needs no clear of its own in this case.
void Renderer::resolve_onto_window(int width, int height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Source and target rectangles are equal, as GL demands when it resolves a multisampled buffer.
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Leaves the window bound, so the UI that follows is drawn onto it.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  KR_GL_CHECK("world resolve");
}

// Draws an extracted frame: first the world, through the multisampled target if there is one, then
// the UI straight onto the window. The viewport is in drawable pixels while the UI is laid out in
// logical ones; the UI projection bridges the two.
void Renderer::draw(const DrawFrame& frame, int drawable_width, int drawable_height, float logical_width,
                    float logical_height) {
  // Items arrive sorted from back to front, so no depth test is needed, and a mirrored transform
  // may turn triangles round, so none are culled.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that it adds up as coverage: 0.5 over 0.5 gives 0.75, where the
  // colour factors would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(frame.clear.r, frame.clear.g, frame.clear.b, frame.clear.a);
  // A frame without world items (the menus) needs no multisampled pass.
  const bool offscreen = aa_.kind == Antialiasing::Kind::Multisample && frame.has_camera && !frame.world.empty();
  half_viewport_[0] = static_cast<float>(drawable_width) / 2.0f;
  half_viewport_[1] = static_cast<float>(drawable_height) / 2.0f;
  if (offscreen) {
    bind_world_target(drawable_width, drawable_height);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glViewport(0, 0, drawable_width, drawable_height);
  glClear(GL_COLOR_BUFFER_BIT);
  if (frame.has_camera) draw_items(frame.world, frame.view_proj);
  if (offscreen) resolve_onto_window(drawable_width, drawable_height);
  float ui_proj[16];
  // Bottom and top are exchanged to make y run down: at a height of 600, y = 0 maps to 1 and y =
  // 600 to -1.
  ortho(ui_proj, 0.0f, logical_width, logical_height, 0.0f, -1.0f, 1.0f);
  draw_items(frame.ui, ui_proj);
  KR_GL_CHECK("frame draw");
  // Placed after drawing, when the items of this frame have been marked as used and their atlas
  // pointers are no longer needed here.
  if (frame_ % 120 == 0) collect_garbage();
}

// Frees cached GL objects that have gone unused for more than 600 extractions. Something that is
// needed again later is simply uploaded or built anew.
void Renderer::collect_garbage() {
  constexpr uint64_t kKeepFrames = 600;
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    // Something last used in frame 1000 survives the sweep at 1560 and goes at 1680, if those
    // frames are drawn.
    if (frame_ - it->second.last_used > kKeepFrames) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ebo);
      it = meshes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.last_used > kKeepFrames) {
      glDeleteTextures(1, &it->second.texture);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  // Dropping an entry also destroys its GlyphAtlas, so a frame extracted long before must not be
  // drawn after this.
  for (auto it = atlases_.begin(); it != atlases_.end();) {
    if (frame_ - it->second.last_used > kKeepFrames) {
      glDeleteTextures(1, &it->second.texture);
      it = atlases_.erase(it);
    } else {
      ++it;
    }
  }
  // Runs after the atlases, because a font is kept only while one of the remaining atlas keys
  // names its id.
  for (auto it = fonts_.begin(); it != fonts_.end();) {
    const bool used = std::any_of(atlases_.begin(), atlases_.end(),
                                  [&](const auto& a) { return a.first.first == it->first; });
    it = used ? std::next(it) : fonts_.erase(it);
  }
}

// Copies the window's back buffer into an image with rows from top to bottom. It has to run before
// the buffers are swapped, as the back buffer's content is undefined afterwards.
Image read_back_buffer(int w, int h) {
  // glReadPixels cannot read a multisampled framebuffer, so the picture is first blitted into a
  // single-sampled one.
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // The read buffer is a setting of each framebuffer, so it is chosen again for the copy.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  Image image;
  image.width = static_cast<uint32_t>(w);
  image.height = static_cast<uint32_t>(h);
  image.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  // Back to the window before the temporary framebuffer is deleted.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(1, &rb);
  glDeleteFramebuffers(1, &fbo);
  KR_GL_CHECK("back buffer read");
  // GL rows run bottom to top.
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> tmp(row);
  // Swaps rows from the outside in: with 5 rows, 0 and 4 then 1 and 3 change places and the middle
  // one stays.
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* a = image.rgba.data() + static_cast<size_t>(y) * row;
    uint8_t* b = image.rgba.data() + static_cast<size_t>(h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  // The window has no use for its alpha; a screenshot is opaque.
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

}  // namespace platform::gfx
