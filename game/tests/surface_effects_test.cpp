// The effects that follow the rocket: the gas streams' ray below it (hit point, angles, spread, speed
// and rate, no stream without fixed ground in reach), the sliding dust's side and direction, the
// sparks' switch and rate, the exhaust following its engine and the rocket's visibility, and the
// sliding holders following the contact points. Each case builds the rocket's real entity tree over a
// small hand-made level; a flight of the tutorial checks the systems are part of play.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/rng.hpp"
#include "game/core/tags.hpp"
#include "game/effects/dust.hpp"
#include "game/play/level_loading.hpp"
#include "game/play/update.hpp"
#include "game/tests/play_fixture.hpp"
#include "platform/app/time.hpp"
#include "platform/app/visibility.hpp"

namespace {

namespace comp = kestrava::components;
namespace dust = kestrava::dust;
namespace tags = kestrava::tags;
namespace update = kestrava::update;
using gameplay_sim::Iso2d;
using gameplay_sim::Level;
using gameplay_sim::LevelItem;
using platform::app::Entity;
using platform::app::Transform;
using platform::app::Visibility;
using platform::app::With;
using platform::app::World;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;

Iso2d pose(float degrees, float x, float y) { return {std::cos(degrees * kDeg), std::sin(degrees * kDeg), x, y}; }

// A wide box whose top face passes through the origin, turned by `degrees`.
LevelItem ground(float degrees = 0.0f) {
  const float c = std::cos(degrees * kDeg);
  const float s = std::sin(degrees * kDeg);
  // The centre half a unit below the top face, along the face's normal (-s, c).
  return {LevelItem::BoxPlatform{{c, s, 0.5f * s, -0.5f * c}, 20.0f, 0.5f}};
}

LevelItem crystal(float x, float y) { return {LevelItem::Crystal{{x, y}}}; }

// The rocket's entity tree as play builds it, over a level made for the case; the systems run by hand.
class Scene {
 public:
  Scene(Iso2d rocket, std::vector<LevelItem> items) {
    w.insert_resource(platform::app::VirtualTime{});
    w.insert_resource(kestrava::rng::Rng{std::mt19937(29)});
    w.insert_resource(kestrava::sliding_sparks_effect::SlidingSparksEffect{});
    w.insert_resource(kestrava::surface_dust_effect::SurfaceDustEffect{});
    w.insert_resource(kestrava::surface_gas_stream_effect::SurfaceGasStreamEffect{});
    w.insert_resource(kestrava::rocket_engine_effect::RocketEngineEffect{});
    w.insert_resource(kestrava::rocket_engine_smoke_effect::RocketEngineSmokeEffect{});
    w.insert_resource(kestrava::spawn_effect::SpawnEffect{});
    Level level;
    level.id = "surface-effects";
    level.rocket = rocket;
    level.items = std::move(items);
    auto& sim = w.insert_resource(kestrava::resources::Simulation{gameplay_sim::LevelSim::new_sim(level).value()}).sim;
    sim.update_query_pipeline();
    platform::app::Commands c = w.commands();
    kestrava::level_loading::load_rocket(w, c);
    settle();
  }

  gameplay_sim::LevelSim& sim() { return w.resource<kestrava::resources::Simulation>().sim; }
  Entity rocket() { return one<With<tags::Rocket>>(); }
  comp::RocketState& state() { return *w.get<comp::RocketState>(rocket()); }
  void engines(bool a, bool b) {
    w.get<comp::RocketEngineState>(rocket())->on = {a, b};
    for (auto [fire] : w.query<comp::RocketEngineFireEffect>()) fire.on = fire.engine == 0 ? a : b;
  }
  void contact(size_t side, float x, float y) { sim().rocket.contacts[side] = gameplay_sim::SideContact{{x, y}, {0, 1}}; }

