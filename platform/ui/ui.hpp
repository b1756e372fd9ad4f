// The immediate-mode GUI layer: Dear ImGui driven by its SDL2 and OpenGL3 backends. Game systems
// draw with ImGui calls during the update schedule; the layer opens the GUI frame before it and
// renders the frame after the world. Sizes the game passes are in GUI points; the GUI scale turns
// them into pixels, and fonts are rasterised at their final pixel size (points x scale) with the
// Latin and Cyrillic glyphs, so text stays sharp. With no window (headless runs) there is no
// UiContext resource and GUI systems draw nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/app/world.hpp"
#include "platform/gfx/assets.hpp"
#include "platform/gfx/image.hpp"

struct ImFont;
struct SDL_Window;
union SDL_Event;

namespace platform::ui {

// The GUI scale: one GUI point is `value` pixels.
struct UiScale {
  float value = 1.0f;
};

// The GUI's fonts: one file at the default size and at any extra sizes the screens ask for, all in
// points. A missing or unreadable file logs one warning and the GUI falls back to its built-in font
// (which has no Cyrillic).
struct UiFontConfig {
  std::filesystem::path file;
  float default_size = 13.0f;
  std::vector<float> extra_sizes;
};

// Images registered for use in the GUI, by id (1, 2, ...).
struct UiTextures {
  std::vector<gfx::Handle<gfx::Image>> images;
  uint64_t add(gfx::Handle<gfx::Image> image) {
    images.push_back(std::move(image));
    return images.size();
  }
};

// Present while a window with a GUI exists; `frame_open` while systems may draw.
struct UiContext {
  bool frame_open = false;
  float scale = 1.0f;
  std::map<float, ImFont*> fonts;  // by size in points
  std::function<uint32_t(const gfx::Handle<gfx::Image>&)> texture_of;
};

// The context when GUI drawing is possible in this frame, else null.
UiContext* context(app::World& world);
// The font at a size in points, or the default font when that size was not loaded.
ImFont* font(const UiContext& ui, float size_points);
// Draws a registered image at a size in points; an image that is not loaded leaves the space empty.
void image(app::World& world, const UiContext& ui, uint64_t texture_id, float width_points, float height_points);

// The GUI of one window: owns the ImGui context and both backends.
class Gui {
 public:
  Gui(SDL_Window* window, void* gl_context);
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // True when the GUI wants the event for itself (pointer over a window, text field in focus).
  bool process_event(const SDL_Event& event);
  // Rebuilds the fonts when the scale or the font settings changed, opens the GUI frame and marks
  // the world's UiContext open.
  void begin_frame(app::World& world);
  // Closes the frame: its draw lists are built but not drawn yet.
  void end_frame(app::World& world);
  // A hash of the closed frame's draw lists; equal hashes draw equal pictures.
  uint64_t fingerprint() const;
  // Draws the closed frame into the bound framebuffer.
  void draw();

 private:
  void rebuild_fonts(app::World& world, float scale);

  float built_scale_ = 0.0f;
  uint64_t built_config_ = 0;
  std::map<float, ImFont*> fonts_;
};

}  // namespace platform::ui
