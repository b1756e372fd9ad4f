// A GUI context without a window: the default font, a fixed display size and pointer events fed by
// hand, so GUI systems can run and be measured in plain tests and benchmarks.
#pragma once

#include <imgui.h>

#include "platform/app/app.hpp"
#include "platform/ui/ui.hpp"

namespace kestrava::test_support {

class HeadlessGui {
 public:
  HeadlessGui(platform::app::World& world, float scale, float width = 1280.0f, float height = 720.0f) : world_(world) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetStyle().ScaleAllSizes(scale);
    platform::ui::UiContext ui;
    ui.scale = scale;
    world.insert_resource(std::move(ui));
  }
  ~HeadlessGui() {
    world_.remove_resource<platform::ui::UiContext>();
    ImGui::DestroyContext(context_);
  }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  void mouse_at(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  void mouse_button(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }

  // Runs one application frame inside one GUI frame.
  void frame(platform::app::App& app, float dt = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    world_.resource<platform::ui::UiContext>().frame_open = true;
    app.update();
    world_.resource<platform::ui::UiContext>().frame_open = false;
    ImGui::Render();
  }

 private:
  platform::app::World& world_;
  ImGuiContext* context_ = nullptr;
};

}  // namespace kestrava::test_support