  template <typename... Terms>
  Entity one() {
    auto rows = w.query<Entity, Terms...>();
    EXPECT_EQ(rows.size(), 1u);
    return std::get<0>(rows.at(0));
  }
  template <typename Tag>
  Entity tail(uint32_t side) {
    for (auto [e, t] : w.query<Entity, const comp::TailIndex, With<Tag>>()) {
      if (t.side == side) return e;
    }
    ADD_FAILURE() << "no emitter of side " << side;
    return {};
  }
  dust::Emission& emission(Entity e) { return *w.get<dust::Emission>(e); }
  Transform& holder_of(Entity e) { return *w.get<Transform>(*w.parent(e)); }

  void settle() {
    w.flush();
    platform::app::propagate_transforms(w);
    platform::app::propagate_visibility(w);
  }
  void run(void (*system)(World&)) {
    system(w);
    settle();
  }

  World w;
};

float speed_lo(const dust::Emission& e) { return std::get<dust::Motion::Speed>(e.settings.motion.value).speed.a; }
float speed_hi(const dust::Emission& e) { return std::get<dust::Motion::Speed>(e.settings.motion.value).speed.b; }
const dust::EmissionShape::Cone& cone(const dust::Emission& e) {
  return std::get<dust::EmissionShape::Cone>(e.settings.shape.value);
}
// The difference of two angles brought into (-pi, pi].
float angle_diff(float a, float b) { return std::remainder(a - b, 2.0f * kPi); }

struct GasCase {
  const char* name;
  Iso2d rocket;
  std::vector<LevelItem> items;
  bool a, b;  // engines
  // Expected when a stream blows: hit point, then per kind (A, B) angle and spread in degrees, the
  // lower speed bound and the rate.
  bool blows;
  float px = 0, py = 0;
  float angle[2]{}, spread[2]{}, speed[2]{}, rate[2]{};
};

TEST(SurfaceGasStream, RaysBelowTheRocket) {
  constexpr float tau = (0.5f - 0.4432f) / 1.5f;
  const float slow = 0.667f * (4.0f - 2.0f * tau) * 0.75f;
  const float fast = (4.0f - 2.0f * tau) * 0.75f;
  const float rate = 10.0f + 90.0f * 0.75f * (1.0f - tau);  // 74.944
  const GasCase cases[] = {
      {"upright 0.5 above flat ground, one engine", pose(0, 2, 0.5f), {ground()}, true, false,
       true, 2, 0, {14.75f, 165.25f}, {14.75f, 14.75f}, {slow, slow}, {rate, rate}},
      {"the same with both engines: only the speed changes", pose(0, 2, 0.5f), {ground()}, true, true,
       true, 2, 0, {14.75f, 165.25f}, {14.75f, 14.75f}, {fast, fast}, {rate, rate}},
      {"engine B alone blows both streams too", pose(0, 2, 0.5f), {ground()}, false, true,
       true, 2, 0, {14.75f, 165.25f}, {14.75f, 14.75f}, {slow, slow}, {rate, rate}},
      // The ray starts inside the box: the rocket's up axis stands in for the normal, so the
      // streams leave square to the rocket's own axis.
      {"ray starting inside the ground", pose(20, 0, 0.3f), {ground()}, true, true,
       true, 0.1515829f, -0.1164710f, {34.75f, -174.75f}, {14.75f, 14.75f}, {3.0f, 3.0f}, {77.5f, 77.5f}},
      // Turned 30 degrees anticlockwise at height 1: the down axis meets the ground at tan 30.
      {"tilted rocket", pose(30, 0, 1.0f), {ground()}, true, true,
       true, 0.5773503f, 0, {5.0f, 155.5f}, {5.0f, 24.5f}, {3.0513326f, 1.5256663f}, {57.309968f, 33.654984f}},
      // Upright over a slope rising at 30 degrees, its top face through the origin.
      {"upright over a slope", pose(0, 0, 1.0f), {ground(30)}, true, true,
       true, 0, 0, {54.5f, -155.0f}, {24.5f, 5.0f}, {1.6288f, 3.2576f}, {38.296f, 66.592f}},
      {"ground beyond reach", pose(0, 0, 2.0f), {ground()}, true, true, false, 0, 0, {}, {}, {}, {}},
      {"only a crystal below", pose(0, 0, 2.0f), {crystal(0, 1.0f)}, true, true, false, 0, 0, {}, {}, {}, {}},
      {"engines off", pose(0, 2, 0.5f), {ground()}, false, false, false, 0, 0, {}, {}, {}, {}},
  };
  for (const GasCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.rocket, c.items);
    s.engines(c.a, c.b);
    const Entity streams[2] = {s.one<With<tags::SurfaceGasStreamEffectA>>(), s.one<With<tags::SurfaceGasStreamEffectB>>()};
    // A stream left on from an earlier frame must go off too.
    for (Entity e : streams) s.emission(e).enabled = true;
    s.run(update::sync_surface_gas_stream_effect);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "kind A" : "kind B");
      const dust::Emission& e = s.emission(streams[k]);
      ASSERT_EQ(e.enabled, c.blows);
      if (!c.blows) continue;
      const Transform& holder = s.holder_of(streams[k]);
      EXPECT_NEAR(holder.translation.x, c.px, 1e-4f);
      EXPECT_NEAR(holder.translation.y, c.py, 1e-4f);
      EXPECT_NEAR(holder.translation.z, 20.0001f, 1e-4f);  // kept
      EXPECT_NEAR(angle_diff(cone(e).angle, c.angle[k] * kDeg), 0.0f, 1e-4f);
      EXPECT_NEAR(cone(e).spread, c.spread[k] * kDeg, 1e-4f);
      EXPECT_NEAR(speed_lo(e), c.speed[k], 1e-4f);
      EXPECT_NEAR(speed_hi(e), c.speed[k] * 1.6675f, 1e-4f);
      EXPECT_NEAR(e.rate, c.rate[k], 1e-3f);
      EXPECT_FLOAT_EQ(e.period, 1.0f / e.rate);
    }
  }
}

