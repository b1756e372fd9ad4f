// The static scene of a level, placed from the simulation's own bodies and colliders so the picture and
// the physics agree: background tiles, box platforms, platforms, crystals, traps, exits, the time
// counter and the tutorial text.
#include "game/play/level_scene.hpp"

#include <numbers>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/effects/templates/exit_suction_effect.hpp"
#include "game/play/level_loading.hpp"
#include "game/play/polygon_mesh.hpp"
#include "platform/app/time.hpp"
#include "platform/app/visibility.hpp"
#include "platform/gfx/components.hpp"

namespace kestrava::level_scene {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::World;
using platform::gfx::Color;
using platform::gfx::MeshInstance;

const registry::Registry& registry_of(const World& world) {
  // Static, so the returned reference stays valid after the call.
  static const registry::Registry empty{};
  const auto* r = world.get_resource<registry::Registry>();
  return r ? *r : empty;
}

// The vertices run clockwise seen from +z, starting on the bottom edge near the left corner. For
// hx 1 and hy 0.5 the first two are (-0.96, -0.5) and (-1, -0.46). Both half extents must be at
// least 0.04, or the cut corners pass each other and the outline crosses itself.
platform::gfx::Mesh chamfered_box_mesh(float hx, float hy) {
  constexpr float c = 0.04f;
  platform::gfx::Mesh mesh;
  mesh.positions = {{-hx + c, -hy, 0.0f}, {-hx, -hy + c, 0.0f}, {-hx, hy - c, 0.0f}, {-hx + c, hy, 0.0f},
                    {hx - c, hy, 0.0f},   {hx, hy - c, 0.0f},   {hx, -hy + c, 0.0f}, {hx - c, -hy, 0.0f}};
  mesh.normals.assign(8, {0.0f, 0.0f, 1.0f});
  // The zeros are placeholders, but the list has to exist: uv_from_positions returns a mesh
  // without one unchanged.
  mesh.uvs = std::vector<std::array<float, 2>>(8, {0.0f, 0.0f});
  // Six triangles cover the eight vertices, all sharing vertex 0. Each names its last two vertices
  // in reverse outline order, which makes the triangles counter-clockwise and so agrees with the
  // +z normals.
  mesh.indices = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 5, 4, 0, 6, 5, 0, 7, 6};
  return polygon_mesh::uv_from_positions(std::move(mesh), 0.105f);
}

}  // namespace kestrava::level_scene

namespace kestrava::level_loading {

using level_scene::registry_of;
using platform::app::Commands;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::World;
using platform::gfx::Color;
using platform::gfx::MeshInstance;

namespace {

// A platform 10 units wide spans 1.05 in texture coordinates. chamfered_box_mesh uses the same
// number, so change both together or the texture will differ in size between boxes and platforms.
constexpr float texture_scale = 0.105f;

Transform scaled(Transform t, float s) {
  t.scale = {s, s, s};
  return t;
}

float elapsed(const World& world) { return world.resource<platform::app::VirtualTime>().elapsed_secs(); }

// Null means that init_sim built nothing; the builders below take it as the sign to spawn nothing.
const gameplay_sim::LevelSim* sim_of(const World& world) {
  const auto* s = world.get_resource<resources::Simulation>();
  return s ? &s->sim : nullptr;
}

// A mesh made for this entry only: the entity's handle is its one reference, so it goes with the scene.
template <typename T>
platform::gfx::Handle<T> scene_asset(T value) {
  return platform::gfx::Handle<T>::from_value(std::move(value));
}

}  // namespace

void load_background(World& world, Commands& commands) {
  if (!sim_of(world)) return;
  const auto& reg = registry_of(world);
  // A grid of 6 by 6 tiles whose positions run from -31.5 to 5 * 10.5 - 31.5 = 21 on both axes.
  // The step and the sprite scale belong together: an image 500 units wide covers 500 * 0.021 =
  // 10.5, exactly one step.
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      const Transform t = scaled(Transform::from_xyz(static_cast<float>(a) * 10.5f - 31.5f,
                                                     static_cast<float>(b) * 10.5f - 31.5f, 1.0f),
                                 0.021f);
      // The background has the lowest z of the scene at 1; exits follow at 9, platforms and
      // crystals at 10, and traps at 11.
      commands.spawn(platform::gfx::Sprite{reg.background_image, Color::white(), std::nullopt}, t,
                     Visibility::Inherited, tags::Level{});
    }
  }
}

