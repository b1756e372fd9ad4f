// The shared assets of the game: meshes, colour materials, images, fonts, text styles and the menu
// logo as a GUI texture. Built once, in the frame the model file is available, and never changed.
#pragma once

#include <cstdint>

#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"
#include "platform/audio/sound.hpp"
#include "platform/gfx/assets.hpp"
#include "platform/gfx/components.hpp"
#include "platform/gfx/font.hpp"
#include "platform/gfx/gltf.hpp"
#include "platform/gfx/image.hpp"
#include "platform/gfx/mesh.hpp"

namespace kestrava::registry {

using platform::gfx::ColorMaterial;
using platform::gfx::Font;
using platform::gfx::Handle;
using platform::gfx::Image;
using platform::gfx::Mesh;
using platform::gfx::TextStyle;

inline constexpr const char* model_path = "models.glb";
inline constexpr const char* ui_font_path = "fonts/rubik/static/Rubik-Regular.ttf";
inline constexpr const char* mono_font_path = "fonts/Victor_Mono/static/VictorMono-Regular.ttf";

struct Registry {
  uint64_t menu_logo = 0;  // GUI texture id
  Handle<Image> disk_image;
  Handle<Image> block_image;
  Handle<Image> background_image;
  Handle<Mesh> rocket_mesh;
  Handle<Mesh> circle_mesh;
  Handle<Mesh> triangle_mesh;
  Handle<Mesh> trap_mesh;
  Handle<Mesh> cross_mesh;
  Handle<ColorMaterial> exit_inner_material;
  Handle<ColorMaterial> exit_material;
  Handle<ColorMaterial> crystal_material;
  Handle<ColorMaterial> trap_material;
  Handle<ColorMaterial> platform_material;
  Handle<Font> ui_font;
  Handle<Font> mono_font;
  TextStyle time_counter_style;
  TextStyle finish_time_style;
  TextStyle record_badge_style;
  TextStyle tutorial_text_style;
  platform::audio::Sound rocket_engine_sound;
  platform::audio::Sound rocket_spawn_sound;
  platform::audio::Sound explosion_sound;
  platform::audio::Sound hit_sound;
  platform::audio::Sound gas_release_sound;
  platform::audio::Sound flapping_flame_sound;
  platform::audio::Sound turbine_off_sound;
  platform::audio::Sound sliding_sound;
  platform::audio::Sound crystal_pickup_sound;
  platform::audio::Sound open_lock_sound;
  platform::audio::Sound level_finish_sound;
  platform::audio::Sound new_record_sound;
};

// A filled regular polygon in the x-y plane centred on the origin: a centre vertex and `segments`
// rim vertices, uvs mapping the bounding square to [0, 1].
Mesh filled_circle(float radius, uint32_t segments);

// The sampler of "platform.png": repeating in u and v, linear filters and mip maps.
platform::gfx::SamplerSettings platform_sampler();

// Builds the registry from the loaded model file, requesting the other assets from the world's
// asset server. A model without one of the four named meshes stops the program.
Registry build(platform::app::World& world, const platform::gfx::GltfDocument& model);

// Queues the insertion of the nine effect templates, made from the registry's images, and then of
// the registry itself; all ten take effect together when the commands are applied.
void insert_with_effect_templates(platform::app::Commands& commands, Registry registry);

}  // namespace kestrava::registry
