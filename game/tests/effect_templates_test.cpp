// The nine effect templates: the common form of their emitters, the worked values of the hit sparks,
// spawn puff, explosion, exit suction, gas stream and engine effects, and their insertion with the
// registry in a headless application where particles run outside play too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <variant>

#include "game/app/main.hpp"
#include "game/assets/registry.hpp"
#include "game/core/game_flow.hpp"
#include "game/core/tags.hpp"
#include "game/effects/templates/exit_suction_effect.hpp"
#include "game/effects/templates/hit_sparks_effect.hpp"
#include "game/effects/templates/rocket_engine_effect.hpp"
#include "game/effects/templates/rocket_engine_smoke_effect.hpp"
#include "game/effects/templates/rocket_explosion_effect.hpp"
#include "game/effects/templates/sliding_sparks_effect.hpp"
#include "game/effects/templates/spawn_effect.hpp"
#include "game/effects/templates/surface_dust_effect.hpp"
#include "game/effects/templates/surface_gas_stream_effect.hpp"
#include "game/tests/dust_rig.hpp"
#include "game/tests/test_support.hpp"
#include "platform/gfx/components.hpp"

namespace {

namespace dust = kestrava::dust;
using kestrava::test_support::Rig;
using platform::app::Entity;
using platform::app::GlobalTransform;
using platform::app::Transform;

// The tests compare this handle for equality to see that an effect passes its own image on to its
// emitter and sprites; none of them looks at the picture.
const dust::Handle<dust::Image> kDisk = dust::Handle<dust::Image>::loading("disk.png");

// Measures from the place of birth in the plane, ignoring z. Origin keeps that place while the
// particle moves, so tests of movement read Transform and compare it with this distance.
float dist_from(const dust::Particle& p, float x, float y) { return std::hypot(p.origin.x - x, p.origin.y - y); }

TEST(EffectTemplates, ContinuousEmittersStartSwitchedOffInTheCommonForm) {
  struct Case {
    const char* name;
    dust::EmissionBundle b;
    float rate;
    bool local;
  };
  // Goes to the two engine emitters, the ones whose builders take a mounting place as well as a
  // start time.
  const platform::app::Vec3 at{0.5f, -1.0f, 20.0f};
  const Case cases[] = {
      {"sliding sparks", kestrava::sliding_sparks_effect::SlidingSparksEffect{kDisk}.emitter(7.0f), 9.0f, false},
      {"surface dust", kestrava::surface_dust_effect::SurfaceDustEffect{kDisk}.emitter(7.0f), 4.0f, false},
      {"gas stream", kestrava::surface_gas_stream_effect::SurfaceGasStreamEffect{kDisk}.emitter(7.0f), 100.0f, false},
      {"engine", kestrava::rocket_engine_effect::RocketEngineEffect{kDisk}.emitter(at, 7.0f), 60.0f, true},
      {"smoke", kestrava::rocket_engine_smoke_effect::RocketEngineSmokeEffect{kDisk}.emitter(at, 7.0f), 20.0f, false},
      {"exit suction", kestrava::exit_suction_effect::ExitSuctionEffect{kDisk}.emitter(7.0f), 20.0f, false},
  };
  for (const Case& c : cases) {
    const dust::Emission& e = c.b.emission;
    EXPECT_FALSE(e.enabled) << c.name;
    EXPECT_EQ(e.rate, c.rate) << c.name;
    // Exact equality holds because both sides come from the same float division; a period worked
    // out in double and then narrowed could differ in the last bit.
    EXPECT_EQ(e.period, 1.0f / c.rate) << c.name;
    // The start time given to the builder becomes the last emission, so no debt runs from time
    // zero. With 0 here, a rate of 100 first run switched on at 7 s would owe 700 particles.
    EXPECT_EQ(e.last_emission, 7.0f) << c.name;
    // The engine flame alone is local, which makes its particles children of the emitter; the
    // other five leave theirs in world space.
    EXPECT_EQ(e.settings.local_space, c.local) << c.name;
    EXPECT_EQ(e.settings.on_spawn, &dust::on_spawn_level_tag) << c.name;
    EXPECT_EQ(e.settings.image, kDisk) << c.name;
    // The value is 1/32, exact in binary, so comparing without a tolerance is sound.
    EXPECT_EQ(c.b.transform.scale, (platform::app::Vec3{0.03125f, 0.03125f, 0.03125f})) << c.name;
    EXPECT_EQ(c.b.transform.rotation, 0.0f) << c.name;
    EXPECT_EQ(c.b.visibility, platform::app::Visibility::Inherited) << c.name;
  }
  // Index 3 is the engine row, so reordering the table means changing this index.
  EXPECT_EQ(cases[3].b.transform.translation, at);
}

TEST(EffectTemplates, HitSparksCountByStrengthAllAtOnce) {
  const kestrava::hit_sparks_effect::HitSparksEffect fx{kDisk};
  // The counts fit 2 + 4k cut to a whole number: 0.99 gives 5.96 and so 5, where rounding would
  // give 6. The sixth spark needs full strength.
  for (auto [k, want] : std::vector<std::pair<float, uint64_t>>{{0.0f, 2}, {0.5f, 4}, {0.99f, 5}, {1.0f, 6}}) {
    // A fresh world for each strength keeps the sparks of the last one out of the count.
    Rig r;
    const float angle = 2.0f;
    dust::BurstBundle b = fx.burst({3.0f, -4.0f}, angle, k, 1.0f);
    EXPECT_EQ(b.burst.total, want) << k;
    EXPECT_EQ(b.transform.translation, (platform::app::Vec3{3.0f, -4.0f, 20.0001f}));
    r.spawn(std::move(b));
    // The frame falls exactly on the burst's start time, so the full count below means that
    // nothing is held back for a later frame.
    r.frame(1.0, 0.01);
    ASSERT_EQ(r.count(), want) << k;
    for (auto [e, p] : r.particles()) {
      // Within 100 degrees either side of the given angle.
      const float off = std::remainder(std::atan2(p.direction.y, p.direction.x) - angle, 2.0f * std::numbers::pi_v<float>);
      // The limit is 100 degrees in radians. The remainder matters because atan2 wraps at pi: a
      // spark at 2 + 1.7 = 3.7 reads as about -2.58, a raw difference of -4.58, which folds back
      // to 1.7.
      EXPECT_LE(std::abs(off), 1.7453293f + 1e-5f);
      EXPECT_EQ(r.w.get<platform::gfx::Sprite>(e)->image, kDisk);
      EXPECT_TRUE(r.w.has<kestrava::tags::Level>(e));
    }
  }
}

TEST(EffectTemplates, SpawnPuffReleasesMostlyAtOnceOnARingAndIsGoneAfterItsLife) {
  Rig r;
  Entity burst = r.spawn(kestrava::spawn_effect::SpawnEffect{kDisk}.burst(2.0f, 3.0f, 0.0f));
  // At the start time itself the progress is 0, so a curve that grows from zero releases nothing
  // yet; an Instant one would give all 40 here.
  r.frame(0.0, 0.0);
  EXPECT_EQ(r.count(), 0u);
  r.frame(0.01, 0.01);  // a third of the release time: 1 - (2/3)^3 of 40
  // The fraction is 0.7037, and 0.7037 * 40 = 28.1 is cut to 28.
  EXPECT_EQ(r.count(), 28u);
  r.frame(0.03, 0.02);
  EXPECT_EQ(r.count(), 40u);
  // The frame that reaches the end of the release first emits the remaining 12 and then removes
  // the burst, while its particles live on.
  EXPECT_FALSE(r.w.is_alive(burst));
  for (auto [e, p] : r.particles()) {
    EXPECT_GE(dist_from(p, 2.0f, 3.0f), 0.2f - 1e-5f);
    EXPECT_LE(dist_from(p, 2.0f, 3.0f), 0.6f + 1e-5f);
    EXPECT_EQ(p.origin.z, 20.0001f);
    EXPECT_EQ(r.w.get<platform::gfx::Sprite>(e)->color, dust::Color::black());
  }
  r.frame(0.15, 0.12);
  // They fly outward.
  for (auto [e, p] : r.particles()) {
    const Transform& t = *r.w.get<Transform>(e);
    EXPECT_GT(std::hypot(t.translation.x - 2.0f, t.translation.y - 3.0f), dist_from(p, 2.0f, 3.0f));
  }
  // The last particles were born at 0.03, so by now they are 0.31 s old and the earlier ones
  // older; an empty world bounds the lifetime by that.
  r.frame(0.34, 0.19);
  EXPECT_EQ(r.count(), 0u);
}

TEST(EffectTemplates, ExplosionLayersAndCounts) {
  const kestrava::rocket_explosion_effect::RocketExplosionEffect fx{kDisk};
  bool three = false;
  bool four = false;
  // Layers 0 and 3 draw their count at random, so 40 rounds give 80 draws in which both 3 and 4
  // have to turn up for the check after the loop.
  for (int i = 0; i < 40; ++i) {
    const auto b = fx.bursts(5.0f);
    for (std::size_t k : {0u, 3u}) {
      // The conditional below picks one of the two flags as an assignable variable, so each draw
      // marks the count it saw.
      EXPECT_TRUE(b[k].burst.total == 3 || b[k].burst.total == 4);
      (b[k].burst.total == 3 ? three : four) = true;
    }
    EXPECT_EQ(b[1].burst.total, 30u);
    EXPECT_EQ(b[2].burst.total, 10u);
    // These depths are relative to the parent the bursts will hang from. The first three layers
    // must rise strictly, and the last is held to a narrow band of its own.
    const float z[4] = {b[0].transform.translation.z, b[1].transform.translation.z, b[2].transform.translation.z,
                        b[3].transform.translation.z};
    EXPECT_LT(z[0], z[1]);
    EXPECT_LT(z[1], z[2]);
    EXPECT_GE(z[3], 0.0003f);
    EXPECT_LT(z[3], 0.0004f);
    for (const auto& x : b) EXPECT_EQ(x.burst.start, 5.0f);
    EXPECT_TRUE(std::holds_alternative<dust::DirectionMode::Fixed>(b[3].burst.settings.direction.value));
  }
  EXPECT_TRUE(three && four);

  // The whole explosion runs out: every burst goes, and so do its particles after their lives.
  Rig r;
  Entity root = r.w.spawn(Transform::from_xyz(1.0f, 1.0f, 20.0f), GlobalTransform{});
  // The bursts are moved into the world, and fx.bursts returns a temporary that lives until the
  // loop ends.
  for (auto& b : fx.bursts(0.0f)) r.w.add_child(root, r.spawn(std::move(b)));
  double now = 0.0;
  std::size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    r.frame(now += 0.01, 0.01);
    // The peak is kept because the count falls back to zero before the loop is over.
    most = std::max(most, r.count());
  }
  // The smallest possible draw is 3 + 30 + 10 + 3 = 46, so at some frame all four layers must have
  // been alive together.
  EXPECT_GE(most, 46u);
  EXPECT_EQ(r.count(), 0u);
  EXPECT_TRUE(r.w.query<const dust::Burst>().empty());
}