void load_box_platforms(World& world, Commands& commands) {
  const auto* sim = sim_of(world);
  if (!sim) return;
  const auto& reg = registry_of(world);
  for (const auto handle : sim->box_platforms) {
    const auto* body = sim->world.bodies.get(handle);
    const auto half = sim->box_half_extents(handle);
    // A handle without a body, or whose collider yields no half extents, is skipped; both are
    // dereferenced below.
    if (!body || !half) continue;
    // The mesh is centred on its own origin and becomes a child, while position and rotation sit
    // on the parent that carries the body handle. Moving the parent thus moves the picture. The
    // child needs no Level tag, as it is despawned with the parent.
    const Entity mesh = commands
                            .spawn(MeshInstance{scene_asset(level_scene::chamfered_box_mesh(half->first, half->second)),
                                                reg.platform_material},
                                   Transform{}, Visibility::Inherited)
                            .id();
    Transform t = Transform::from_xyz(body->position.translation.x, body->position.translation.y, 10.0f);
    t.rotation = body->position.rotation.angle();
    commands.spawn(components::RigidBody{handle}, t, Visibility::Inherited, tags::Level{}).add_child(mesh);
  }
}

void load_platforms(World& world, Commands& commands) {
  const auto* sim = sim_of(world);
  if (!sim) return;
  const auto& reg = registry_of(world);
  for (const auto collider : sim->platforms) {
    const auto shape = sim->platform_shapes.find(collider);
    const auto* c = sim->world.colliders.get(collider);
    // The outline, the collider and its parent body are all needed: the first for the mesh, the
    // others for the body handle stored on the entity. An outline that is present but empty gets
    // past this test and stops the program in fill_polygon.
    if (shape == sim->platform_shapes.end() || !c || !c->parent) continue;
    platform::gfx::Mesh mesh =
        polygon_mesh::uv_from_positions(polygon_mesh::fill_polygon(shape->second), texture_scale);
    // Placed at the origin, unlike the box platforms, because the outline's points are used
    // directly as mesh positions.
    commands.spawn(MeshInstance{scene_asset(std::move(mesh)), reg.platform_material},
                   Transform::from_xyz(0.0f, 0.0f, 10.0f), Visibility::Inherited,
                   components::RigidBody{c->parent->handle}, tags::Level{});
  }
}

void load_crystals(World& world, Commands& commands) {
  const auto* sim = sim_of(world);
  if (!sim) return;
  const auto& reg = registry_of(world);
  constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
  const components::HoverAnimation hover{0.1f, 0.08726646f, 1.5f, 0.0f};
  for (const auto handle : sim->crystals) {
    const auto* c = sim->world.colliders.get(handle);
    if (!c) continue;
    Transform mesh_t;
    // The half turn stays on the mesh entity, because the rotation of the hover entity is taken up
    // by the tilt.
    mesh_t.rotation = std::numbers::pi_v<float>;
    const Entity mesh = commands.spawn(MeshInstance{reg.triangle_mesh, reg.crystal_material}, mesh_t,
                                       Visibility::Inherited)
                            .id();
    components::HoverAnimation anim = hover;
    // Each crystal draws its own phase, so that they do not all bob in step. It is in seconds,
    // since it is added to the clock below.
    anim.phase = 1.5f * rng::uniform(world);
    const float t = elapsed(world) + anim.phase;
    Transform hover_t = Transform::from_xyz(0.0f, anim.amplitude * std::sin(two_pi * t / anim.period), 0.0f);
    // The tilt runs 0.375 seconds ahead of the lift. For a period of 1.5 that is a quarter cycle:
    // when t is 0 the lift is 0 and the tilt is at its full angle.
    hover_t.rotation = anim.angle_amplitude * std::sin(two_pi * (t + 0.375f) / anim.period);
    const Entity hover_e = commands.spawn(anim, hover_t, Visibility::Inherited).add_child(mesh).id();
    commands
        .spawn(components::Sensor{handle},
               scaled(Transform::from_xyz(c->position.translation.x, c->position.translation.y, 10.0f), 0.7f),
               Visibility::Inherited, tags::Crystal{}, tags::Level{})
        .add_child(hover_e);
  }
}

void load_traps(World& world, Commands& commands) {
  const auto* sim = sim_of(world);
  if (!sim) return;
  const auto& reg = registry_of(world);
  for (const auto handle : sim->traps) {
    const auto* c = sim->world.colliders.get(handle);
    if (!c) continue;
    // The entity keeps no collider handle, so its place is read from the collider once, here.
    commands.spawn(MeshInstance{reg.trap_mesh, reg.trap_material},
                   Transform::from_xyz(c->position.translation.x, c->position.translation.y, 11.0f),
                   Visibility::Inherited, tags::Level{});
  }
}

