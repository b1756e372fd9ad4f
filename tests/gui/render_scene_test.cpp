// The renderer on a small scene: a textured mesh whose texture coordinates run past 1 (repeat),
// coloured meshes, tinted sprites overlapping with alpha, inserted out of depth order, world text
// and a UI text node with a translucent background.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app/app.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/gfx/components.hpp"
#include "platform/gfx/render_settings.hpp"
#include "platform/gfx/window.hpp"
#include "tests/gui/shot.hpp"

namespace {

using namespace platform::gfx;
using platform::app::App;
using platform::app::Transform;
using platform::app::World;

// Draws one hand-built scene and compares the captured picture with a stored reference. The
// helpers supply flat quads centred on their origin and transforms with one scale for the three
// axes. The test sets the render and window resources, requests the assets, spawns the entities,
// and only then hands the app to the capture helper, which runs it until the asset server has
// nothing pending.
Mesh quad(float w, float h, float uv_repeat) {
  Mesh m;
  m.positions = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
  m.normals.assign(4, {0, 0, 1});
  // v is zero on the top edge and grows downwards. With uv_repeat 4 on the 16 by 3 quad the image
  // is laid four times each way, so one tile covers 4 by 0.75 units; with 1 it is shown once.
  m.uvs = std::vector<std::array<float, 2>>{{0, uv_repeat}, {uv_repeat, uv_repeat}, {uv_repeat, 0}, {0, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

Transform at(float x, float y, float z, float scale = 1.0f, float rotation = 0.0f) {
  Transform t = Transform::from_xyz(x, y, z);
  t.scale = {scale, scale, scale};
  t.rotation = rotation;
  return t;
}

TEST(Renderer, SmallSceneMatchesItsReference) {
  App app;
  add_asset_plugin(app, std::filesystem::path(KR_SOURCE_DIR) / "assets");
  app.insert_resource(Msaa{4});
  app.insert_resource(ClearColor{0.75f, 0.75f, 0.85f, 1.0f});
  app.insert_resource(WindowSettings{"Renderer test", 1280, 720, 180, 120, true});
  World& w = app.world();
  auto& server = w.resource<AssetServer>();
  SamplerSettings repeat;
  // Both axes need this, since the quad that uses this image has coordinates up to 4 in u and in
  // v.
  repeat.address_u = AddressMode::Repeat;
  repeat.address_v = AddressMode::Repeat;
  Handle<Image> platform_png = server.load_image("platform.png", repeat);
  Handle<Image> disk = server.load_image("disk.png");
  Handle<Image> background = server.load_image("background.png");
  Handle<Font> rubik = server.load_font("fonts/rubik/static/Rubik-Regular.ttf");
  Handle<Font> mono = server.load_font("fonts/Victor_Mono/static/VictorMono-Regular.ttf");
  auto& meshes = w.resource<Assets<Mesh>>();
  auto& materials = w.resource<Assets<ColorMaterial>>();

  Camera2d camera;
  camera.scaling = ScalingMode::fit(36.0f, 20.0f);
  w.spawn(camera, Transform{});
  // Front to back, so the drawing order must come from the depths.
  w.spawn(Text2d{{{"12.34 Играть", TextStyle{rubik, 40.0f, Color::white()}}}}, at(0, 6, 100, 0.021f * 3.0f));
  // Gives a red, a green and a blue tint at x -8, -6 and -4 and depths 30, 31 and 32. At alpha 0.6
  // the colour of an overlap depends on which disk is drawn first.
  for (int i = 0; i < 3; ++i) {
    w.spawn(Sprite{disk, Color::rgba(i == 0 ? 1.0f : 0.1f, i == 1 ? 1.0f : 0.1f, i == 2 ? 1.0f : 0.1f, 0.6f), {}},
            at(-8.0f + 2.0f * static_cast<float>(i), -2.0f, 30.0f + static_cast<float>(i), 0.08f));
  }
  w.spawn(MeshInstance{meshes.add(quad(6, 6, 1)), materials.add({Color::rgb(0.822f, 0.276f, 0.816f), {}})},
          at(-6, -2, 20, 1.0f, 0.4f));
  w.spawn(MeshInstance{meshes.add(quad(16, 3, 4)), materials.add({Color::white(), platform_png})}, at(6, -6, 10));
  w.spawn(MeshInstance{meshes.add(quad(3, 3, 1)), materials.add({Color::rgb(0.029f, 0.105f, 0.205f), {}})},
          at(10, 2, 9));
  // Added last but lowest in depth: drawn in insertion order, it would cover the sprites and
  // meshes above.
  w.spawn(Sprite{background, Color::white(), {}}, at(0, 0, 1, 0.021f));

  UiNode root;
  root.style.width = Val::percent(100);
  root.style.height = Val::percent(100);
  root.style.justify_content = JustifyContent::Center;
  root.style.align_items = AlignItems::Start;
  const auto root_entity = w.spawn(root);
  UiNode counter;
  counter.background = Color::rgba(0.8f, 0.8f, 0.8f, 0.35f);
  const auto text = w.spawn(counter, UiText{{{"0.00", TextStyle{mono, 30.0f, Color::rgb(0.25f, 0.25f, 0.25f)}}}});
  w.add_child(root_entity, text);

  // The loads were requested before the first frame, so a count of zero means the textures and
  // fonts are no longer outstanding.
  auto shot = kr_gui_test::capture(app, [](World& world) { return world.resource<AssetServer>().pending() == 0; });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(kr_gui_test::matches_reference("render-scene", *shot));
}

}  // namespace