TEST(EffectTemplates, ExitSuctionColoursAndInwardPull) {
  dust::EmissionBundle b = kestrava::exit_suction_effect::ExitSuctionEffect{kDisk}.emitter(0.0f);
  EXPECT_GE(b.transform.translation.z, 0.0001f);
  EXPECT_LT(b.transform.translation.z, 0.0002f);
  const auto& start = std::get<dust::ColorSource::Oklch>(b.emission.settings.color.value).color;
  const auto& curve = std::get<dust::ColorCurve::Color>(b.emission.settings.color_over_lifetime.value);
  EXPECT_NEAR(start.lightness, 0.9124f, 1e-3f);
  EXPECT_EQ(start.chroma, 0.0f);
  EXPECT_NEAR(start.hue, 107.5f, 0.2f);
  // The target is about 1.2 * 0.9124 = 1.095, above the normal range of lightness; the conversion
  // to sRGB clamps the channels it pushes past 1.
  EXPECT_NEAR(curve.target.lightness, 1.2f * start.lightness, 1e-6f);
  EXPECT_NEAR(curve.target.chroma, 0.0959f, 1e-3f);
  // Colour curves ease the hue as a plain number, so equal ends keep it still while the chroma
  // grows from grey to the full colour.
  EXPECT_EQ(curve.target.hue, start.hue);
  EXPECT_EQ(curve.target.alpha, 1.0f);

  // As a child of an exit at (3, 4): the ring is in world units around the centre, not scaled.
  Rig r;
  Entity exit = r.w.spawn(Transform::from_xyz(3.0f, 4.0f, 9.0f), GlobalTransform{});
  b.emission.enabled = true;
  Entity e = r.spawn(std::move(b));
  r.w.add_child(exit, e);
  // Rig::spawn propagated before the emitter had a parent, and frame propagates after its systems
  // have run. This pass puts the emitter at the exit before its first particle is placed.
  platform::app::propagate_transforms(r.w);
  // At 20 per second the period is 0.05 s, so 0.06 s covers one emission and not two.
  r.frame(0.06, 0.06);
  ASSERT_EQ(r.count(), 1u);
  auto [pe, p] = r.particles().at(0);
  const float d0 = dist_from(p, 3.0f, 4.0f);
  EXPECT_GE(d0, 1.0f - 1e-4f);
  EXPECT_LE(d0, 1.4f + 1e-4f);
  // Switched off so that the long step below adds no newcomers.
  r.w.get<dust::Emission>(e)->enabled = false;
  r.frame(0.65, 0.59);  // age 0.983
  const Transform& t = *r.w.get<Transform>(pe);
  // Its Transform is in world units, as the particle has no parent. A birth distance of 1.0 to 1.4
  // leaves 0.05 to 0.45, so the pull stops short of the centre instead of carrying the particle
  // through it.
  EXPECT_NEAR(std::hypot(t.translation.x - 3.0f, t.translation.y - 4.0f), d0 - 0.95f, 0.01f);
}

