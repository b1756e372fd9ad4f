// Making particles: the emission and burst systems that decide how many are due this frame, the
// spawn of one particle from its emitter's settings, and the removal of finished bursts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "platform/gfx/components.hpp"

namespace kestrava::dust {

namespace {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::GlobalTransform;
using platform::app::Transform;
using platform::app::Vec3;
using platform::app::World;

// Each frame the emission and burst systems work out how many particles are due, cut that to the
// per-emitter and live bounds, and call spawn_particle once for each. That function makes all its
// random draws at once, then queues a command that inserts the finished components when commands
// are applied. Because queued particles are not yet found by queries, the two systems share a
// QueuedParticles counter so that together they respect the live bound. Emitters keep their own
// progress, in last_emission or released, and it advances by what was due, not by what was
// spawned.
constexpr float pi = std::numbers::pi_v<float>;
constexpr float deg_to_rad = 0.017453292f;
constexpr float rad_to_deg = 57.29578f;

// Truncating, with negative and not-a-number values giving 0 and too large ones the largest count.
uint64_t to_count(float v) {
  // Written as a negated comparison so that not-a-number, which fails every comparison, also ends
  // here.
  if (!(v > 0.0f)) return 0;
  // The bound is 2 to the 64th; converting a float that large to uint64_t is undefined, so it is
  // caught before the cast.
  if (v >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Particles queued this frame but not yet in the world; the counter goes back to 0 when the
// pre-update commands that spawn them are applied.
struct QueuedParticles {
  std::size_t count = 0;
};

// How many more particles may be queued now without passing the live bound.
std::size_t room(World& world) {
  const std::size_t live = world.query<platform::app::With<Particle>>().size();
  const std::size_t queued = world.init_resource<QueuedParticles>().count;
  const std::size_t used = live + queued;
  // With 9000 live and 600 queued, 400 may still be added. The test comes first because the
  // unsigned subtraction would wrap once the bound is passed.
  return used >= max_live_particles ? 0 : max_live_particles - used;
}

void note_queued(World& world, Commands& commands, std::size_t n) {
  if (n == 0) return;
  auto& q = world.init_resource<QueuedParticles>();
  // Only the first note since the last reset queues a new one. The caller has already queued its
  // spawns, so the counter drops to 0 after those particles have become countable in the world.
  if (q.count == 0) commands.add([](World& w) { w.resource<QueuedParticles>().count = 0; });
  q.count += n;
}

// The emitter's placement as seen by a new particle; the defaults are the identity, which
// local-space particles use.
struct Frame {
  Vec3 translation;
  float rotation = 0.0f;
  Vec2 scale{1.0f, 1.0f};
};

// The standard decomposition of the affine map; a negative determinant puts its sign on the x scale.
Frame decompose(const GlobalTransform& g) {
  Frame f;
  f.translation = g.translation;
  float sx = std::hypot(g.m00, g.m10);
  const float sy = std::hypot(g.m01, g.m11);
  // A mirrored emitter with m00 = -2 and m11 = 3 has determinant -6, so the x scale becomes -2 and
  // the rotation stays 0 instead of turning half round.
  if (g.m00 * g.m11 - g.m01 * g.m10 < 0.0f) sx = -sx;
  f.scale = {sx, sy};
  // Dividing by the signed scale takes the mirroring out of the angle; an x scale of zero has no
  // angle and leaves 0.
  if (sx != 0.0f) f.rotation = std::atan2(g.m10 / sx, g.m00 / sx);
  return f;
}

// theta is the direction of travel in radians, offset the start position relative to the emitter.
struct ShapeDraw {
  float theta = 0.0f;
  Vec2 offset;
};

ShapeDraw draw_shape(const EmissionShape& shape) {
  return std::visit(
      [](const auto& s) -> ShapeDraw {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, EmissionShape::Point>) {
          return {2.0f * pi * random_unit(), {}};
        } else if constexpr (std::is_same_v<S, EmissionShape::Directed>) {
          return {s.angle, {}};
        } else if constexpr (std::is_same_v<S, EmissionShape::Cone>) {
          // The spread is the half-angle: the draw runs from angle - spread to angle + spread.
          return {s.angle - s.spread + 2.0f * s.spread * random_unit(), {}};
        } else if constexpr (std::is_same_v<S, EmissionShape::Disc>) {
          const float theta = 2.0f * pi * random_unit();
          // The square root spreads particles evenly over the area; a plain uniform radius would
          // crowd them at the centre.
          const float r = s.radius * std::sqrt(random_unit());
          return {theta, {std::cos(theta) * r, std::sin(theta) * r}};
        } else if constexpr (std::is_same_v<S, EmissionShape::Ring>) {
          const float theta = 2.0f * pi * random_unit();
          const float r = s.inner_radius + (s.outer_radius - s.inner_radius) * std::sqrt(random_unit());
          return {theta, {std::cos(theta) * r, std::sin(theta) * r}};
        } else {
          const float d = 2.0f * s.half_length * random_unit() - s.half_length;
          // The line lies at right angles to the direction of travel: with angle 0 particles move
          // along x and start spread along y, at most half_length from the emitter.
          return {s.angle, {std::cos(s.angle - pi / 2.0f) * d, std::sin(s.angle - pi / 2.0f) * d}};
        }
      },
      shape.value);
}

OklchColor random_oklch(const ColorSource::RandomOklch& c) {
  const float u1 = random_unit();
  const float u2 = random_unit();
  const float u3 = random_unit();
  const float u4 = random_unit();
  const float h0 = wrap_degrees(c.from.hue) * deg_to_rad;
  // Wrapping the difference picks the shorter arc. From 350 to 10 degrees, the start is -10 and
  // the difference 20, so a draw of 0.5 gives hue 0 and not 180.
  const float d = wrap_degrees(c.to.hue - c.from.hue) * deg_to_rad;
  return {c.from.lightness + u1 * (c.to.lightness - c.from.lightness),
          c.from.chroma + u2 * (c.to.chroma - c.from.chroma), (h0 + u3 * d) * rad_to_deg,
          c.from.alpha + u4 * (c.to.alpha - c.from.alpha)};
}

Color draw_color(const ColorSource& source) {
  if (const auto* f = std::get_if<ColorSource::Fixed>(&source.value)) return f->color;
  if (const auto* o = std::get_if<ColorSource::Oklch>(&source.value)) return oklch_to_srgb(o->color);
  return oklch_to_srgb(random_oklch(std::get<ColorSource::RandomOklch>(source.value)));
}

// Every optional component a particle may get, filled in the order of the draws.
struct Extras {
  std::optional<ParticleSpeed> speed;
  std::optional<ParticleForces> forces;
  std::optional<SpeedOverLifetime> speed_curve;
  std::optional<DirectionOverLifetime> direction_curve;
  std::optional<PositionOverLifetime> position_curve;
  std::optional<ParticleShapeRotation> spin;
  std::optional<ScaleOverLifetime> scale_curve;
  std::optional<ColorOverLifetime> color_curve;
  std::optional<AlphaOverLifetime> alpha_curve;
};

// Takes the particle's final direction, because a direction curve starts from it; call it only
// after any change to the direction. Physics and curves are alternatives, so a particle never gets
// both.
void add_forces(const SpeedForces& forces, Vec2 direction, Extras& x) {
  if (const auto* p = std::get_if<SpeedForces::Physics>(&forces.value)) {
    const float mass = p->mass.sample();
    const Vec2 force = p->force.sample();
    const float drag = p->drag.sample();
    x.forces = ParticleForces{force, mass, drag};
  } else if (const auto* c = std::get_if<SpeedForces::Curves>(&forces.value)) {
    if (c->speed_curve) x.speed_curve = SpeedOverLifetime{ease_fn(c->speed_curve->easing), c->speed_curve->end.sample()};
    if (c->direction_curve) {
      const float start = std::atan2(direction.y, direction.x);
      float end = c->direction_curve->end.sample();
      // Turn the shorter way round.
      if (std::abs(start - end) > pi) end += start > 0.0f ? 2.0f * pi : -2.0f * pi;
      x.direction_curve = DirectionOverLifetime{ease_fn(c->direction_curve->easing), end, start};
    }
  }
}

template <typename C>
void insert_if(World& w, Entity e, std::optional<C>& c) {
  if (c) w.insert(e, std::move(*c));
}

}  // namespace

platform::app::EntityCommands spawn_emitter(Commands& commands, EmissionBundle b) {
  return commands.spawn(b.transform, b.global, b.visibility, platform::app::InheritedVisibility{},
                        std::move(b.emission));
}

platform::app::EntityCommands spawn_emitter(Commands& commands, BurstBundle b) {
  return commands.spawn(b.transform, b.global, b.visibility, platform::app::InheritedVisibility{},
                        std::move(b.burst));
}

void spawn_particle(Commands& commands, Entity emitter, const GlobalTransform& emitter_global,
                    const ParticleSettings& settings, float now) {
  // Draws stay below 1, so a chance of 1 lets every particle through. A rejected particle has
  // still been counted by the calling system against the amount due and the live bound.
  if (settings.spawn_chance && random_unit() > *settings.spawn_chance) return;

  const ShapeDraw shape = draw_shape(settings.shape);
  // In local space the parent link applies the emitter's transform, so using it here as well would
  // apply it twice. Rotated directions consequently turn by 0 in that case.
  const Frame frame = settings.local_space ? Frame{} : decompose(emitter_global);

  Vec2 direction{std::cos(shape.theta), std::sin(shape.theta)};
  if (std::holds_alternative<DirectionMode::Rotated>(settings.direction.value)) {
    const float c = std::cos(frame.rotation);
    const float s = std::sin(frame.rotation);
    direction = {c * direction.x - s * direction.y, s * direction.x + c * direction.y};
  } else if (const auto* f = std::get_if<DirectionMode::Fixed>(&settings.direction.value)) {
    // Taken as given, without normalising: its length multiplies the particle's speed or distance.
    direction = f->direction;
  }

  const Vec2 s = settings.initial_scale.sample();
  const float r = settings.initial_rotation.sample();
  const Color color = draw_color(settings.color);
  const float lifetime = settings.lifetime.sample();

  Extras x;
  const Motion& motion = settings.motion;
  if (const auto* m = std::get_if<Motion::Speed>(&motion.value)) {
    const float speed = m->speed.sample();
    x.speed = ParticleSpeed{speed, speed};
    add_forces(m->forces, direction, x);
  } else if (const auto* m = std::get_if<Motion::SpeedWithVelocity>(&motion.value)) {
    const float speed = m->speed.sample();
    const Vec2 v{direction.x * speed + m->velocity.x, direction.y * speed + m->velocity.y};
    const float len = std::hypot(v.x, v.y);
    // Speed 3 along x plus velocity (0, 4) gives (3, 4): speed 5 in direction (0.6, 0.8). A zero
    // or infinite length cannot be normalised, so the drawn direction is kept.
    if (len != 0.0f && std::isfinite(len)) direction = {v.x / len, v.y / len};
    x.speed = ParticleSpeed{len, len};
    add_forces(m->forces, direction, x);
  } else if (const auto* m = std::get_if<Motion::PositionCurve>(&motion.value)) {
    x.position_curve = PositionOverLifetime{ease_fn(m->easing), m->distance.sample()};
  }

  if (settings.spin) x.spin = ParticleShapeRotation{settings.spin->sample()};

  const Vec2 scale{frame.scale.x * s.x, frame.scale.y * s.y};
  if (settings.scale_over_lifetime) {
    const Vec2 end = settings.scale_over_lifetime->value.sample();
    // The end is stored as an absolute offset, already multiplied by the particle's scale, so the
    // scale system only has to add it.
    x.scale_curve = ScaleOverLifetime{ease_fn(settings.scale_over_lifetime->easing), {end.x * scale.x, end.y * scale.y}};
  }

  const ColorCurve& curve = settings.color_over_lifetime;
  if (const auto* c = std::get_if<ColorCurve::Color>(&curve.value)) {
    x.color_curve = ColorOverLifetime{ease_fn(c->easing), c->target};
  } else if (const auto* a = std::get_if<ColorCurve::Alpha>(&curve.value)) {
    x.alpha_curve = AlphaOverLifetime{ease_fn(a->easing), a->end.sample()};
  }

  Transform t;
  // The offset is neither rotated nor scaled by the emitter, so in world space a disc's radius is
  // in world units however small the emitter is drawn.
  t.translation = {frame.translation.x + shape.offset.x, frame.translation.y + shape.offset.y, frame.translation.z};
  t.rotation = frame.rotation + r;
  t.scale = {scale.x, scale.y, 0.0f};

  Particle particle;
  // Derived from the clamped sprite colour, so a colour curve starts at exactly the colour shown
  // on the first frame.
  particle.base_color = srgb_to_oklch(color);
  particle.direction = direction;
  particle.initial_scale = scale;
  // Position curves measure from here on every frame, so it must match the starting translation.
  particle.origin = t.translation;
  particle.spawned_at = now;
  particle.lifetime = lifetime;

  platform::gfx::Sprite sprite;
  sprite.image = settings.image;
  sprite.color = color;

  // The id is available at once, which lets on_spawn and add_child refer to the particle before
  // its components exist.
  platform::app::EntityCommands p = commands.spawn();
  // Everything is captured by value: the command runs later, when this call's locals are gone and
  // the emitter's settings may have changed.
  commands.add([id = p.id(), t, sprite = std::move(sprite), particle, x = std::move(x)](World& w) mutable {
    // If the entity no longer accepts components, the remaining inserts are skipped.
    if (!w.insert(id, t)) return;
    w.insert(id, GlobalTransform::from(t));
    w.insert(id, platform::app::Visibility::Inherited);
    w.insert(id, platform::app::InheritedVisibility{});
    w.insert(id, std::move(sprite));
    w.insert(id, particle);
    insert_if(w, id, x.speed);
    insert_if(w, id, x.forces);
    insert_if(w, id, x.speed_curve);
    insert_if(w, id, x.direction_curve);
    insert_if(w, id, x.position_curve);
    insert_if(w, id, x.spin);
    insert_if(w, id, x.scale_curve);
    insert_if(w, id, x.color_curve);
    insert_if(w, id, x.alpha_curve);
  });
  // Called after the insert command is queued, so a component the hook inserts comes later and can
  // replace a default.
  if (settings.on_spawn) settings.on_spawn(p);
  if (settings.local_space) commands.entity(emitter).add_child(p.id());
}

void spawn_particles(World& world, Commands& commands) {
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  std::size_t left = room(world);
  std::size_t queued = 0;
  for (auto [e, global, emission] : world.query<Entity, const GlobalTransform, Emission>()) {
    if (!emission.enabled) {
      // Keeping the mark at the present means an emitter enabled after a long pause starts from
      // zero elapsed time.
      emission.last_emission = now;
      continue;
    }
    const uint64_t due = to_count((now - emission.last_emission) * emission.rate);
    if (due == 0) continue;
    // Advancing by whole periods keeps the remainder: at rate 10, 0.25 s gives 2 due, moves the
    // mark 0.2 s and leaves 0.05 s for the next frame. It uses the uncapped count, which is how
    // particles over a bound are dropped.
    emission.last_emission += static_cast<float>(due) * emission.period;
    const auto n = static_cast<std::size_t>(std::min({due, max_per_emitter_frame, uint64_t{left}}));
    for (std::size_t i = 0; i < n; ++i) spawn_particle(commands, e, global, emission.settings, now);
    left -= n;
    queued += n;
  }
  note_queued(world, commands, queued);
}

// Each curve is a running total, not a rate. Halfway through, QuadIn has released 0.25, QuadOut
// 0.75, CubicIn 0.125, CubicOut 0.875, SmoothIn about 0.31 and SmoothOut about 0.69.
float release_fraction(ReleaseCurve curve, float p) {
  constexpr float third = 1.0f / 3.0f;
  const float q = 1.0f - p;
  switch (curve) {
    case ReleaseCurve::Linear: return p;
    case ReleaseCurve::Instant: return 1.0f;
    case ReleaseCurve::QuadIn: return (0.5f * p * p) / 0.5f;
    case ReleaseCurve::QuadOut: return (0.5f - 0.5f * q * q) / 0.5f;
    case ReleaseCurve::CubicIn: return (p * p * p / 3.0f) / third;
    case ReleaseCurve::CubicOut: return (third - q * q * q / 3.0f) / third;
    case ReleaseCurve::SmoothIn: return (p * p - 0.333333f * p * p * p) / 0.666667f;
    case ReleaseCurve::SmoothOut: return (0.333333f * q * q * q - q * q + 0.666667f) / 0.666667f;
  }
  return 1.0f;
}

void burst_particles(World& world, Commands& commands) {
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  std::size_t left = room(world);
  std::size_t queued = 0;
  for (auto [e, global, burst] : world.query<Entity, const GlobalTransform, Burst>()) {
    // Not begun yet: nothing, whatever the curve (an Instant curve would otherwise fire early).
    if (now < burst.start) continue;
    float p = (now - burst.start) / burst.duration;
    // A zero duration at the very start gives 0 / 0, which counts as finished; later it gives
    // infinity, which the clamp turns into 1.
    p = std::isnan(p) ? 1.0f : std::clamp(p, 0.0f, 1.0f);
    const uint64_t target = to_count(release_fraction(burst.curve, p) * static_cast<float>(burst.total));
    // The target is cumulative: 100 particles on a linear curve at p = 0.255 give 25, so with 20
    // released 5 are due. Leaving here also keeps the unsigned subtraction below from wrapping.
    if (target <= burst.released) continue;
    const auto n =
        static_cast<std::size_t>(std::min({target - burst.released, max_per_emitter_frame, uint64_t{left}}));
    for (std::size_t i = 0; i < n; ++i) spawn_particle(commands, e, global, burst.settings, now);
    // Set to the target even when fewer were spawned, so the shortfall is not made up on a later
    // frame.
    burst.released = target;
    left -= n;
    queued += n;
  }
  note_queued(world, commands, queued);
}

void remove_bursts(World& world, Commands& commands) {
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  for (auto [e, burst] : world.query<Entity, const Burst>()) {
    // Recursive removal includes children, so local-space particles still alive at this moment go
    // with their burst.
    if (burst.start + burst.duration <= now) commands.entity(e).despawn_recursive();
  }
}

void on_spawn_level_tag(platform::app::EntityCommands& particle) { particle.insert(tags::Level{}); }

}  // namespace kestrava::dust