// An exit is an untextured-by-position group of four children under one tagged root: halo, disc,
// particle emitter and cross. Their z values are relative to the root and only order the parts
// among themselves.
void load_exits(World& world, Commands& commands) {
  const auto* sim = sim_of(world);
  if (!sim) return;
  const auto& reg = registry_of(world);
  const auto& suction = world.resource<exit_suction_effect::ExitSuctionEffect>();
  for (const auto handle : sim->exits) {
    const auto* c = sim->world.colliders.get(handle);
    if (!c) continue;
    const Entity halo =
        commands
            .spawn(MeshInstance{reg.circle_mesh, reg.exit_material},
                   scaled(Transform::from_xyz(0.0f, 0.0f, -0.0001f * (1.0f + rng::uniform(world))), 1.35f),
                   Visibility::Inherited)
            .id();
    const Entity disc =
        commands.spawn(MeshInstance{reg.circle_mesh, reg.exit_inner_material}, Transform{}, Visibility::Inherited)
            .id();
    const Entity emitter =
        dust::spawn_emitter(commands, suction.emitter(elapsed(world))).insert(tags::ExitParticles{}).id();
    // The base of 0.0002 keeps the cross in front of the disc at z 0, again with a random part per
    // exit. It is spawned hidden and has its own tag, so it can be found and shown later without
    // rebuilding the exit.
    Transform cross_t = scaled(Transform::from_xyz(0.0f, 0.0f, 0.0002f + 0.0001f * rng::uniform(world)), 0.8f);
    cross_t.rotation = std::numbers::pi_v<float> / 4.0f;
    const Entity cross = commands
                             .spawn(MeshInstance{reg.cross_mesh, reg.exit_material}, cross_t, Visibility::Hidden,
                                    tags::ExitCross{})
                             .id();
    commands
        .spawn(scaled(Transform::from_xyz(c->position.translation.x, c->position.translation.y, 9.0f), 0.8f),
               Visibility::Inherited, tags::Level{})
        .push_children({halo, disc, emitter, cross});
  }
}

// The tagged root is an invisible row filling its whole parent area; centring along the row and
// Start across it put the text at the top middle. The text is a child with its own tag, so it can
// be updated apart from the layout.
void load_time_counter(World& world, Commands& commands) {
  if (!sim_of(world)) return;
  const auto& reg = registry_of(world);
  platform::gfx::Style row;
  row.width = platform::gfx::Val::percent(100.0f);
  row.height = platform::gfx::Val::percent(100.0f);
  row.flex_direction = platform::gfx::FlexDirection::Row;
  row.justify_content = platform::gfx::JustifyContent::Center;
  row.align_items = platform::gfx::AlignItems::Start;
  const Entity text = commands
                          .spawn(platform::gfx::UiNode{{}, Color::rgba(0.8f, 0.8f, 0.8f, 0.35f), {}},
                                 platform::gfx::UiText{{{"0.00", reg.time_counter_style}}}, Transform{},
                                 Visibility::Inherited, tags::TimeCounter{})
                          .id();
  commands.spawn(platform::gfx::UiNode{row, Color::none(), {}}, Transform{}, Visibility::Inherited, tags::Level{})
      .add_child(text);
}

void init_tutorial(World& world, Commands& commands) {
  // This system is in the enter chain of each level, so it has to check the tutorial flag itself.
  if (!world.resource<resources::IsTutorial>().value || !sim_of(world)) return;
  const auto& reg = registry_of(world);
  platform::gfx::Style row;
  row.width = platform::gfx::Val::percent(100.0f);
  row.height = platform::gfx::Val::percent(100.0f);
  row.flex_direction = platform::gfx::FlexDirection::Row;
  row.justify_content = platform::gfx::JustifyContent::Center;
  // End across the row puts the hint at the bottom, at the opposite edge from the time counter.
  row.align_items = platform::gfx::AlignItems::End;
  platform::gfx::Style padded;
  padded.padding = platform::gfx::Edges::all(25.0f);
  // Language 0 selects English; each other value falls to Russian.
  const char* hint = world.resource<resources::Localization>().value == 0 ? level_scene::tutorial_start_en
                                                                           : level_scene::tutorial_start_ru;
  const Entity text = commands
                          .spawn(platform::gfx::UiNode{}, platform::gfx::UiText{{{hint, reg.tutorial_text_style}}},
                                 Transform{}, Visibility::Inherited, tags::TutorialText{})
                          .id();
  // The padding belongs to this box and not to the text, so its half-transparent background
  // reaches 25 beyond the text on each side.
  const Entity box = commands
                         .spawn(platform::gfx::UiNode{padded, Color::rgba(0.9f, 0.9f, 0.9f, 0.5f), {}}, Transform{},
                                Visibility::Inherited)
                         .add_child(text)
                         .id();
  commands.spawn(platform::gfx::UiNode{row, Color::none(), {}}, Transform{}, Visibility::Inherited, tags::Level{})
      .add_child(box);
}

}  // namespace kestrava::level_loading