TEST(EffectTemplates, GasPuffsStartAndEndWithNoSize) {
  Rig r;
  dust::EmissionBundle b = kestrava::surface_gas_stream_effect::SurfaceGasStreamEffect{kDisk}.emitter(0.0f);
  b.emission.enabled = true;
  Entity e = r.spawn(std::move(b));
  r.frame(0.05, 0.05);
  // Five periods of 0.01 s fit in the first frame.
  ASSERT_EQ(r.count(), 5u);
  for (auto [pe, p] : r.particles()) {
    EXPECT_EQ(r.w.get<Transform>(pe)->scale.x, 0.0f);
    // The emitter's scale of 1/32 goes into the particle's own size, giving at least 0.12 / 32 =
    // 0.00375, even though the size shown at birth is zero.
    EXPECT_GT(p.initial_scale.x, 0.12f * 0.03125f - 1e-7f);
  }
  r.w.get<dust::Emission>(e)->enabled = false;
  r.frame(0.4, 0.35);
  // A frame of no length lets the curves work from the ages the previous frame set, without making
  // the puffs any older.
  r.frame(0.4, 0.0);
  float biggest = 0.0f;
  for (auto [pe, p] : r.particles()) biggest = std::max(biggest, r.w.get<Transform>(pe)->scale.x);
  EXPECT_GT(biggest, 0.0f);
}

