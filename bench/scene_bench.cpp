// Whole steps of our engine beside Box2D 2.4.1 on the same two scenes, with the same time step (0.01 s),
// gravity (the game's (0, -3.9)), sizes, densities, friction and restitution, Box2D at its usual
// iteration counts (velocity 8, position 3):
//  - a pyramid of 20 rows of unit boxes (density 1) on a fixed floor;
//  - the rocket's hull and its three solid balls bouncing around a closed 400-segment cave outline
//    (ours: one polyline collider; Box2D: a chain loop);
//  - 2000 mixed bodies (boxes, balls and hexagons in turn, density 1) dropped from a grid into a walled
//    pit, where they pile up for the whole run.
// Each benchmark iteration builds both worlds afresh outside the clock, then times a run of 500 steps of
// each; the per-step numbers are those runs' times over their steps. Both pyramids settle and fall
// asleep between steps 200 and 250, so about half of their run is the cheap sleeping phase; the rocket
// keeps bouncing for the whole run in both engines.
// Times are the thread's CPU time. The counters hold each engine's time per step and the ratio
// ours / Box2D; a pose from each side shows that both ran the same scene. The cave world's copy is
// measured too: its bytes, and the time to take and to put back a copy.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <ctime>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "gameplay_sim/rocket_state.hpp"
#include "tavorn2d/pipeline/event_handler.hpp"
#include "tavorn2d/pipeline/physics_hooks.hpp"
#include "tavorn2d/pipeline/physics_world.hpp"

namespace {

using quillet2d::Isometry;
using quillet2d::Point2;
using quillet2d::Vector2;
using tavorn2d::dynamics::RigidBodyBuilder;
using tavorn2d::dynamics::RigidBodyHandle;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::pipeline::PhysicsWorld;
using tavorn2d::pipeline::WorldParts;

// The thread's CPU time: the machine is shared, and wall time would count other processes' turns.
struct ThreadCpuClock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
};

constexpr float kDt = 0.01f;
constexpr float kGravityY = -3.9f;
constexpr int kSteps = 500;
constexpr int kPyramidRows = 20;
constexpr float kFriction = 0.5f;

// ---- our side ----

PhysicsWorld new_world() {
  PhysicsWorld world;
  world.integration_parameters = tavorn2d::dynamics::IntegrationParameters{};
  world.integration_parameters.dt = kDt;
  world.gravity = Vector2{0.0f, kGravityY};
  return world;
}

// Events cost what the engine spends deciding them; nobody listens here.
class IgnoredEvents final : public tavorn2d::pipeline::PhysicsEvents {
 public:
  void handle_collision_event(const tavorn2d::dynamics::RigidBodySet&, const tavorn2d::geometry::ColliderSet&,
                              const tavorn2d::pipeline::CollisionEvent&, const tavorn2d::geometry::ContactPair*) override {}
  void handle_contact_force_event(float, const tavorn2d::dynamics::RigidBodySet&, const tavorn2d::geometry::ColliderSet&,
                                  const tavorn2d::geometry::ContactPair&, float) override {}
};

void step(PhysicsWorld& world) {
  static const tavorn2d::pipeline::DefaultPhysicsHooks hooks;
  static IgnoredEvents events;
  world.step(hooks, events);
}

RigidBodyHandle add_body(PhysicsWorld& world, RigidBodyBuilder body, const std::vector<ColliderBuilder>& colliders) {
  const RigidBodyHandle h = world.bodies.insert(body.build());
  for (const ColliderBuilder& c : colliders) world.colliders.insert_with_parent(c, h, world.bodies);
  return h;
}

RigidBodyBuilder at(RigidBodyBuilder b, float x, float y) {
  b.position = Isometry::translation_of(x, y);
  return b;
}

// Box centres of the pyramid, bottom row first; the floor's top face is y = 0.
std::vector<Point2> pyramid_centres() {
  std::vector<Point2> out;
  for (int row = 0; row < kPyramidRows; ++row) {
    for (int k = 0; k < kPyramidRows - row; ++k) {
      const float x = static_cast<float>(k) - 0.5f * static_cast<float>(kPyramidRows - row - 1);
      out.push_back({x, 0.5f + static_cast<float>(row)});
    }
  }
  return out;
}

