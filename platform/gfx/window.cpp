// The windowed run loop.
#include "platform/gfx/window.hpp"

#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <thread>

#include "platform/app/frame_pacing.hpp"
#include "platform/gfx/gl_check.hpp"
#include "platform/gfx/render_settings.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/input/input.hpp"
#include "platform/log/log.hpp"
#include "platform/ui/ui.hpp"

namespace platform::gfx {

namespace {

// Runs an application in an SDL window, from start-up to exit. After start-up it makes the video
// subsystem, window and GL context, each held by an owner that releases it on every return path,
// then the renderer and GUI that depend on the context. Each pass of the loop feeds events to the
// GUI and input state, refreshes the window size, updates the application and extracts a frame.
// The frame is drawn and swapped only if its fingerprint differs from what is on screen or a
// screenshot is waiting. Counting, the caller's hook, the exit test and pacing follow in either
// case.
constexpr const char* kLogTarget = "platform::gfx::window";

auto logger() { return platform::log::get(kLogTarget); }

// Must run before the window is created, since SDL reads these attributes while making the window
// and its context.
void set_gl_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

// Keeps both the size in window coordinates and the size in pixels, which can differ on scaled
// displays. Each is held to at least 1, so a window reported as 0x0 is stored as 1x1 and later
// divisions by the size stay defined.
void update_size(app::World& world, SDL_Window* window) {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  auto& size = world.init_resource<WindowSize>();
  size.width = static_cast<float>(std::max(w, 1));
  size.height = static_cast<float>(std::max(h, 1));
  size.drawable_width = std::max(dw, 1);
  size.drawable_height = std::max(dh, 1);
}

// Declared first in run_windowed, so it is destroyed last, after the context and the window. It
// shuts the subsystem down only if starting it succeeded.
struct SdlVideo {
  bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  ~SdlVideo() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// Declared after the window, so the context is deleted while its window still exists.
struct GlContext {
  SDL_GLContext context = nullptr;
  ~GlContext() {
    if (context) SDL_GL_DeleteContext(context);
  }
};

}  // namespace

int run_windowed(app::App& app, const RunOptions& options) {
  app::World& world = app.world();
  // The window settings are copied and the sample count is read before start-up runs, so changes
  // that start-up systems make to either do not affect this window.
  const WindowSettings settings = world.contains_resource<WindowSettings>() ? world.resource<WindowSettings>()
                                                                            : WindowSettings{};
  const auto* msaa = world.get_resource<Msaa>();
  // The window itself is single-sampled: the renderer smooths the world offscreen, in the way that
  // suits the driver, which is known only once the context exists.
  const int samples = msaa ? static_cast<int>(msaa->samples) : 1;

  // The start-up systems touch neither the window nor GL: run them first, so the assets they start
  // loading and the connection they start load while the window and its context are made.
  app.startup();
  SdlVideo video;
  if (!video.ok) {
    logger()->error("cannot start the video subsystem: {}", SDL_GetError());
    return 1;
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
  set_gl_attributes();
  std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
      settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, settings.width, settings.height, flags));
  if (!window) {
    logger()->error("cannot open the window: {}", SDL_GetError());
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), settings.min_width, settings.min_height);
  logger()->info("window open at {}x{}", settings.width, settings.height);
  GlContext gl;
  gl.context = SDL_GL_CreateContext(window.get());
  if (!gl.context) {
    logger()->error("cannot create an OpenGL 3.3 core context: {}", SDL_GetError());
    return 1;
  }
  SDL_GL_MakeCurrent(window.get(), gl.context);
  // SDL returns 0 when the swap interval was accepted; the pacer below is told the result.
  const bool vsync = SDL_GL_SetSwapInterval(1) == 0;
  if (!vsync) logger()->info("vsync not granted; frames are capped at 60 per second");

