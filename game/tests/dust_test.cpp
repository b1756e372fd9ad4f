// The particle system: easing and release curves, emission timing without backlog, bursts and their
// removal, emission shapes, the Oklab/Oklch colours and their curves, forces, the removal at the end of
// the life, local-space particles following their emitter and the bound on live particles.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/tests/dust_rig.hpp"
#include "platform/gfx/components.hpp"

namespace {

namespace dust = kestrava::dust;
using platform::app::Commands;
using platform::app::Entity;
using platform::app::GlobalTransform;
using platform::app::Transform;
using platform::app::World;
using kestrava::test_support::Rig;

dust::ParticleSettings plain(float lifetime = 100.0f) {
  dust::ParticleSettings s;
  s.lifetime = dust::RandomF32::fixed(lifetime);
  return s;
}

dust::Emission emission(float rate, float last, bool enabled, dust::ParticleSettings s = plain()) {
  dust::Emission e;
  e.settings = std::move(s);
  e.set_rate(rate);
  e.last_emission = last;
  e.enabled = enabled;
  return e;
}

TEST(Easing, WorkedValues) {
  using namespace kestrava::easing;
  struct Case {
    EaseFn f;
    float t;
    float want;
  };
  // From 2 to 6.
  const Case cases[] = {
      {lerp, 0.25f, 3.0f},          {lerp, 1.5f, 8.0f},  // unclamped
      {lerp_clamped, 1.5f, 6.0f},   {lerp_clamped, -1.0f, 2.0f},
      {ease_in_quad, 0.5f, 3.0f},   {ease_in_quad, 2.0f, 6.0f},
      {ease_out_quad, 0.5f, 5.0f},  {ease_out_quad, -3.0f, 2.0f},
      {cos_dip, 0.0f, 6.0f},        {cos_dip, 0.5f, 2.0f},
      {cos_dip, 1.0f, 6.0f},        {cos_dip, 0.25f, 4.0f},
      {cos_dip, 7.0f, 6.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.f(2.0f, 6.0f, c.t), c.want, 1e-5f) << "t=" << c.t;
}

TEST(ReleaseCurve, Fractions) {
  using dust::ReleaseCurve;
  struct Case {
    ReleaseCurve curve;
    float p;
    float want;
  };
  const Case cases[] = {
      {ReleaseCurve::Linear, 0.3f, 0.3f},   {ReleaseCurve::Instant, 0.0f, 1.0f},
      {ReleaseCurve::QuadIn, 0.5f, 0.25f},  {ReleaseCurve::QuadOut, 0.5f, 0.75f},
      {ReleaseCurve::CubicIn, 0.5f, 0.125f}, {ReleaseCurve::CubicOut, 0.5f, 0.875f},
      {ReleaseCurve::CubicOut, 1.0f, 1.0f}, {ReleaseCurve::SmoothIn, 0.5f, 0.3125f},
      {ReleaseCurve::SmoothOut, 0.5f, 0.6875f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(dust::release_fraction(c.curve, c.p), c.want, 1e-5f) << static_cast<int>(c.curve) << " p=" << c.p;
  }
}

TEST(Emission, LongFrameIsCappedAndMovesTheWholeDebt) {
  Rig r;
  Entity e = r.emitter(emission(100.0f, 0.0f, true));
  r.frame(20.0, 20.0);
  EXPECT_EQ(r.count(), 1000u);
  // 2000 periods of 0.01 s, the 1000 dropped ones included: nothing is left for the next frame.
  EXPECT_NEAR(r.w.get<dust::Emission>(e)->last_emission, 20.0f, 1e-3f);
  r.frame(20.001, 0.001);
  EXPECT_EQ(r.count(), 1000u);
}

TEST(Emission, NoBacklogAfterBeingSwitchedOff) {
  Rig r;
  Entity e = r.emitter(emission(10.0f, 0.0f, false));
  for (int i = 1; i <= 100; ++i) r.frame(i * 0.1, 0.1);  // ten seconds off
  EXPECT_EQ(r.count(), 0u);
  r.w.get<dust::Emission>(e)->enabled = true;
  r.frame(10.05, 0.05);
  EXPECT_EQ(r.count(), 0u);  // half a period after the last frame off
  r.frame(10.11, 0.06);
  EXPECT_EQ(r.count(), 1u);  // just past one period after it
  r.frame(10.55, 0.44);
  EXPECT_EQ(r.count(), 5u);
}

TEST(Emission, ZeroRateAndSpawnChance) {
  Rig r;
  r.emitter(emission(0.0f, 0.0f, true));
  dust::ParticleSettings never = plain();
  never.spawn_chance = -1.0f;
  r.emitter(emission(100.0f, 0.0f, true, never));
  r.frame(1.0, 1.0);
  EXPECT_EQ(r.count(), 0u);
}

TEST(Burst, ReleaseAlongTheCurveAndRemoval) {
  Rig r;
  Entity linear = r.burst(dust::Burst{plain(), 4, 0, 1.0f, 0.1f, dust::ReleaseCurve::Linear});
  r.frame(0.5, 0.5);  // not begun
  EXPECT_EQ(r.count(), 0u);
  // trunc(4 p) by progress p.
  const std::pair<double, std::size_t> steps[] = {{1.0, 0}, {1.026, 1}, {1.051, 2}, {1.074, 2}, {1.076, 3}};
  for (auto [now, want] : steps) {
    r.frame(now, 0.01);
    EXPECT_EQ(r.count(), want) << "at " << now;
    EXPECT_TRUE(r.w.is_alive(linear));
  }
  // The frame that reaches start + duration completes the release, then removes the burst.
  r.frame(1.1, 0.02);
  EXPECT_EQ(r.count(), 4u);
  EXPECT_EQ(r.w.get<dust::Burst>(linear), nullptr);
  EXPECT_FALSE(r.w.is_alive(linear));

  Rig i;
  Entity instant = i.burst(dust::Burst{plain(), 6, 0, 2.0f, 0.03f, dust::ReleaseCurve::Instant});
  i.frame(1.99, 0.01);
  EXPECT_EQ(i.count(), 0u);  // an Instant burst in the future waits too
  i.frame(2.0, 0.01);
  EXPECT_EQ(i.count(), 6u);
  EXPECT_TRUE(i.w.is_alive(instant));
  i.frame(2.03, 0.03);
  EXPECT_FALSE(i.w.is_alive(instant));

  // A zero duration releases everything at once.
  Rig z;
  z.burst(dust::Burst{plain(), 3, 0, 1.0f, 0.0f, dust::ReleaseCurve::Linear});
  z.frame(1.0, 0.01);
  EXPECT_EQ(z.count(), 3u);
}

// Particles of one shape from an emitter at (10, 20, 5), turned and scaled: the offset is neither
// scaled nor turned by the emitter, the direction is the shape's own.
TEST(Shapes, OffsetsAndDirections) {
  constexpr float pi = std::numbers::pi_v<float>;
  struct Case {
    const char* name;
    dust::EmissionShape shape;
    float min_r, max_r;        // offset length
    float min_dir, max_dir;    // direction angle
    float max_inner_share;     // share of offsets within half of max_r (Disc: uniform over the area)
  };
  const Case cases[] = {
      {"point", {dust::EmissionShape::Point{}}, 0.0f, 0.0f, -pi, pi, 1.0f},
      {"directed", {dust::EmissionShape::Directed{0.5f}}, 0.0f, 0.0f, 0.5f, 0.5f, 1.0f},
      {"cone", {dust::EmissionShape::Cone{1.0f, 0.25f}}, 0.0f, 0.0f, 0.75f, 1.25f, 1.0f},
      {"ring", {dust::EmissionShape::Ring{0.5f, 0.5f}}, 0.5f, 0.5f, -pi, pi, 0.0f},
      {"disc", {dust::EmissionShape::Disc{2.0f}}, 0.0f, 2.0f, -pi, pi, 0.4f},
      {"line", {dust::EmissionShape::Line{pi / 2.0f, 3.0f}}, 0.0f, 3.0f, pi / 2.0f, pi / 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Rig r;
    dust::ParticleSettings s = plain();
    s.shape = c.shape;
    Transform at = Transform::from_xyz(10.0f, 20.0f, 5.0f);
    at.scale = {4.0f, 4.0f, 1.0f};
    at.rotation = 0.7f;
    r.burst(dust::Burst{s, 400, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant}, at);
    r.frame(0.0, 0.0);
    ASSERT_EQ(r.count(), 400u) << c.name;
    std::size_t inner = 0;
    for (auto [e, p] : r.particles()) {
      const float dx = p.origin.x - 10.0f;
      const float dy = p.origin.y - 20.0f;
      const float dist = std::hypot(dx, dy);
      EXPECT_GE(dist, c.min_r - 1e-4f) << c.name;
      EXPECT_LE(dist, c.max_r + 1e-4f) << c.name;
      if (dist < 0.5f * c.max_r) ++inner;
      const float dir = std::atan2(p.direction.y, p.direction.x);
      EXPECT_GE(dir, c.min_dir - 1e-5f) << c.name;
      EXPECT_LE(dir, c.max_dir + 1e-5f) << c.name;
      EXPECT_EQ(p.origin.z, 5.0f);
      if (std::string_view(c.name) == "line") {
        EXPECT_NEAR(dy, 0.0f, 1e-5f);  // across the line's angle
      }
    }
    EXPECT_LE(static_cast<float>(inner) / 400.0f, c.max_inner_share) << c.name;
  }
}

TEST(Color, OklchAndSrgb) {
  // The engine flame's bright yellow.
  const dust::Color flame = dust::oklch_to_srgb({0.968f, 0.2f, 109.7692f, 1.0f});
  EXPECT_NEAR(flame.r, 0.997f, 2e-3f);
  EXPECT_NEAR(flame.g, 0.999f, 2e-3f);
  EXPECT_NEAR(flame.b, 0.205f, 2e-3f);
  EXPECT_EQ(flame.a, 1.0f);
  // The exit disc's colour.
  const dust::OklchColor exit = dust::srgb_to_oklch(dust::Color::rgb(0.911f, 0.907f, 0.611f));
  EXPECT_NEAR(exit.lightness, 0.9124f, 1e-3f);
  EXPECT_NEAR(exit.chroma, 0.0959f, 1e-3f);
  EXPECT_NEAR(exit.hue, 107.5f, 0.2f);
  // Round trips, greys with no hue, and out-of-gamut colours clamped.
  for (dust::Color c : {dust::Color::rgba(0.2f, 0.5f, 0.9f, 0.5f), dust::Color::rgb(1.0f, 0.0f, 0.0f),
                        dust::Color::rgb(0.003f, 0.002f, 0.001f), dust::Color::rgb(0.5f, 0.5f, 0.5f)}) {
    const dust::Color back = dust::oklch_to_srgb(dust::srgb_to_oklch(c));
    EXPECT_NEAR(back.r, c.r, 1e-3f);
    EXPECT_NEAR(back.g, c.g, 1e-3f);
    EXPECT_NEAR(back.b, c.b, 1e-3f);
    EXPECT_EQ(back.a, c.a);
  }
  const dust::Color loud = dust::oklch_to_srgb({0.7f, 0.5f, 140.0f, 2.0f});
  for (float v : {loud.r, loud.g, loud.b, loud.a}) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_EQ(dust::oklch_to_srgb({0.6f, -0.3f, 40.0f, 1.0f}), dust::oklch_to_srgb({0.6f, 0.0f, 0.0f, 1.0f}));
  // (-180, 180].
  for (auto [in, out] : std::vector<std::pair<float, float>>{{350.0f, -10.0f}, {180.0f, 180.0f}, {-180.0f, 180.0f},
                                                            {540.0f, 180.0f}, {-190.0f, 170.0f}, {10.0f, 10.0f}}) {
    EXPECT_NEAR(dust::wrap_degrees(in), out, 1e-4f) << in;
  }
}

TEST(Color, RandomHueTakesTheShorterArcAndCurvesDoNot) {
  Rig r;
  dust::ParticleSettings s = plain();
  s.color.value = dust::ColorSource::RandomOklch{{0.7f, 0.1f, 350.0f, 1.0f}, {0.7f, 0.1f, 10.0f, 1.0f}};
  r.burst(dust::Burst{s, 200, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  r.frame(0.0, 0.0);
  ASSERT_EQ(r.count(), 200u);
  for (auto [e, p] : r.particles()) {
    EXPECT_LE(std::abs(dust::wrap_degrees(p.base_color.hue)), 10.5f) << p.base_color.hue;
  }

  // A colour curve from hue 170 to -170 eases straight through 0 rather than across 180.
  Rig c;
  dust::ParticleSettings curve = plain(1.0f);
  curve.color.value = dust::ColorSource::Oklch{{0.7f, 0.1f, 170.0f, 1.0f}};
  curve.color_over_lifetime.value = dust::ColorCurve::Color{{0.7f, 0.1f, -170.0f, 1.0f}, dust::Easing::Lerp};
  Entity e = c.emitter(emission(1.0f, 0.0f, true, curve));
  c.frame(1.0, 1.0);
  c.w.get<dust::Emission>(e)->enabled = false;
  c.frame(1.5, 0.5);  // age 0.5
  c.frame(1.5, 0.0);  // the colour follows the age of the frame before
  ASSERT_EQ(c.count(), 1u);
  const dust::Color mid = c.w.get<platform::gfx::Sprite>(std::get<0>(c.particles()[0]))->color;
  const dust::Color want = dust::oklch_to_srgb({0.7f, 0.1f, 0.0f, 1.0f});
  EXPECT_NEAR(mid.r, want.r, 2e-3f);
  EXPECT_NEAR(mid.g, want.g, 2e-3f);
  EXPECT_NEAR(mid.b, want.b, 2e-3f);
}

TEST(Particle, ForcesCurvesAndRemovalAtTheEndOfLife) {
  // A dust speck at rest under (0, -9) against a drag of 6: it falls at 1.5 units per second at most.
  Rig r;
  dust::ParticleSettings s = plain(10.0f);
  s.motion.value = dust::Motion::Speed{dust::RandomF32::fixed(0.0f),
                                       {dust::SpeedForces::Physics{dust::RandomF32::fixed(1.0f),
                                                                   dust::RandomVec2::fixed({0.0f, -9.0f}),
                                                                   dust::RandomF32::fixed(6.0f)}}};
  s.color_over_lifetime.value = dust::ColorCurve::Alpha{dust::RandomF32::fixed(0.0f), dust::Easing::Lerp};
  s.scale_over_lifetime = dust::ScaleCurve{dust::RandomVec2::fixed({-1.0f, -1.0f}), dust::Easing::CosDip};
  s.initial_scale = dust::RandomVec2::fixed({2.0f, 2.0f});
  r.burst(dust::Burst{s, 1, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  r.frame(0.0, 0.0);
  auto [e, p0] = r.particles().at(0);
  EXPECT_EQ(r.w.get<dust::ParticleSpeed>(e)->current, 0.0f);
  EXPECT_EQ(r.w.get<Transform>(e)->scale.x, 0.0f);  // CosDip: nothing at birth
  double now = 0.0;
  for (int i = 0; i < 500; ++i) r.frame(now += 0.01, 0.01);  // 5 s: half the life
  const dust::Particle& p = *r.w.get<dust::Particle>(e);
  EXPECT_NEAR(r.w.get<dust::ParticleSpeed>(e)->current, 1.5f, 1e-3f);
  EXPECT_NEAR(p.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.direction.y, -1.0f, 1e-6f);
  EXPECT_LT(r.w.get<Transform>(e)->translation.y, -6.0f);
  EXPECT_NEAR(r.w.get<Transform>(e)->scale.x, 2.0f, 0.01f);  // full size at mid-life
  EXPECT_NEAR(r.w.get<platform::gfx::Sprite>(e)->color.a, 0.5f, 0.01f);
  r.frame(9.99, 4.99);
  EXPECT_TRUE(r.w.is_alive(e));  // age 0.999 stays
  r.frame(10.0, 0.01);
  EXPECT_FALSE(r.w.is_alive(e));

  // Speed and direction curves; the direction turns the shorter way across pi.
  Rig c;
  dust::ParticleSettings t = plain(1.0f);
  t.shape.value = dust::EmissionShape::Directed{3.0f};
  t.motion.value = dust::Motion::Speed{
      dust::RandomF32::fixed(4.0f),
      {dust::SpeedForces::Curves{dust::CurveEnd{dust::RandomF32::fixed(0.0f), dust::Easing::Lerp},
                                 dust::CurveEnd{dust::RandomF32::fixed(-3.0f), dust::Easing::Lerp}}}};
  c.burst(dust::Burst{t, 1, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  c.frame(0.0, 0.0);
  c.frame(0.5, 0.5);
  c.frame(0.5, 0.0);
  auto [f, q] = c.particles().at(0);
  EXPECT_NEAR(c.w.get<dust::ParticleSpeed>(f)->current, 2.0f, 1e-5f);
  EXPECT_NEAR(q.direction.x, -1.0f, 1e-5f);  // half way from 3 to 2 pi - 3 is pi
  EXPECT_NEAR(q.direction.y, 0.0f, 1e-5f);
}

TEST(Particle, SpeedWithVelocityCarriesTheEmittersMotion) {
  Rig r;
  dust::ParticleSettings s = plain();
  s.shape.value = dust::EmissionShape::Directed{0.0f};
  s.motion.value = dust::Motion::SpeedWithVelocity{dust::RandomF32::fixed(3.0f), {0.0f, 4.0f}, {}};
  dust::ParticleSettings still = s;
  still.motion.value = dust::Motion::SpeedWithVelocity{dust::RandomF32::fixed(0.0f), {0.0f, 0.0f}, {}};
  r.burst(dust::Burst{s, 1, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  r.frame(0.0, 0.0);
  auto [e, p] = r.particles().at(0);
  EXPECT_NEAR(r.w.get<dust::ParticleSpeed>(e)->initial, 5.0f, 1e-5f);
  EXPECT_NEAR(p.direction.x, 0.6f, 1e-5f);
  EXPECT_NEAR(p.direction.y, 0.8f, 1e-5f);
  // A zero velocity keeps the shape's direction.
  Rig z;
  z.burst(dust::Burst{still, 1, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  z.frame(0.0, 0.0);
  EXPECT_EQ(std::get<1>(z.particles().at(0)).direction, (dust::Vec2{1.0f, 0.0f}));
}

// Local-space particles are children of the emitter and move with it; world-space ones stay put.
TEST(Particle, LocalSpaceFollowsTheEmitter) {
  Rig r;
  dust::ParticleSettings local = plain();
  local.local_space = true;
  local.on_spawn = dust::on_spawn_level_tag;
  dust::ParticleSettings world = plain();
  Entity le = r.emitter(emission(1.0f, 0.0f, true, local), Transform::from_xyz(1.0f, 1.0f, 0.0f));
  Entity we = r.emitter(emission(1.0f, 0.0f, true, world), Transform::from_xyz(1.0f, 1.0f, 0.0f));
  r.frame(1.0, 1.0);
  ASSERT_EQ(r.count(), 2u);
  r.w.get<Transform>(le)->translation = {5.0f, -2.0f, 0.0f};
  r.w.get<Transform>(we)->translation = {5.0f, -2.0f, 0.0f};
  r.w.get<dust::Emission>(le)->enabled = false;
  r.w.get<dust::Emission>(we)->enabled = false;
  r.frame(1.1, 0.1);
  int local_seen = 0;
  for (auto [e, p] : r.particles()) {
    const GlobalTransform& g = *r.w.get<GlobalTransform>(e);
    EXPECT_TRUE(r.w.has<kestrava::tags::Level>(e) == r.w.parent(e).has_value());
    if (r.w.parent(e) == le) {
      ++local_seen;
      EXPECT_FLOAT_EQ(g.translation.x, 5.0f);
      EXPECT_FLOAT_EQ(g.translation.y, -2.0f);
    } else {
      EXPECT_FLOAT_EQ(g.translation.x, 1.0f);
      EXPECT_FLOAT_EQ(g.translation.y, 1.0f);
    }
  }
  EXPECT_EQ(local_seen, 1);
  // Removing the emitter with its descendants takes its particles along.
  r.w.despawn_recursive(le);
  EXPECT_EQ(r.count(), 1u);
}

// However many emitters run flat out, the live count stays at the bound.
TEST(Particle, LiveCountIsBounded) {
  Rig r;
  for (int i = 0; i < 12; ++i) r.emitter(emission(1e6f, 0.0f, true));
  r.burst(dust::Burst{plain(), 5000, 0, 0.0f, 0.0f, dust::ReleaseCurve::Instant});
  r.frame(1.0, 1.0);
  EXPECT_EQ(r.count(), dust::max_live_particles);
  r.frame(2.0, 1.0);
  EXPECT_EQ(r.count(), dust::max_live_particles);
}

}  // namespace