struct OursPyramid {
  PhysicsWorld world = new_world();
  RigidBodyHandle top;
};

std::unique_ptr<OursPyramid> ours_pyramid() {
  auto scene = std::make_unique<OursPyramid>();
  ColliderBuilder floor = ColliderBuilder::cuboid(20.0f, 0.5f).value();
  floor.friction = kFriction;
  add_body(scene->world, at(RigidBodyBuilder::fixed(), 0.0f, -0.5f), {floor});
  ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f).value();
  box.friction = kFriction;
  for (const Point2& c : pyramid_centres()) scene->top = add_body(scene->world, at(RigidBodyBuilder::dynamic(), c.x, c.y), {box});
  return scene;
}

// The cave: a wobbly ring of 400 vertices around the origin, clockwise so that Box2D's one-sided chain
// collides on its inner side (our polyline is two-sided).
constexpr int kCaveSegments = 400;
std::vector<Point2> cave_outline() {
  std::vector<Point2> out;
  for (int i = 0; i < kCaveSegments; ++i) {
    const double a = -2.0 * std::numbers::pi * static_cast<double>(i) / kCaveSegments;
    const double r = 5.0 + 0.5 * std::sin(7.0 * a) + 0.2 * std::sin(23.0 * a);
    out.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  return out;
}

// The rocket is launched up and sideways, spinning, and bounces off the walls.
constexpr float kRestitution = 0.7f;
constexpr Vector2 kLaunchVelocity{4.0f, 3.0f};
constexpr float kLaunchSpin = 2.0f;

struct OursCave {
  PhysicsWorld world = new_world();
  RigidBodyHandle rocket;
};

std::unique_ptr<OursCave> ours_cave() {
  auto scene = std::make_unique<OursCave>();
  std::vector<Point2> outline = cave_outline();
  std::vector<std::array<uint32_t, 2>> indices;
  for (uint32_t i = 0; i < kCaveSegments; ++i) indices.push_back({i, (i + 1) % kCaveSegments});
  auto wall = ColliderBuilder::polyline(std::move(outline), std::move(indices));
  if (!wall) std::abort();
  ColliderBuilder cave = std::move(wall).value();
  cave.friction = kFriction;
  cave.restitution = kRestitution;
  add_body(scene->world, RigidBodyBuilder::fixed(), {cave});

  using namespace gameplay_sim;
  std::vector<ColliderBuilder> parts;
  ColliderBuilder hull = *ColliderBuilder::convex_polyline(kHullVertices);
  hull.set_mass(kHullMass);
  parts.push_back(hull);
  for (const Point2& anchor : kSideAnchors) {
    ColliderBuilder ball = ColliderBuilder::ball(kSideBallRadius).value();
    ball.set_mass(0.0f);
    ball.position = Isometry::translation_of(anchor.x, anchor.y);
    parts.push_back(ball);
  }
  ColliderBuilder lower = ColliderBuilder::ball(kLowerBallRadius).value();
  lower.set_mass(0.0f);
  lower.position = Isometry::translation_of(kLowerBallCenter.x, kLowerBallCenter.y);
  parts.push_back(lower);
  for (ColliderBuilder& p : parts) {
    p.friction = kFriction;
    p.restitution = kRestitution;
  }
  RigidBodyBuilder body = RigidBodyBuilder::dynamic();
  body.linvel = kLaunchVelocity;
  body.angvel = kLaunchSpin;
  scene->rocket = add_body(scene->world, body, parts);
  return scene;
}

// The pit is 60 wide between walls; the bodies start on a 40 x 50 grid of 1.2 m cells above it, each row
// shifted a little so that the pile does not stack into columns.
constexpr int kMixedColumns = 40;
constexpr int kMixedRows = 50;
constexpr float kMixedSpacing = 1.2f;
constexpr float kMixedSize = 0.4f;  // half extent of a box, radius of a ball and of a hexagon's corners
constexpr float kPitHalfWidth = 30.0f;

enum class MixedKind { Box, Ball, Hexagon };

struct MixedBody {
  MixedKind kind;
  Point2 centre;
};

std::vector<MixedBody> mixed_bodies() {
  std::vector<MixedBody> out;
  for (int row = 0; row < kMixedRows; ++row) {
    const float shift = 0.1f * static_cast<float>(row % 5);
    for (int col = 0; col < kMixedColumns; ++col) {
      const auto kind = static_cast<MixedKind>((row * kMixedColumns + col) % 3);
      const float x = (static_cast<float>(col) - 0.5f * static_cast<float>(kMixedColumns - 1)) * kMixedSpacing + shift;
      out.push_back({kind, {x, 1.0f + kMixedSpacing * static_cast<float>(row)}});
    }
  }
  return out;
}

std::vector<Point2> hexagon_points() {
  std::vector<Point2> out;
  for (int i = 0; i < 6; ++i) {
    const double a = std::numbers::pi * static_cast<double>(i) / 3.0;
    out.push_back({kMixedSize * static_cast<float>(std::cos(a)), kMixedSize * static_cast<float>(std::sin(a))});
  }
  return out;
}

struct OursMixed {
  PhysicsWorld world = new_world();
  RigidBodyHandle last;
};

std::unique_ptr<OursMixed> ours_mixed() {
  auto scene = std::make_unique<OursMixed>();
  ColliderBuilder floor = ColliderBuilder::cuboid(kPitHalfWidth + 1.0f, 0.5f).value();
  ColliderBuilder wall = ColliderBuilder::cuboid(0.5f, 40.0f).value();
  floor.friction = kFriction;
  wall.friction = kFriction;
  add_body(scene->world, at(RigidBodyBuilder::fixed(), 0.0f, -0.5f), {floor});
  add_body(scene->world, at(RigidBodyBuilder::fixed(), -kPitHalfWidth - 0.5f, 40.0f), {wall});
  add_body(scene->world, at(RigidBodyBuilder::fixed(), kPitHalfWidth + 0.5f, 40.0f), {wall});
  ColliderBuilder box = ColliderBuilder::cuboid(kMixedSize, kMixedSize).value();
  ColliderBuilder ball = ColliderBuilder::ball(kMixedSize).value();
  ColliderBuilder hexagon = *ColliderBuilder::convex_polyline(hexagon_points());
  for (ColliderBuilder* c : {&box, &ball, &hexagon}) c->friction = kFriction;
  for (const MixedBody& b : mixed_bodies()) {
    const ColliderBuilder& shape = b.kind == MixedKind::Box ? box : b.kind == MixedKind::Ball ? ball : hexagon;
    scene->last = add_body(scene->world, at(RigidBodyBuilder::dynamic(), b.centre.x, b.centre.y), {shape});
  }
  return scene;
}

// ---- Box2D's side ----

struct TheirScene {
  std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, kGravityY));
  b2Body* tracked = nullptr;
};

