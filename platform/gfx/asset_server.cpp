// Asset loads on the input/output pool.
#include "platform/gfx/asset_server.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/app/app.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/log/log.hpp"

namespace platform::gfx {

// Loads run in two stages: a decode step on the pool reads and parses a file, then a finish step
// on the main thread turns the result into the asset. The image, font and glTF loaders each pass
// such a pair to the load template, which queues a job in pending_. Once a frame, poll tries the
// queued jobs and keeps the unfinished ones. Decode steps get no world, so work that needs it
// belongs in the finish step.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "no such file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return false;
  }
  return true;
}

void AssetServer::report_failure(const std::string& path, const std::string& error, spdlog::level::level_enum level) {
  platform::log::get(assets_log_target)->log(level, "failed to load \"{}\": {}", dirs::utf8_lossy(path), error);
}

Handle<Image> AssetServer::load_image(const std::string& path, SamplerSettings sampler) {
  // The sampler is captured by value because the decode step can run after this call has returned.
  return load<Image, Image>(
      path,
      [sampler](const std::filesystem::path& full, Image& image, std::string& error) {
        std::vector<uint8_t> bytes;
        if (!read_file(full, bytes, error)) return false;
        if (!decode_image(bytes, image, error)) return false;
        image.sampler = sampler;
        return true;
      },
      [](app::World&, Image&& image) { return std::move(image); });
}

Handle<Font> AssetServer::load_font(const std::string& path) {
  return load<Font, std::vector<uint8_t>>(
      path,
      [](const std::filesystem::path& full, std::vector<uint8_t>& bytes, std::string& error) {
        // Validating here makes a bad font fail its handle with a reason; an empty file ends as
        // "not a font file".
        return read_file(full, bytes, error) && validate_font(bytes, error);
      },
      [](app::World&, std::vector<uint8_t>&& bytes) {
        return Font{std::make_shared<const std::vector<uint8_t>>(std::move(bytes))};
      });
}

Handle<GltfDocument> AssetServer::load_gltf(const std::string& path, spdlog::level::level_enum on_failure) {
  return load<GltfDocument, GltfData>(
      path,
      [](const std::filesystem::path& full, GltfData& data, std::string& error) {
        return read_gltf(full.string(), data, error);
      },
      [](app::World& world, GltfData&& data) {
        // Building the document needs the world's mesh stores, so it waits for the main thread.
        return make_document(std::move(data), world.init_resource<Assets<Mesh>>(),
                             world.init_resource<Assets<GltfMesh>>());
      },
      on_failure);
}

void AssetServer::poll(app::World& world) {
  // A finisher may start new loads; walk by index over what was there at the start.
  const std::size_t n = pending_.size();
  std::vector<std::function<bool(app::World&)>> keep;
  for (std::size_t i = 0; i < n; ++i) {
    // The job is moved out before it runs, because a load started by its finisher appends to
    // pending_ and may reallocate it.
    auto job = std::move(pending_[i]);
    if (!job(world)) keep.push_back(std::move(job));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  // What is left in pending_ was added during this pass; it goes behind the unfinished jobs,
  // keeping request order, and is first tried on the next poll.
  keep.insert(keep.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_ = std::move(keep);
}

void add_asset_plugin(app::App& app, std::filesystem::path root) {
  app.init_resource<Assets<Mesh>>();
  app.init_resource<Assets<GltfMesh>>();
  app.init_resource<Assets<ColorMaterial>>();
  app.world().emplace_resource<AssetServer>(std::move(root));
  app.add_systems(app::First, [](app::World& world) { world.resource<AssetServer>().poll(world); });
}

}  // namespace platform::gfx
