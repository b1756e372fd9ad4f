// Dear ImGui with its SDL2 and OpenGL3 backends.
#include "platform/ui/ui.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/dirs/dirs.hpp"
#include "platform/gfx/frame_hash.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/log/log.hpp"

namespace platform::ui {

namespace {

constexpr const char* kLogTarget = "platform::ui";

// Condenses the font settings into one number so begin_frame can notice a change cheaply. 0 stands
// for no settings at all; setting the lowest bit keeps every real configuration away from it. The
// order of the extra sizes counts.
uint64_t config_key(const UiFontConfig* config) {
  if (!config) return 0;
  uint64_t h = std::hash<std::string>{}(config->file.string());
  auto mix = [&h](float v) { h = h * 1000003u ^ std::hash<float>{}(v); };
  mix(config->default_size);
  for (float s : config->extra_sizes) mix(s);
  return h | 1u;
}

}  // namespace

UiContext* context(app::World& world) {
  // A closed frame and a missing resource look the same to callers, so one null check covers both.
  auto* ui = world.get_resource<UiContext>();
  return ui && ui->frame_open ? ui : nullptr;
}

ImFont* font(const UiContext& ui, float size_points) {
  auto it = ui.fonts.find(size_points);
  // The size must match a loaded one exactly, since the map is keyed by float. The result is null
  // only when the atlas holds no fonts.
  return it != ui.fonts.end() ? it->second : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

void image(app::World& world, const UiContext& ui, uint64_t texture_id, float width_points, float height_points) {
  const ImVec2 size(width_points * ui.scale, height_points * ui.scale);
  const auto* textures = world.get_resource<UiTextures>();
  uint32_t gl = 0;
  // Ids start at 1, so id 1 is images[0], and 0 or an id past the end counts as not loaded.
  if (textures && texture_id >= 1 && texture_id <= textures->images.size() && ui.texture_of) {
    gl = ui.texture_of(textures->images[texture_id - 1]);
  }
  if (gl == 0) {
    // Reserving the same size keeps the layout from jumping once the texture is there.
    ImGui::Dummy(size);
    return;
  }
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gl)), size);
}

Gui::Gui(SDL_Window* window, void* gl_context) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No imgui.ini: the game keeps no window layout between runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  // Both backends attach to the current ImGui context, so it has to exist first; the destructor
  // undoes the steps in reverse.
  ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
}

Gui::~Gui() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

bool Gui::process_event(const SDL_Event& event) {
  // ImGui sees every event, even those the game will also use. The capture flags read below were
  // worked out when the last GUI frame was opened, not from this event.
  ImGui_ImplSDL2_ProcessEvent(&event);
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      return io.WantCaptureKeyboard;
    default:
      return false;
  }
}

void Gui::rebuild_fonts(app::World& world, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  // Clearing the atlas frees its fonts, so every ImFont pointer handed out before is dead from
  // here on. begin_frame copies the new map into UiContext before systems draw again.
  io.Fonts->Clear();
  fonts_.clear();
  const auto* config = world.get_resource<UiFontConfig>();
  std::vector<uint8_t> bytes;
  std::string error;
  bool have_file = false;
  if (config && !config->file.empty()) {
    std::filesystem::path path = config->file;
    // Without an asset server a relative path stays as it is and is resolved against the working
    // directory.
    if (path.is_relative()) {
      if (const auto* server = world.get_resource<gfx::AssetServer>()) path = server->root() / path;
    }
    have_file = gfx::read_file(path, bytes, error);
    if (!have_file) {
      platform::log::get(kLogTarget)->warn("failed to load GUI font \"{}\": {}", dirs::display(path), error);
    }
  }
  std::vector<float> sizes;
  sizes.push_back(config ? config->default_size : 13.0f);
  if (config) sizes.insert(sizes.end(), config->extra_sizes.begin(), config->extra_sizes.end());
  // The first font added is the GUI's default.
  for (float points : sizes) {
    // A size listed twice, or an extra size equal to the default, is loaded once.
    if (fonts_.contains(points)) continue;
    ImFont* f = nullptr;
    if (have_file) {
      ImFontConfig fc;
      // The atlas keeps its own copy of the bytes.
      fc.FontDataOwnedByAtlas = true;
      // The atlas releases font data with ImGui's own allocator, so the copy must come from
      // IM_ALLOC. Each size gets its own copy, as each is released separately.
      void* copy = IM_ALLOC(bytes.size());
      std::memcpy(copy, bytes.data(), bytes.size());
      // Whole pixel sizes keep glyphs sharp: 13 points at scale 1.5 is 19.5, rounded to 20. The
      // Cyrillic range includes basic Latin.
      f = io.Fonts->AddFontFromMemoryTTF(copy, static_cast<int>(bytes.size()), std::round(points * scale), &fc,
                                         io.Fonts->GetGlyphRangesCyrillic());
    }
    // Reached when there is no readable file and also when ImGui could not load a font from its
    // bytes.
    if (!f) {
      ImFontConfig fc;
      fc.SizePixels = std::round(points * scale);
      f = io.Fonts->AddFontDefault(&fc);
    }
    fonts_[points] = f;
  }
  io.Fonts->Build();
  // The texture on the GPU still holds the old glyphs, so it is replaced along with the atlas.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  // Sizes are scaled from the default style each time, never compounded.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
}

void Gui::begin_frame(app::World& world) {
  const auto* scale_res = world.get_resource<UiScale>();
  // A missing, zero or negative scale counts as 1, which keeps font sizes above zero.
  const float scale = scale_res && scale_res->value > 0.0f ? scale_res->value : 1.0f;
  const uint64_t key = config_key(world.get_resource<UiFontConfig>());
  // built_scale_ starts at 0 and scale is always positive, so the first frame always builds the
  // fonts. This must come before NewFrame, because the atlas may not change while a frame is open.
  if (scale != built_scale_ || key != built_config_) {
    rebuild_fonts(world, scale);
    built_scale_ = scale;
    built_config_ = key;
  }
  ImGui_ImplOpenGL3_NewFrame();
  // The backend supplies the window size, elapsed time and mouse state that ImGui::NewFrame reads,
  // so it runs first.
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  auto& ctx = world.init_resource<UiContext>();
  ctx.frame_open = true;
  ctx.scale = scale;
  ctx.fonts = fonts_;
}

void Gui::end_frame(app::World& world) {
  // Lowering the flag makes context() return null, so no system draws after Render has closed the
  // frame.
  if (auto* ctx = world.get_resource<UiContext>()) ctx->frame_open = false;
  ImGui::Render();
}

uint64_t Gui::fingerprint() const {
  const ImDrawData* data = ImGui::GetDrawData();
  // Valid is set by Render and dropped by the next NewFrame, so a fingerprint exists only between
  // end_frame and the next begin_frame; otherwise the result is 0.
  if (!data || !data->Valid) return 0;
  gfx::FrameHash hash;
  hash.add(data->DisplayPos.x, data->DisplayPos.y, data->DisplaySize.x, data->DisplaySize.y,
           data->FramebufferScale.x, data->FramebufferScale.y);
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    hash.add_bytes(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    hash.add_bytes(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      hash.add(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
      // The same vertices can draw something else with another texture or index range, so the
      // command fields are hashed as well.
      hash.add(reinterpret_cast<uintptr_t>(cmd.TextureId), cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount,
               reinterpret_cast<uintptr_t>(cmd.UserCallback));
    }
  }
  return hash.value();
}

// The draw data belongs to ImGui and lasts until the next NewFrame, so this goes after end_frame
// and before the next begin_frame.
void Gui::draw() { ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData()); }

}  // namespace platform::ui