b2Body* box2d_body(b2World& world, b2BodyType type, float x, float y) {
  b2BodyDef def;
  def.type = type;
  def.position.Set(x, y);
  return world.CreateBody(&def);
}

b2FixtureDef box2d_fixture(const b2Shape* shape, float density, float restitution) {
  b2FixtureDef def;
  def.shape = shape;
  def.density = density;
  def.friction = kFriction;
  def.restitution = restitution;
  return def;
}

TheirScene box2d_pyramid() {
  TheirScene scene;
  b2PolygonShape floor;
  floor.SetAsBox(20.0f, 0.5f);
  const b2FixtureDef floor_def = box2d_fixture(&floor, 0.0f, 0.0f);
  box2d_body(*scene.world, b2_staticBody, 0.0f, -0.5f)->CreateFixture(&floor_def);
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  const b2FixtureDef box_def = box2d_fixture(&box, 1.0f, 0.0f);
  for (const Point2& c : pyramid_centres()) {
    scene.tracked = box2d_body(*scene.world, b2_dynamicBody, c.x, c.y);
    scene.tracked->CreateFixture(&box_def);
  }
  return scene;
}

TheirScene box2d_cave() {
  TheirScene scene;
  std::vector<b2Vec2> outline;
  for (const Point2& p : cave_outline()) outline.emplace_back(p.x, p.y);
  b2ChainShape chain;
  chain.CreateLoop(outline.data(), static_cast<int32>(outline.size()));
  const b2FixtureDef wall = box2d_fixture(&chain, 0.0f, kRestitution);
  box2d_body(*scene.world, b2_staticBody, 0.0f, 0.0f)->CreateFixture(&wall);

  using namespace gameplay_sim;
  b2Body* rocket = box2d_body(*scene.world, b2_dynamicBody, 0.0f, 0.0f);
  std::vector<b2Vec2> hull_points;
  for (const Point2& p : kHullVertices) hull_points.emplace_back(p.x, p.y);
  b2PolygonShape hull;
  hull.Set(hull_points.data(), static_cast<int32>(hull_points.size()));
  // Box2D takes a density: the one that gives the hull the rocket's mass.
  b2MassData unit;
  hull.ComputeMass(&unit, 1.0f);
  const b2FixtureDef hull_def = box2d_fixture(&hull, kHullMass / unit.mass, kRestitution);
  rocket->CreateFixture(&hull_def);
  auto add_ball = [&](Point2 centre, float radius) {
    b2CircleShape ball;
    ball.m_p.Set(centre.x, centre.y);
    ball.m_radius = radius;
    const b2FixtureDef def = box2d_fixture(&ball, 0.0f, kRestitution);
    rocket->CreateFixture(&def);
  };
  for (const Point2& anchor : kSideAnchors) add_ball(anchor, kSideBallRadius);
  add_ball(kLowerBallCenter, kLowerBallRadius);
  rocket->SetLinearVelocity(b2Vec2(kLaunchVelocity.x, kLaunchVelocity.y));
  rocket->SetAngularVelocity(kLaunchSpin);
  scene.tracked = rocket;
  return scene;
}

