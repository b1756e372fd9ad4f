// Fonts, images and models as the asset loader reads them, and what a failed load leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/app/app.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/font.hpp"
#include "platform/gfx/gltf.hpp"
#include "platform/log/capture.hpp"

namespace {

using namespace platform::gfx;

// Checks the asset code in layers: text layout over a glyph atlas, UTF-8 decoding, glTF reading,
// and finally the asset server that hands out handles. The tests read real files below the source
// tree's assets directory, so they depend on those files being there. The atlas and glTF tests
// call the readers directly, while the server test has to run application updates until nothing is
// pending before it looks at results. That last test also captures the log, to tie each failed
// handle to one line.
const std::filesystem::path kAssets = std::filesystem::path(KR_SOURCE_DIR) / "assets";

// A failed read is recorded and the test goes on, because ASSERT_TRUE returns without a value and
// so cannot stand in a function that returns a Font.
Font load_font_file(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(read_file(path, bytes, error)) << error;
  return Font{std::make_shared<const std::vector<uint8_t>>(std::move(bytes))};
}

TEST(GlyphAtlas, LaysOutLatinAndCyrillicLinesAndSkipsWhatItLacks) {
  auto atlas = GlyphAtlas::build(load_font_file(kAssets / "fonts/rubik/static/Rubik-Regular.ttf"), 30.0f);
  ASSERT_TRUE(atlas);
  const TextLayout ru = atlas->layout("Играть");
  // Six Cyrillic letters take twelve bytes in UTF-8, so six quads show that layout works on code
  // points, not bytes.
  EXPECT_EQ(ru.quads.size(), 6u);
  EXPECT_GT(ru.width, 60.0f);
  const TextLayout two = atlas->layout("Play\nExit");
  EXPECT_EQ(two.lines, 2u);
  EXPECT_FLOAT_EQ(two.height(), 2.0f * two.line_height);
  EXPECT_EQ(two.quads.size(), 8u);
  // A code point the atlas lacks and a broken UTF-8 byte draw nothing; a space advances the pen.
  EXPECT_TRUE(atlas->layout("\xe2\x98\x83\xff").quads.empty());
  EXPECT_GT(atlas->layout(" ").width, 0.0f);

  EXPECT_FALSE(GlyphAtlas::build(Font{std::make_shared<const std::vector<uint8_t>>(64, uint8_t{7})}, 30.0f));
}

TEST(Utf8, DecodesAndReplacesBrokenSequences) {
  const std::string text = "a\xd0\x98\xe2\x82\xac\xf0\x9f\x98\x80\xc3";
  std::vector<uint32_t> cps;
  // next_code_point moves i forward itself. It must do so even for the lone lead byte c3 at the
  // end, which becomes 0xFFFD, or this loop would not finish.
  for (size_t i = 0; i < text.size();) cps.push_back(next_code_point(text, i));
  EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0x418, 0x20AC, 0x1F600, 0xFFFD}));
}

TEST(Gltf, ReadsTheGameModelsMeshesByName) {
  GltfData data;
  std::string error;
  ASSERT_TRUE(read_gltf((kAssets / "models.glb").string(), data, error)) << error;
  for (const char* name : {"rocket", "triangle", "trap", "cross"}) {
    ASSERT_TRUE(data.meshes.contains(name)) << name;
    const Mesh& m = data.meshes.at(name).at(0);
    EXPECT_FALSE(m.indices.empty()) << name;
    // Indices describe whole triangles, three to each.
    EXPECT_EQ(m.indices.size() % 3, 0u) << name;
    EXPECT_EQ(m.normals.size(), m.positions.size()) << name;
  }
}

TEST(Gltf, RefusesMissingAndDamagedFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("kr-gltf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(read_file(kAssets / "models.glb", bytes, error));
  {
    std::ofstream out(dir / "cut.glb", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
  }
  GltfData data;
  EXPECT_FALSE(read_gltf((dir / "missing.glb").string(), data, error));
  EXPECT_EQ(error, "no such file");
  // Cleared so that the message from the missing file cannot satisfy the check after the damaged
  // one.
  error.clear();
  EXPECT_FALSE(read_gltf((dir / "cut.glb").string(), data, error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(dir);
}

TEST(AssetServer, HandlesExistAtOnceAndFailuresLogOneLineNamingTheFile) {
  auto sink = std::make_shared<platform::log::CaptureSink>();
  platform::log::get(assets_log_target)->sinks().push_back(sink);
  platform::app::App app;
  add_asset_plugin(app, kAssets);
  auto& server = app.world().resource<AssetServer>();
  Handle<Image> disk = server.load_image("disk.png");
  Handle<Image> missing = server.load_image("no-such.png");
  // The same path is asked for as an image and as a font: the first must load and the second fail.
  Handle<Font> not_a_font = server.load_font("disk.png");
  Handle<GltfDocument> model = server.load_gltf("models.glb");
  EXPECT_EQ(disk.state(), LoadState::Loading);
  EXPECT_EQ(disk.get(), nullptr);
  // Gives up after 500 rounds of at least 5 ms, about 2.5 seconds, so a stuck load fails the
  // checks below instead of hanging.
  for (int i = 0; i < 500 && app.world().resource<AssetServer>().pending() > 0; ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  platform::log::get(assets_log_target)->sinks().pop_back();
  ASSERT_NE(disk.get(), nullptr);
  EXPECT_GT(disk.get()->width, 0u);
  EXPECT_EQ(disk.get()->rgba.size(), size_t{disk.get()->width} * disk.get()->height * 4);
  EXPECT_EQ(missing.state(), LoadState::Failed);
  EXPECT_EQ(not_a_font.state(), LoadState::Failed);
  ASSERT_NE(model.get(), nullptr);
  EXPECT_EQ(model.get()->named_meshes.at("cross").get()->primitives.size(), 1u);

  const auto lines = sink->lines();
  // Asserted, not just expected, because the next lines index both entries.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_NE(lines[0].text.find("no-such.png"), std::string::npos);
  EXPECT_NE(lines[1].text.find("disk.png"), std::string::npos);
}

}  // namespace