TEST(EffectTemplates, FlameFollowsTheRocketAndSmokeTurnsWithIt) {
  Rig r;
  const kestrava::rocket_engine_effect::RocketEngineEffect flame_fx{kDisk};
  EXPECT_EQ(flame_fx.color, (dust::OklchColor{0.968f, 0.2f, 109.7692f, 1.0f}));
  // The rocket, turned a quarter to the left: "down" in its frame is +x in the world.
  Transform pose = Transform::from_xyz(0.0f, 0.0f, 20.0f);
  pose.rotation = std::numbers::pi_v<float> / 2.0f;
  Entity rocket = r.w.spawn(pose, GlobalTransform{});
  dust::EmissionBundle flame = flame_fx.emitter({0.0f, -0.5f, 0.001f}, 0.0f);
  dust::EmissionBundle smoke =
      kestrava::rocket_engine_smoke_effect::RocketEngineSmokeEffect{kDisk}.emitter({0.0f, -0.5f, -0.001f}, 0.0f);
  flame.emission.enabled = true;
  smoke.emission.enabled = true;
  Entity fe = r.spawn(std::move(flame));
  Entity se = r.spawn(std::move(smoke));
  r.w.add_child(rocket, fe);
  r.w.add_child(rocket, se);
  // Rocket and emitters are linked by now, so this pass gives both emitters the turned pose that
  // the smoke takes its world position and direction from.
  platform::app::propagate_transforms(r.w);
  r.frame(0.05, 0.05);
  r.w.get<dust::Emission>(fe)->enabled = false;
  r.w.get<dust::Emission>(se)->enabled = false;
  std::size_t flames = 0;
  // The parent tells the two kinds apart. For the smoke, a cone of 10 degrees either side allows
  // cos 10 = 0.985, which is within the 0.016 tolerance around 1.
  for (auto [e, p] : r.particles()) {
    if (r.w.parent(e) == fe) {
      ++flames;
      // A flame's direction stays in the emitter's frame, still straight down. It is written with
      // cos and sin because the cosine of the rounded angle is a tiny non-zero number, and this
      // comparison is exact.
      EXPECT_EQ(p.direction, (dust::Vec2{std::cos(-1.5707964f), std::sin(-1.5707964f)}));
    } else {
      // Cone 10 degrees about straight down, turned with the rocket.
      EXPECT_NEAR(p.direction.x, 1.0f, 0.016f);
      // A quarter turn maps (x, y) to (-y, x), so the mount at (0, -0.5) lands at (0.5, 0).
      EXPECT_NEAR(p.origin.x, 0.5f, 1e-5f);
      EXPECT_NEAR(p.origin.y, 0.0f, 1e-5f);
    }
  }
  // 60 per second over 0.05 s.
  EXPECT_EQ(flames, 3u);
  // Moving the rocket carries the flame along, not the smoke.
  r.w.get<Transform>(rocket)->translation = {10.0f, 0.0f, 20.0f};
  // No time passes, so nothing flies or ages; what changes is the propagation at the end of the
  // frame, which hands the rocket's new place down to its children.
  r.frame(0.05, 0.0);
  for (auto [e, p] : r.particles()) {
    // The global position is needed here, since a flame's own Transform is relative to its
    // emitter.
    const float x = r.w.get<GlobalTransform>(e)->translation.x;
    if (r.w.parent(e) == fe) {
      EXPECT_GT(x, 10.0f);
    } else {
      EXPECT_LT(x, 2.0f);
    }
  }
}

