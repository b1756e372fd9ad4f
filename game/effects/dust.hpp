// The game's particle system: emitters are ordinary entities with an Emission (continuous, at a rate
// while enabled) or a Burst (a fixed count released along a curve, then removed); every particle is an
// entity of its own, a tinted sprite animated over its normalised age. Runs on the game clock in every
// state, so slow motion slows particles too. Colours are eased in Oklch and drawn as clamped sRGB.
//
// Bounds: at most `max_per_emitter_frame` particles per emitter and frame, and no new particle while
// `max_live_particles` are alive; particles over either bound are dropped, never carried over, and a
// switched-off emitter builds up no backlog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "game/effects/easing.hpp"
#include "platform/app/app.hpp"
#include "platform/gfx/assets.hpp"
#include "platform/gfx/color.hpp"
#include "platform/gfx/image.hpp"

namespace kestrava::dust {

using platform::gfx::Color;
using platform::gfx::Handle;
using platform::gfx::Image;

inline constexpr uint64_t max_per_emitter_frame = 1000;
inline constexpr std::size_t max_live_particles = 10000;

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  constexpr bool operator==(const Vec2&) const = default;
};

// ---- random values, drawn once per particle

// A uniform number in [0, 1) from this thread's generator.
float random_unit();
// 32 random bits from this thread's generator.
uint32_t random_bits();
// Restarts this thread's generator (tests and benchmarks).
void seed_random(uint32_t seed);

struct RandomF32 {
  enum class Kind : uint8_t { Fixed, Range };
  Kind kind = Kind::Fixed;
  float a = 0.0f;
  float b = 0.0f;

  static constexpr RandomF32 fixed(float v) { return {Kind::Fixed, v, v}; }
  static constexpr RandomF32 range(float a, float b) { return {Kind::Range, a, b}; }
  float sample() const;
};

// One draw for both components.
struct RandomVec2 {
  enum class Kind : uint8_t { Fixed, Range };
  Kind kind = Kind::Fixed;
  Vec2 a;
  Vec2 b;

  static constexpr RandomVec2 fixed(Vec2 v) { return {Kind::Fixed, v, v}; }
  static constexpr RandomVec2 range(Vec2 a, Vec2 b) { return {Kind::Range, a, b}; }
  // The same range for x and y (sizes).
  static constexpr RandomVec2 uniform(float a, float b) { return {Kind::Range, {a, a}, {b, b}}; }
  Vec2 sample() const;
};

// Stored by index in the settings; the particle components hold the function itself.
enum class Easing : uint8_t { Lerp = 0, LerpClamped = 1, EaseInQuad = 2, EaseOutQuad = 3, CosDip = 4 };
easing::EaseFn ease_fn(Easing e);

// ---- colours

struct Oklab {
  float l = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
};

// Lightness, chroma, hue in degrees, alpha.
struct OklchColor {
  float lightness = 0.0f;
  float chroma = 0.0f;
  float hue = 0.0f;
  float alpha = 1.0f;
  constexpr bool operator==(const OklchColor&) const = default;
};

Oklab srgb_to_oklab(Color c);
// Red, green, blue and alpha each clamped to [0, 1]; a negative chroma counts as 0.
Color oklch_to_srgb(OklchColor c);
// The Oklch form of a gamma-encoded colour: lightness and alpha clamped to [0, 1], hue in [0, 360].
OklchColor srgb_to_oklch(Color c);
// Maps degrees into (-180, 180].
float wrap_degrees(float x);

// ---- settings

struct EmissionShape {
  struct Point {};
  struct Directed {
    float angle = 0.0f;
  };
  struct Cone {
    float angle = 0.0f;
    float spread = 0.0f;
  };
  struct Disc {
    float radius = 0.0f;
  };
  struct Ring {
    float inner_radius = 0.0f;
    float outer_radius = 0.0f;
  };
  struct Line {
    float angle = 0.0f;
    float half_length = 0.0f;
  };
  std::variant<Point, Directed, Cone, Disc, Ring, Line> value = Point{};
};