  {
    // The renderer and the GUI live in this inner block so that both are destroyed while the GL
    // context is still there.
    Renderer renderer;
    {
      // Needs the current context. glGetString can return null, hence the fallbacks where the name
      // is used.
      const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      renderer.set_antialiasing(antialiasing_for(name ? name : "", samples));
      const Antialiasing& aa = renderer.antialiasing();
      if (aa.kind == Antialiasing::Kind::Multisample) {
        logger()->info("GL renderer {}: {}x multisampling", name ? name : "?", aa.samples);
      } else if (aa.kind == Antialiasing::Kind::EdgeFringe) {
        logger()->info("GL renderer {}: one sample per pixel and edge fringes", name ? name : "?");
      } else {
        logger()->info("GL renderer {}: no edge smoothing", name ? name : "?");
      }
    }
    ui::Gui gui(window.get(), gl.context);
    world.init_resource<ui::UiContext>().texture_of = [&renderer](const Handle<Image>& image) {
      return renderer.texture_of(image);
    };
    world.init_resource<Screenshots>();
    world.init_resource<FrameCount>();
    world.init_resource<DrawnFrameCount>();
    update_size(world, window.get());

    app::FramePacer pacer(vsync);
    bool quit = false;
    // What the window shows now; a frame that would draw the same picture is not drawn again, so a
    // still screen costs next to nothing.
    std::optional<std::pair<uint64_t, uint64_t>> on_screen;
    // on_screen starts empty and an empty optional equals no fingerprint, so the first pass is
    // always drawn.
    while (!quit) {
      const auto start = std::chrono::steady_clock::now();
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        gui.process_event(event);
        input::handle_sdl_event(world, event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
          world.send(app::AppExit{});
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          logger()->info("window resized to {}x{}", event.window.data1, event.window.data2);
        }
        // The window system may have lost what the window showed.
        if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              event.window.event == SDL_WINDOWEVENT_SHOWN ||
                                              event.window.event == SDL_WINDOWEVENT_RESTORED)) {
          on_screen.reset();
        }
      }
      // Comes after the events and before the update, so systems already see the new size in the
      // frame in which a resize arrives.
      update_size(world, window.get());
      // The GUI frame is open during the update, so systems can add to it, and is closed before
      // its fingerprint is taken.
      gui.begin_frame(world);
      app.update();

      const WindowSize size = world.resource<WindowSize>();
      DrawFrame frame = renderer.extract(world);
      gui.end_frame(world);
      auto& shots = world.resource<Screenshots>();
      const std::pair<uint64_t, uint64_t> print{fingerprint(frame, size.drawable_width, size.drawable_height),
                                                gui.fingerprint()};
      // A waiting screenshot forces a draw even when the picture is unchanged, because the back
      // buffer's contents are undefined after a swap.
      const bool present = !shots.pending.empty() || on_screen != print;
      if (present) {
        renderer.draw(frame, size.drawable_width, size.drawable_height, size.width, size.height);
        gui.draw();
        KR_GL_CHECK("GUI draw");
        if (!shots.pending.empty()) {
          // The list is moved out first, so a callback that asks for another screenshot adds to
          // the next drawn frame's list and does not disturb this loop.
          auto pending = std::move(shots.pending);
          shots.pending.clear();
          Image image = read_back_buffer(size.drawable_width, size.drawable_height);
          // Each callback takes its image by rvalue and may keep it, so each gets a copy of its
          // own.
          for (auto& take : pending) take(Image(image));
        }
        SDL_GL_SwapWindow(window.get());
        on_screen = print;
        ++world.resource<DrawnFrameCount>().value;
      }
      // Counts undrawn frames too, and before the hook, so the hook sees a count that includes
      // this frame. With max_frames 3, the loop ends after the third pass, drawn or not.
      ++world.resource<FrameCount>().value;
      if (options.after_frame) options.after_frame(app);

      quit = app.exit_requested() ||
             (options.max_frames && world.resource<FrameCount>().value >= *options.max_frames);
      if (!quit && !options.unpaced) {
        const auto took = std::chrono::steady_clock::now() - start;
        const auto pause = present ? pacer.after_frame(took) : pacer.after_undrawn_frame(took);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
    }
    // The texture callback holds a reference to the renderer, so it has to go before the renderer
    // does at the end of this block.
    world.remove_resource<ui::UiContext>();
  }
  logger()->info("window closed");
  return 0;
}

}  // namespace platform::gfx
