// The even-odd fill through GLU's tessellator. Registering the edge-flag callback makes it emit
// independent triangles only (no fans or strips), which is what a triangle list needs.
#include "platform/tess/tess.hpp"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::tess {

namespace {

struct Collect {
  Fill* fill = nullptr;
  std::optional<std::string> error;
};

// Vertex data passed through GLU are indices into Fill::vertices, offset by one so none is null.
void* to_data(std::size_t index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1)); }
uint32_t to_index(void* data) { return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(data) - 1); }

void GLAPIENTRY on_begin(GLenum type, void* user) {
  auto* c = static_cast<Collect*>(user);
  if (type != GL_TRIANGLES && !c->error) c->error = "unexpected primitive " + std::to_string(type);
}

void GLAPIENTRY on_edge_flag(GLboolean, void*) {}

void GLAPIENTRY on_vertex(void* vertex, void* user) {
  static_cast<Collect*>(user)->fill->indices.push_back(to_index(vertex));
}

void GLAPIENTRY on_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
  auto* c = static_cast<Collect*>(user);
  c->fill->vertices.push_back({static_cast<float>(coords[0]), static_cast<float>(coords[1])});
  *out = to_data(c->fill->vertices.size() - 1);
}

void GLAPIENTRY on_error(GLenum code, void* user) {
  auto* c = static_cast<Collect*>(user);
  if (c->error) return;
  const GLubyte* text = gluErrorString(code);
  c->error = text ? reinterpret_cast<const char*>(text) : "tessellator error " + std::to_string(code);
}

struct TessDeleter {
  void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

template <typename F>
_GLUfuncptr callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace

FillResult fill_even_odd(std::span<const std::array<float, 2>> outline) {
  FillResult result;
  for (const auto& p : outline) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
      result.error = "outline point is not a finite number";
      return result;
    }
  }
  Fill& fill = result.fill;
  // Ordinary outlines fit without growing.
  fill.vertices.reserve(std::max<std::size_t>(512, outline.size()));
  fill.indices.reserve(1024);
  fill.vertices.assign(outline.begin(), outline.end());
  if (outline.size() < 3) return result;

  std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
  if (!tess) {
    result.error = "out of memory";
    return result;
  }
  GLUtesselator* t = tess.get();
  gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  // No merging tolerance: straight edges keep their vertices where they are.
  gluTessProperty(t, GLU_TESS_TOLERANCE, 0.0);
  gluTessNormal(t, 0.0, 0.0, 1.0);
  gluTessCallback(t, GLU_TESS_BEGIN_DATA, callback(on_begin));
  gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, callback(on_edge_flag));
  gluTessCallback(t, GLU_TESS_VERTEX_DATA, callback(on_vertex));
  gluTessCallback(t, GLU_TESS_COMBINE_DATA, callback(on_combine));
  gluTessCallback(t, GLU_TESS_ERROR_DATA, callback(on_error));

  // GLU reads the coordinates up to gluTessEndPolygon, so they live in a list that does not move.
  std::vector<std::array<GLdouble, 3>> coords(outline.size());
  Collect collect{&fill, std::nullopt};
  gluTessBeginPolygon(t, &collect);
  gluTessBeginContour(t);
  for (std::size_t i = 0; i < outline.size(); ++i) {
    coords[i] = {static_cast<GLdouble>(outline[i][0]), static_cast<GLdouble>(outline[i][1]), 0.0};
    gluTessVertex(t, coords[i].data(), to_data(i));
  }
  gluTessEndContour(t);
  gluTessEndPolygon(t);

  if (!collect.error && fill.indices.size() % 3 != 0) collect.error = "incomplete triangle";
  if (collect.error) {
    result.error = std::move(collect.error);
    fill.indices.clear();
  }
  return result;
}

}  // namespace platform::tess
