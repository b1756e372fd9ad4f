// The registry's build.
#include "game/assets/registry.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "game/effects/templates/exit_suction_effect.hpp"
#include "game/effects/templates/hit_sparks_effect.hpp"
#include "game/effects/templates/rocket_engine_effect.hpp"
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "game/effects/templates/sliding_sparks_effect.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/effects/templates/surface_dust_effect.hpp"
#include "game/effects/templates/surface_gas_stream_effect.hpp"
#include "platform/fatal.hpp"
#include "platform/gfx/asset_server.hpp"
#include "platform/ui/ui.hpp"

namespace kestrava::registry {

namespace {

using platform::gfx::Color;

// Turns a loaded model, file requests and literal colours into one Registry value, then queues
// that value for insertion into the world. build needs an AssetServer in the world beforehand; it
// takes four meshes from the model through first_primitive, generates the fifth with
// filled_circle, and uses platform_sampler for the one image that needs its own sampling.
// insert_with_effect_templates then takes the finished registry by value and hands its image
// handles to the effect templates before giving it up.
Handle<Mesh> first_primitive(const platform::gfx::GltfDocument& model, const char* name) {
  auto it = model.named_meshes.find(name);
  if (it == model.named_meshes.end()) platform::fatal("no entry found for key");
  const platform::gfx::GltfMesh* mesh = it->second.get();
  // A null mesh and an empty primitive list end the same way, because front() on an empty vector
  // is undefined. Primitives after the first are ignored.
  if (!mesh || mesh->primitives.empty()) {
    platform::fatal(std::string("model mesh \"") + name + "\" has no primitive");
  }
  return mesh->primitives.front().mesh;
}

}  // namespace

Mesh filled_circle(float radius, uint32_t segments) {
  Mesh mesh;
  mesh.positions.push_back({0.0f, 0.0f, 0.0f});
  std::vector<std::array<float, 2>> uvs{{0.5f, 0.5f}};
  for (uint32_t i = 0; i < segments; ++i) {
    // Rim vertex i lands at index i + 1, after the centre. With 32 segments, i = 8 is a quarter
    // turn and sits at the top, (0, radius).
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(segments);
    const auto x = static_cast<float>(std::cos(a)) * radius;
    const auto y = static_cast<float>(std::sin(a)) * radius;
    mesh.positions.push_back({x, y, 0.0f});
    // v is flipped because y grows upwards while v grows downwards: at radius 0.5 the top vertex
    // (0, 0.5) gets uv (0.5, 0). The radius must not be zero, since it is the divisor.
    uvs.push_back({0.5f + x / (2.0f * radius), 0.5f - y / (2.0f * radius)});
  }
  // Assigned after the loop so that there is one normal per position, segments + 1 in all.
  mesh.normals.assign(mesh.positions.size(), {0.0f, 0.0f, 1.0f});
  mesh.uvs = std::move(uvs);
  for (uint32_t i = 0; i < segments; ++i) {
    // Each triangle runs centre, rim, next rim, counterclockwise seen from +z, which agrees with
    // the normals. The modulo closes the fan: with 32 segments the last triangle is 0, 32, 1.
    mesh.indices.insert(mesh.indices.end(), {0u, 1u + i, 1u + (i + 1) % segments});
  }
  return mesh;
}

platform::gfx::SamplerSettings platform_sampler() {
  platform::gfx::SamplerSettings s;
  s.address_u = platform::gfx::AddressMode::Repeat;
  s.address_v = platform::gfx::AddressMode::Repeat;
  s.address_w = platform::gfx::AddressMode::ClampToEdge;
  s.mag_filter = platform::gfx::FilterMode::Linear;
  s.min_filter = platform::gfx::FilterMode::Linear;
  s.mipmap_filter = platform::gfx::FilterMode::Linear;
  // The range leaves the whole mip chain in reach; even an image 65536 texels wide has only 17
  // levels.
  s.lod_min = 0.0f;
  s.lod_max = 32.0f;
  s.anisotropy_clamp = 1;
  return s;
}

// Fills every field of the registry except that the sounds keep their default values when the
// world has no SoundLoader.
Registry build(platform::app::World& world, const platform::gfx::GltfDocument& model) {
  auto& server = world.resource<platform::gfx::AssetServer>();
  Registry r;
  // Looked up first, in this order, so a broken model stops before anything else is requested.
  Handle<Mesh> rocket = first_primitive(model, "rocket");
  Handle<Mesh> triangle = first_primitive(model, "triangle");
  Handle<Mesh> trap = first_primitive(model, "trap");
  Handle<Mesh> cross = first_primitive(model, "cross");

  r.ui_font = server.load_font(ui_font_path);
  r.mono_font = server.load_font(mono_font_path);
  r.rocket_mesh = rocket;
  // Radius 0.5 makes the circle one unit across, so an entity's scale is directly its diameter.
  r.circle_mesh = world.init_resource<platform::gfx::Assets<Mesh>>().add(filled_circle(0.5f, 32));
  r.triangle_mesh = triangle;
  r.trap_mesh = trap;
  r.cross_mesh = cross;

  r.menu_logo = world.init_resource<platform::ui::UiTextures>().add(server.load_image("menu-logo.png"));
  r.disk_image = server.load_image("disk.png");
  r.block_image = server.load_image("block.png");
  r.background_image = server.load_image("background.png");

  auto& materials = world.init_resource<platform::gfx::Assets<ColorMaterial>>();
  // These four materials have a colour and an empty image; only platform_material carries a
  // texture, loaded with its own sampler settings.
  r.exit_inner_material = materials.add({Color::rgb(0.911f, 0.907f, 0.611f), {}});
  r.exit_material = materials.add({Color::rgb(0.029f, 0.105f, 0.205f), {}});
  r.crystal_material = materials.add({Color::rgb(0.822f, 0.276f, 0.816f), {}});
  r.trap_material = materials.add({Color::rgb(0.0f, 0.0f, 0.0f), {}});
  r.platform_material = materials.add({Color::white(), server.load_image("platform.png", platform_sampler())});

  // The styles copy the font handles, so both fonts must be requested before this point.
  r.time_counter_style = TextStyle{r.mono_font, 30.0f, Color::rgb(0.25f, 0.25f, 0.25f)};
  r.finish_time_style = TextStyle{r.ui_font, 40.0f, Color::white()};
  r.record_badge_style = TextStyle{r.ui_font, 80.0f, Color::rgb(1.0f, 0.84f, 0.0f)};
  r.tutorial_text_style = TextStyle{r.ui_font, 35.0f, Color::black()};

  if (auto* sounds = world.get_resource<platform::audio::SoundLoader>()) {
    // Sounds are loaded by a path joined to the asset server's root, whereas images and fonts are
    // requested from the server by relative name.
    const auto sound = [&](const char* path) { return sounds->load(server.root() / path); };
    r.rocket_engine_sound = sound("audio/rocket-engine.ogg");
    r.rocket_spawn_sound = sound("audio/rocket-spawn.ogg");
    r.explosion_sound = sound("audio/explosion.ogg");
    r.hit_sound = sound("audio/hit-steel-wood.ogg");
    r.gas_release_sound = sound("audio/gas-release.ogg");
    r.flapping_flame_sound = sound("audio/flapping-flame.ogg");
    r.turbine_off_sound = sound("audio/turbine-off.ogg");
    r.sliding_sound = sound("audio/wood-sliding-glass.ogg");
    r.crystal_pickup_sound = sound("audio/crystal-pickup.ogg");
    r.open_lock_sound = sound("audio/open-lock.ogg");
    r.level_finish_sound = sound("audio/level-finish.ogg");
    r.new_record_sound = sound("audio/new-record.ogg");
  }
  return r;
}

void insert_with_effect_templates(platform::app::Commands& commands, Registry registry) {
  // A reference into the parameter, valid only while registry is intact; the move into the last
  // command must therefore stay after every template.
  const Handle<Image>& disk = registry.disk_image;
  commands.insert_resource(spawn_effect::SpawnEffect{disk});
  commands.insert_resource(hit_sparks_effect::HitSparksEffect{disk});
  commands.insert_resource(sliding_sparks_effect::SlidingSparksEffect{disk});
  commands.insert_resource(surface_dust_effect::SurfaceDustEffect{registry.block_image});
  commands.insert_resource(surface_gas_stream_effect::SurfaceGasStreamEffect{disk});
  commands.insert_resource(rocket_explosion_effect::RocketExplosionEffect{disk});
  commands.insert_resource(rocket_engine_effect::RocketEngineEffect{disk});
  commands.insert_resource(rocket_engine_smoke_effect::RocketEngineSmokeEffect{disk});
  commands.insert_resource(exit_suction_effect::ExitSuctionEffect{disk});
  commands.insert_resource(std::move(registry));
}

}  // namespace kestrava::registry
