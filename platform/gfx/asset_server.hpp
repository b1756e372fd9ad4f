// The asset loader: hands out a handle at once and reads the file on its own input/output pool; the
// frame's first step moves finished loads into their handles. A failed load leaves its handle without
// a value and logs one line naming the file and the reason (a warning unless the caller asks for
// another level). Paths are relative to the assets folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/app/task_pool.hpp"
#include "platform/app/world.hpp"
#include "platform/gfx/assets.hpp"
#include "platform/gfx/font.hpp"
#include "platform/gfx/components.hpp"
#include "platform/gfx/gltf.hpp"
#include "platform/gfx/image.hpp"

namespace platform::app {
class App;
}

namespace platform::gfx {

inline constexpr const char* assets_log_target = "platform::gfx::assets";

class AssetServer {
 public:
  explicit AssetServer(std::filesystem::path root, std::size_t threads = 2) : root_(std::move(root)), pool_(threads) {}

  const std::filesystem::path& root() const { return root_; }

  Handle<Image> load_image(const std::string& path, SamplerSettings sampler = {});
  Handle<Font> load_font(const std::string& path);
  Handle<GltfDocument> load_gltf(const std::string& path, spdlog::level::level_enum on_failure = spdlog::level::warn);

  // Any other kind: `decode` runs on the pool with the file's full path and fills D (false with a
  // reason on failure); `finish` runs on the main thread and turns D into the asset.
  template <typename T, typename D>
  Handle<T> load(const std::string& path, std::function<bool(const std::filesystem::path&, D&, std::string&)> decode,
                 std::function<T(app::World&, D&&)> finish,
                 spdlog::level::level_enum on_failure = spdlog::level::warn) {
    Handle<T> handle = Handle<T>::loading(path);
    struct Result {
      bool ok = false;
      D data{};
      std::string error;
    };
    auto task = pool_.spawn([full = root_ / path, decode = std::move(decode)]() {
      auto r = std::make_shared<Result>();
      r->ok = decode(full, r->data, r->error);
      return r;
    });
    pending_.push_back([handle, task = std::move(task), finish = std::move(finish), path, on_failure](
                           app::World& world) mutable {
      auto done = task.poll();
      if (!done) return false;
      Result& r = **done;
      if (r.ok) {
        handle.finish(finish(world, std::move(r.data)));
      } else {
        report_failure(path, r.error, on_failure);
        handle.fail(r.error);
      }
      return true;
    });
    return handle;
  }

  // Moves finished loads into their handles; called once per frame.
  void poll(app::World& world);
  // Loads still running.
  std::size_t pending() const { return pending_.size(); }

  static void report_failure(const std::string& path, const std::string& error, spdlog::level::level_enum level);

 private:
  std::filesystem::path root_;
  app::TaskPool pool_;
  std::vector<std::function<bool(app::World&)>> pending_;
};

// The asset stores, the asset server over `root` and the per-frame poll (in the First schedule).
void add_asset_plugin(app::App& app, std::filesystem::path root);

// Reads a whole file; false with the reason when it cannot.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace platform::gfx