TEST(SurfaceGasStream, StopsWhenTheRocketBodyIsGone) {
  Scene s(pose(0, 2, 0.5f), {ground()});
  s.engines(true, true);
  s.run(update::sync_surface_gas_stream_effect);
  const Entity a = s.one<With<tags::SurfaceGasStreamEffectA>>();
  ASSERT_TRUE(s.emission(a).enabled);
  auto& world = s.sim().world;
  world.bodies.remove(s.sim().rocket.body, world.islands, world.colliders, world.impulse_joints,
                      world.multibody_joints, true);
  s.run(update::sync_surface_gas_stream_effect);
  EXPECT_FALSE(s.emission(a).enabled);
}

struct DustCase {
  const char* name;
  bool a, b, moving_right;
  float slide;
  int side;  // the enabled side, -1 for none
  float sign;
};

TEST(SurfaceDust, SideAndDirection) {
  const DustCase cases[] = {
      {"A only, moving right", true, false, true, 3.1f, 0, 1},
      {"A only, moving left", true, false, false, 3.1f, 0, -1},
      {"both, moving right: the side moved towards", true, true, true, 3.1f, 1, 1},
      {"both, moving left", true, true, false, 3.1f, 0, -1},
      {"B only, moving right", false, true, true, 3.1f, 1, 1},
      {"B only, moving left", false, true, false, 3.1f, 1, -1},
      {"too slow", true, false, true, 2.9f, -1, 1},
      {"fast", false, true, false, 12.5f, 1, -1},
  };
  for (const DustCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(pose(0, 0, 0.5f), {ground()});
    if (c.a) s.contact(0, -0.3f, 0);
    if (c.b) s.contact(1, 0.3f, 0);
    const float motion = 0.3f;
    s.state() = {c.slide, motion, c.moving_right};
    const Entity dust[2] = {s.tail<tags::SurfaceDustEffect>(0), s.tail<tags::SurfaceDustEffect>(1)};
    // Every frame draws a new offset between 2 and 45 degrees to the sign's side of the motion.
    for (int frame = 0; frame < 20; ++frame) {
      s.run(update::sync_surface_dust_effect);
      for (int side = 0; side < 2; ++side) {
        const dust::Emission& e = s.emission(dust[side]);
        EXPECT_EQ(e.enabled, side == c.side) << "side " << side;
        const dust::Vec2 d = std::get<dust::DirectionMode::Fixed>(e.settings.direction.value).direction;
        const float off = c.sign * angle_diff(std::atan2(d.y, d.x), motion);
        EXPECT_GE(off, 2.0f * kDeg - 1e-5f);
        EXPECT_LE(off, 45.0f * kDeg + 1e-5f);
        EXPECT_FLOAT_EQ(speed_lo(e), 1.2f * c.slide);
        EXPECT_FLOAT_EQ(speed_hi(e), 1.6f * c.slide);
      }
    }
  }
}