// The headless application: the templates come with the registry, and particles run in the loading
// state as in any other.
TEST(EffectTemplates, InsertedWithTheRegistryAndParticlesRunOutsidePlay) {
  // Declared before the application, so it is destroyed after it.
  kestrava::test_support::DataHome home;
  platform::app::App app = kestrava::main::build_app(
      {krlevels::LevelSet{}, {"https://127.0.0.1:9", "", std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)},
       std::filesystem::path(KR_SOURCE_DIR) / "assets"});
  // Game time moves in fixed steps of 10 ms per update, which lets the update counts further down
  // stand for durations.
  app.insert_resource(platform::app::TimeUpdateStrategy{std::chrono::milliseconds(10)});
  auto& w = app.world();
  // Loading is awaited in real time, with a short sleep between updates; the deadline turns a load
  // that never finishes into a failed assertion instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!w.contains_resource<kestrava::registry::Registry>() && std::chrono::steady_clock::now() < deadline) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(w.contains_resource<kestrava::registry::Registry>());
  const auto& reg = w.resource<kestrava::registry::Registry>();
  EXPECT_EQ(w.resource<kestrava::spawn_effect::SpawnEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::hit_sparks_effect::HitSparksEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::sliding_sparks_effect::SlidingSparksEffect>().image, reg.disk_image);
  // Surface dust is the exception among the nine: it takes the block image, not the disk.
  EXPECT_EQ(w.resource<kestrava::surface_dust_effect::SurfaceDustEffect>().image, reg.block_image);
  EXPECT_EQ(w.resource<kestrava::surface_gas_stream_effect::SurfaceGasStreamEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::rocket_explosion_effect::RocketExplosionEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::rocket_engine_effect::RocketEngineEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::rocket_engine_smoke_effect::RocketEngineSmokeEffect>().image, reg.disk_image);
  EXPECT_EQ(w.resource<kestrava::exit_suction_effect::ExitSuctionEffect>().image, reg.disk_image);

  // Loading has already advanced the clock, so the burst has to start from its present reading,
  // not from zero.
  const float now = w.resource<platform::app::VirtualTime>().elapsed_secs();
  platform::app::Commands c = w.commands();
  dust::spawn_emitter(c, w.resource<kestrava::spawn_effect::SpawnEffect>().burst(0.0f, 0.0f, now));
  // The spawn is a deferred command and takes effect here, before the next update.
  w.flush();
  // 50 ms outlasts the 0.03 s release, so all 40 particles are out and the burst is gone, but none
  // has reached the end of its life.
  for (int i = 0; i < 5; ++i) app.update();
  const auto sprites = w.query<const platform::gfx::Sprite, const dust::Particle, platform::app::With<kestrava::tags::Level>>();
  EXPECT_EQ(sprites.size(), 40u);
  EXPECT_TRUE(w.query<const dust::Burst>().empty());
  // Another 0.4 s exceeds the particles' life, so an empty query shows that ageing and removal
  // also run outside play.
  for (int i = 0; i < 40; ++i) app.update();
  EXPECT_TRUE(w.query<const dust::Particle>().empty());
}

}  // namespace