TheirScene box2d_mixed() {
  TheirScene scene;
  b2PolygonShape floor;
  floor.SetAsBox(kPitHalfWidth + 1.0f, 0.5f);
  b2PolygonShape wall;
  wall.SetAsBox(0.5f, 40.0f);
  const b2FixtureDef floor_def = box2d_fixture(&floor, 0.0f, 0.0f);
  const b2FixtureDef wall_def = box2d_fixture(&wall, 0.0f, 0.0f);
  box2d_body(*scene.world, b2_staticBody, 0.0f, -0.5f)->CreateFixture(&floor_def);
  box2d_body(*scene.world, b2_staticBody, -kPitHalfWidth - 0.5f, 40.0f)->CreateFixture(&wall_def);
  box2d_body(*scene.world, b2_staticBody, kPitHalfWidth + 0.5f, 40.0f)->CreateFixture(&wall_def);
  b2PolygonShape box;
  box.SetAsBox(kMixedSize, kMixedSize);
  b2CircleShape ball;
  ball.m_radius = kMixedSize;
  std::vector<b2Vec2> hexagon_vertices;
  for (const Point2& p : hexagon_points()) hexagon_vertices.emplace_back(p.x, p.y);
  b2PolygonShape hexagon;
  hexagon.Set(hexagon_vertices.data(), static_cast<int32>(hexagon_vertices.size()));
  const b2FixtureDef box_def = box2d_fixture(&box, 1.0f, 0.0f);
  const b2FixtureDef ball_def = box2d_fixture(&ball, 1.0f, 0.0f);
  const b2FixtureDef hexagon_def = box2d_fixture(&hexagon, 1.0f, 0.0f);
  for (const MixedBody& b : mixed_bodies()) {
    const b2FixtureDef& def = b.kind == MixedKind::Box ? box_def : b.kind == MixedKind::Ball ? ball_def : hexagon_def;
    scene.tracked = box2d_body(*scene.world, b2_dynamicBody, b.centre.x, b.centre.y);
    scene.tracked->CreateFixture(&def);
  }
  return scene;
}

// ---- the runs ----