TEST(SurfaceDust, NoContactNoDust) {
  Scene s(pose(0, 0, 0.5f), {ground()});
  s.state() = {5.0f, 0.0f, true};
  for (int side = 0; side < 2; ++side) s.emission(s.tail<tags::SurfaceDustEffect>(side)).enabled = true;
  s.run(update::sync_surface_dust_effect);
  for (int side = 0; side < 2; ++side) EXPECT_FALSE(s.emission(s.tail<tags::SurfaceDustEffect>(side)).enabled);
}

struct SparksCase {
  bool a, b;
  float slide;
  bool on[2];
  float rate;
};

TEST(SlidingSparks, OnlyWhileSlidingFastOnATouchingSide) {
  const SparksCase cases[] = {
      {true, true, 0.0f, {false, false}, 9.0f},       // the rate is written while off
      {true, false, 2.9f, {false, false}, 17.7f},
      {true, false, 3.1f, {true, false}, 18.3f},
      {false, true, 6.0f, {false, true}, 27.0f},
      {true, true, 12.0f, {true, true}, 45.0f},
      {true, true, 40.0f, {true, true}, 45.0f},
      {false, false, 8.0f, {false, false}, 33.0f},
  };
  for (const SparksCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "contacts " << c.a << c.b << " slide " << c.slide);
    Scene s(pose(0, 0, 0.5f), {ground()});
    if (c.a) s.contact(0, -0.3f, 0);
    if (c.b) s.contact(1, 0.3f, 0);
    s.state().slide_speed = c.slide;
    s.run(update::sync_sliding_sparks_effect);
    for (uint32_t side = 0; side < 2; ++side) {
      const dust::Emission& e = s.emission(s.tail<tags::SlidingSparksEffect>(side));
      EXPECT_EQ(e.enabled, c.on[side]) << "side " << side;
      EXPECT_NEAR(e.rate, c.rate, 1e-4f);
      EXPECT_FLOAT_EQ(e.period, 1.0f / e.rate);
    }
  }
}

TEST(SlidingEffectPosition, HoldersFollowTheirContactAndStayAfterLiftOff) {
  Scene s(pose(0, 0, 0.5f), {ground()});
  auto holders = [&](uint32_t side) {
    std::vector<Entity> out;
    for (auto [e, t] : s.w.query<Entity, const comp::TailIndex, With<tags::SlidingEffect>>()) {
      if (t.side == side) out.push_back(e);
    }
    EXPECT_EQ(out.size(), 2u);  // the sparks' and the dust's
    return out;
  };
  auto at = [&](Entity e) { return s.w.get<Transform>(e)->translation; };

  s.contact(0, -1.25f, 0.5f);
  s.run(update::sync_sliding_effect_position);
  for (Entity e : holders(0)) EXPECT_EQ(at(e), (platform::app::Vec3{-1.25f, 0.5f, 30.0f}));
  for (Entity e : holders(1)) EXPECT_EQ(at(e), (platform::app::Vec3{0.0f, 0.0f, 30.0f}));

  s.sim().rocket.contacts = {};
  s.contact(1, 2.0f, -0.75f);
  s.run(update::sync_sliding_effect_position);
  for (Entity e : holders(0)) EXPECT_EQ(at(e), (platform::app::Vec3{-1.25f, 0.5f, 30.0f}));
  for (Entity e : holders(1)) EXPECT_EQ(at(e), (platform::app::Vec3{2.0f, -0.75f, 30.0f}));
  // The emitters sit on their holders.
  const Entity sparks = s.tail<tags::SlidingSparksEffect>(1);
  EXPECT_FLOAT_EQ(s.w.get<platform::app::GlobalTransform>(sparks)->translation.x, 2.0f);
}