struct DirectionMode {
  struct FromShape {};
  // The shape's direction turned by the emitter's world rotation.
  struct Rotated {};
  struct Fixed {
    Vec2 direction;
  };
  std::variant<FromShape, Rotated, Fixed> value = FromShape{};
};

struct ColorSource {
  struct Fixed {
    Color color;
  };
  struct Oklch {
    OklchColor color;
  };
  // Lightness, chroma and alpha between the two; the hue along the shorter arc.
  struct RandomOklch {
    OklchColor from;
    OklchColor to;
  };
  std::variant<Fixed, Oklch, RandomOklch> value = Fixed{};
};

struct CurveEnd {
  RandomF32 end;
  Easing easing = Easing::Lerp;
};

struct SpeedForces {
  // A constant force and a linear drag.
  struct Physics {
    RandomF32 mass = RandomF32::fixed(1.0f);
    RandomVec2 force;
    RandomF32 drag;
  };
  // The speed and the direction angle (radians) ease to their ends over the life.
  struct Curves {
    std::optional<CurveEnd> speed_curve;
    std::optional<CurveEnd> direction_curve;
  };
  struct None {};
  std::variant<Physics, Curves, None> value = None{};
};

struct Motion {
  struct Speed {
    RandomF32 speed;
    SpeedForces forces;
  };
  // direction x speed + velocity becomes the particle's velocity at spawn (smoke carried along by the
  // rocket).
  struct SpeedWithVelocity {
    RandomF32 speed;
    Vec2 velocity;
    SpeedForces forces;
  };
  // From the origin along the direction by ease(0, distance, age).
  struct PositionCurve {
    RandomF32 distance;
    Easing easing = Easing::Lerp;
  };
  struct None {};
  std::variant<Speed, SpeedWithVelocity, PositionCurve, None> value = None{};
};

// The end offset is relative to the particle's own size.
struct ScaleCurve {
  RandomVec2 value;
  Easing easing = Easing::Lerp;
};

struct ColorCurve {
  struct Color {
    OklchColor target;
    Easing easing = Easing::Lerp;
  };
  struct Alpha {
    RandomF32 end;
    Easing easing = Easing::Lerp;
  };
  struct None {};
  std::variant<Color, Alpha, None> value = None{};
};

// Run with the command handle of every new particle after its components are queued.
using OnSpawn = void (*)(platform::app::EntityCommands& particle);

struct ParticleSettings {
  EmissionShape shape;
  std::optional<float> spawn_chance;
  Handle<Image> image;
  std::optional<ScaleCurve> scale_over_lifetime;
  OnSpawn on_spawn = nullptr;
  RandomVec2 initial_scale = RandomVec2::fixed({1.0f, 1.0f});
  RandomF32 initial_rotation;
  RandomF32 lifetime = RandomF32::fixed(1.0f);
  DirectionMode direction;
  ColorSource color;
  std::optional<RandomF32> spin;
  Motion motion;
  ColorCurve color_over_lifetime;
  // Particles are children of the emitter and move with it.
  bool local_space = false;
};

// ---- emitters

struct Emission {
  ParticleSettings settings;
  float rate = 0.0f;
  float period = 0.0f;  // 1 / rate; set both with set_rate
  float last_emission = 0.0f;
  bool enabled = false;

  void set_rate(float r) {
    rate = r;
    period = 1.0f / r;
  }
};

enum class ReleaseCurve : uint8_t {
  Linear = 0,
  Instant = 1,
  QuadIn = 2,
  QuadOut = 3,
  CubicIn = 4,
  CubicOut = 5,
  SmoothIn = 6,
  SmoothOut = 7,
};
// The fraction of the total released by the progress p in [0, 1].
float release_fraction(ReleaseCurve curve, float p);

struct Burst {
  ParticleSettings settings;
  uint64_t total = 0;
  uint64_t released = 0;
  float start = 0.0f;
  float duration = 0.0f;
  ReleaseCurve curve = ReleaseCurve::Linear;
};