template <typename BuildOurs, typename BuildTheirs, typename OursPose>
void run_scene(benchmark::State& state, BuildOurs&& build_ours, BuildTheirs&& build_theirs, OursPose&& ours_pose) {
  double ours_s = 0.0;
  double theirs_s = 0.0;
  Point2 ours_end{};
  b2Vec2 theirs_end(0.0f, 0.0f);
  for (auto _ : state) {
    auto ours = build_ours();
    TheirScene theirs = build_theirs();
    const double t0 = ThreadCpuClock::now();
    for (int i = 0; i < kSteps; ++i) step(ours->world);
    const double t1 = ThreadCpuClock::now();
    for (int i = 0; i < kSteps; ++i) theirs.world->Step(kDt, 8, 3);
    const double t2 = ThreadCpuClock::now();
    const double a = t1 - t0;
    const double b = t2 - t1;
    ours_s += a;
    theirs_s += b;
    state.SetIterationTime(a + b);
    ours_end = ours_pose(*ours);
    theirs_end = theirs.tracked->GetPosition();
  }
  const double steps = static_cast<double>(state.iterations()) * kSteps;
  state.counters["ours_us_per_step"] = 1e6 * ours_s / steps;
  state.counters["box2d_us_per_step"] = 1e6 * theirs_s / steps;
  state.counters["ratio"] = theirs_s > 0.0 ? ours_s / theirs_s : 0.0;
  state.counters["ours_end_x"] = static_cast<double>(ours_end.x);
  state.counters["ours_end_y"] = static_cast<double>(ours_end.y);
  state.counters["box2d_end_x"] = static_cast<double>(theirs_end.x);
  state.counters["box2d_end_y"] = static_cast<double>(theirs_end.y);
}

// The end pose is the top box's.
void BM_PyramidSteps(benchmark::State& state) {
  run_scene(state, ours_pyramid, box2d_pyramid,
            [](OursPyramid& s) { return s.world.bodies[s.top].position.translation; });
}
BENCHMARK(BM_PyramidSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The end pose is the last body's (top row, right end).
void BM_MixedBodiesSteps(benchmark::State& state) {
  run_scene(state, ours_mixed, box2d_mixed,
            [](OursMixed& s) { return s.world.bodies[s.last].position.translation; });
}
BENCHMARK(BM_MixedBodiesSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The end pose is the rocket's.
void BM_CaveRocketSteps(benchmark::State& state) {
  run_scene(state, ours_cave, box2d_cave,
            [](OursCave& s) { return s.world.bodies[s.rocket].position.translation; });
}
BENCHMARK(BM_CaveRocketSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The cave world in mid-flight, after 250 steps.
std::unique_ptr<OursCave> cave_in_flight() {
  auto scene = ours_cave();
  for (int i = 0; i < 250; ++i) step(scene->world);
  return scene;
}

void BM_CaveWorldCopy(benchmark::State& state) {
  const auto scene = cave_in_flight();
  // What a copy keeps on the heap (shapes are shared with the live world and do not count), read from
  // the allocator's bytes in use, plus the copy's own inline size.
  const std::size_t before = mallinfo2().uordblks;
  const WorldParts probe = scene->world.copy_parts();
  const std::size_t after = mallinfo2().uordblks;
  state.counters["heap_bytes"] = static_cast<double>(after - before);
  state.counters["inline_bytes"] = static_cast<double>(sizeof(WorldParts));
  state.counters["total_bytes"] = static_cast<double>(after - before + sizeof(WorldParts));
  for (auto _ : state) {
    WorldParts copy = scene->world.copy_parts();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CaveWorldCopy)->Unit(benchmark::kMicrosecond);

void BM_CaveWorldRestore(benchmark::State& state) {
  const auto scene = cave_in_flight();
  const WorldParts saved = scene->world.copy_parts();
  for (auto _ : state) {
    state.PauseTiming();
    WorldParts copy = saved;
    state.ResumeTiming();
    scene->world.restore_parts(std::move(copy));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CaveWorldRestore)->Unit(benchmark::kMicrosecond);

}  // namespace