TEST(Exhaust, FollowsItsEngineWhileTheRocketIsShown) {
  struct Case {
    bool a, b;
    Visibility rocket;
    bool on[2];
  };
  const Case cases[] = {
      {true, false, Visibility::Visible, {true, false}},
      {false, true, Visibility::Inherited, {false, true}},
      {true, true, Visibility::Visible, {true, true}},
      {true, true, Visibility::Hidden, {false, false}},
      {false, false, Visibility::Visible, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "engines " << c.a << c.b << " visibility " << int(c.rocket));
    Scene s(pose(0, 0, 0.5f), {ground()});
    s.engines(c.a, c.b);
    *s.w.get<Visibility>(s.rocket()) = c.rocket;
    s.settle();
    s.run(update::exhaust_effect);
    auto rows = s.w.query<Entity, const dust::Emission, With<tags::Exhaust>>();
    ASSERT_EQ(rows.size(), 4u);  // two flames, two smoke trails
    for (auto [e, emission] : rows) {
      const uint32_t engine = s.w.get<comp::RocketEngineFireEffect>(*s.w.parent(e))->engine;
      EXPECT_EQ(emission.enabled, c.on[engine]) << "engine " << engine;
    }
  }
}

// The tutorial flown through the game's own tick: the exhaust always matches its engine and the
// rocket's visibility (as the frame before propagated it), the gas streams blow while the rocket
// takes off from the ground, and none of these effects is left on once the run has finished.
TEST(SurfaceEffectsInPlay, FollowTheTutorialFlight) {
  kestrava::test_support::PlayApp p;
  World& w = p.world();
  p.enter_tutorial();
  const auto text = kestrava::test_support::read_text_file(std::string(KR_SOURCE_DIR) +
                                                           "/tools/leveltool/solutions/" +
                                                           krlevels::tutorial_level().id + ".txt");
  ASSERT_TRUE(text);
  p.script() = kestrava::test_support::script_from(*text);
  const Entity rocket = std::get<0>(w.query<Entity, With<tags::Rocket>>().at(0));
  auto shown = [&] {
    const auto* v = w.get<platform::app::InheritedVisibility>(rocket);
    return v && v->visible;
  };
  int flame_frames = 0;
  int stream_frames = 0;
  std::optional<uint32_t> finished;
  while (!finished && p.sim().tick < 20'000) {
    const bool was_shown = shown();
    p.app().update();
    const auto& sent = w.events<kestrava::events::SubmitSolution>().all();
    if (!sent.empty()) finished = sent.back().get().tick_count;
    for (auto [e, emission] : w.query<Entity, const dust::Emission, With<tags::Exhaust>>()) {
      const bool on = w.get<comp::RocketEngineFireEffect>(*w.parent(e))->on;
      EXPECT_EQ(emission.enabled, on && was_shown) << "tick " << p.sim().tick;
      flame_frames += emission.enabled;
    }
    for (auto [emission] : w.query<const dust::Emission, With<tags::SurfaceGasStreamEffectA>>()) {
      stream_frames += emission.enabled;
    }
  }
  ASSERT_TRUE(finished);
  EXPECT_GT(flame_frames, 0);
  EXPECT_GT(stream_frames, 0);
  for (int i = 0; i < 3; ++i) p.app().update();
  auto any_on = [&]<typename Tag>(Tag) {
    bool on = false;
    for (auto [emission] : w.query<const dust::Emission, With<Tag>>()) on = on || emission.enabled;
    return on;
  };
  EXPECT_FALSE(any_on(tags::Exhaust{}));
  EXPECT_FALSE(any_on(tags::SurfaceGasStreamEffectA{}));
  EXPECT_FALSE(any_on(tags::SurfaceGasStreamEffectB{}));
  EXPECT_FALSE(any_on(tags::SurfaceDustEffect{}));
  EXPECT_FALSE(any_on(tags::SlidingSparksEffect{}));
}

}  // namespace