// What an effect builder returns: an emitter's spatial data and its emitter component.
struct EmissionBundle {
  platform::app::Transform transform;
  platform::app::GlobalTransform global;
  platform::app::Visibility visibility = platform::app::Visibility::Inherited;
  Emission emission;
};
struct BurstBundle {
  platform::app::Transform transform;
  platform::app::GlobalTransform global;
  platform::app::Visibility visibility = platform::app::Visibility::Inherited;
  Burst burst;
};

platform::app::EntityCommands spawn_emitter(platform::app::Commands& commands, EmissionBundle bundle);
platform::app::EntityCommands spawn_emitter(platform::app::Commands& commands, BurstBundle bundle);

// ---- particles

struct Particle {
  OklchColor base_color;
  Vec2 direction;
  Vec2 initial_scale;
  Vec2 scale_growth;
  platform::app::Vec3 origin;
  float spawned_at = 0.0f;
  float lifetime = 0.0f;
  float age = 0.0f;
};

struct ParticleSpeed {
  float initial = 0.0f;
  float current = 0.0f;
};
struct ParticleForces {
  Vec2 force;
  float mass = 1.0f;
  float drag = 0.0f;
};
struct ParticleShapeRotation {
  float speed = 0.0f;
};
struct PositionOverLifetime {
  easing::EaseFn easing = easing::lerp;
  float distance = 0.0f;
};
struct SpeedOverLifetime {
  easing::EaseFn easing = easing::lerp;
  float end = 0.0f;
};
struct DirectionOverLifetime {
  easing::EaseFn easing = easing::lerp;
  float end = 0.0f;
  float start = 0.0f;
};
struct ScaleOverLifetime {
  easing::EaseFn easing = easing::lerp;
  Vec2 end;
};
struct ColorOverLifetime {
  easing::EaseFn easing = easing::lerp;
  OklchColor target;
};
struct AlphaOverLifetime {
  easing::EaseFn easing = easing::lerp;
  float end = 0.0f;
};

// ---- systems

// Queues the spawn of at most one particle of the emitter.
void spawn_particle(platform::app::Commands& commands, platform::app::Entity emitter,
                    const platform::app::GlobalTransform& emitter_global, const ParticleSettings& settings,
                    float now);

void spawn_particles(platform::app::World& world, platform::app::Commands& commands);
void burst_particles(platform::app::World& world, platform::app::Commands& commands);

void update_lifespan(platform::app::World& world);
void update_particle_scales(platform::app::World& world);
void update_particle_positions(platform::app::World& world);
void update_particle_rotations(platform::app::World& world);
void update_particle_forces(platform::app::World& world);
void remove_particles(platform::app::World& world, platform::app::Commands& commands);
void interpolate_position_over_lifetime(platform::app::World& world);
void interpolate_speed_over_lifetime(platform::app::World& world);
void interpolate_direction_over_lifetime(platform::app::World& world);
void interpolate_scale_over_lifetime(platform::app::World& world);
void interpolate_color_over_lifetime(platform::app::World& world);
void interpolate_alpha_over_lifetime(platform::app::World& world);

void remove_bursts(platform::app::World& world, platform::app::Commands& commands);

// Adds kestrava::tags::Level, so leaving play removes the particle.
void on_spawn_level_tag(platform::app::EntityCommands& particle);

// ---- the common form of the effect builders

// Every effect emitter is drawn at one thirty-second of its particles' sprite size.
inline constexpr float effect_scale = 0.03125f;
// The settings every effect starts from: its image, the level tag on every particle, no spawn chance,
// rotation 0, direction from the shape, no spin, no colour curve, world space.
ParticleSettings effect_settings(Handle<Image> image);
// An emitter at `translation`, switched off until the play loop enables it.
EmissionBundle effect_emission(platform::app::Vec3 translation, ParticleSettings settings, float rate, float now);
BurstBundle effect_burst(platform::app::Vec3 translation, ParticleSettings settings, uint64_t total, float duration,
                         ReleaseCurve curve, float now);

// The plugin: the two emitter systems in pre-update, the twelve particle systems in update and the
// burst removal in post-update, in every state.
struct Dust {
  void build(platform::app::App& app) const;
};

}  // namespace kestrava::dust
