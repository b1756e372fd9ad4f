// Jointed bodies in our engine beside Box2D 2.4.1, on the same two scenes with the same sizes,
// densities (1), friction (0.5), gravity (0, -9.81) and time step (0.01 s), Box2D at its usual
// iteration counts (velocity 8, position 3), ours at its defaults (4 solver substeps):
//  - a chain of 20 links (0.5 m × 0.1 m boxes) joined end to end by revolute joints, hung from a fixed
//    point by its first link and released horizontally, so it swings for the whole run;
//  - a ragdoll-like cluster of 10 bodies (torso, head, upper and lower arms and legs) joined by 9
//    revolute joints with angle limits, thrown sideways and spinning onto a floor; contacts between
//    jointed bodies are off in both engines.
// Each benchmark iteration builds both worlds afresh outside the clock and times 1000 steps (10 s) of
// each. Anchor drift is how far apart the two anchors of a joint are in the world: the counters hold
// the largest over the joints after the 10 s ("drift_end_mm") and the largest seen at any step
// ("drift_max_mm", from one untimed run), for both engines. Times are the thread's CPU time; "ratio" is
// ours / Box2D per step.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "tavorn2d/dynamics/joint/joint_kinds.hpp"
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

double thread_cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr float kDt = 0.01f;
constexpr float kGravityY = -9.81f;
constexpr int kSteps = 1000;
constexpr float kFriction = 0.5f;

// ---- the scenes, engine-neutral ----

struct BoxPart {
  float x, y, hx, hy;  // a box; hy = 0 makes it a ball of radius hx
  Vector2 linvel{};
  float angvel = 0.0f;
};

struct Hinge {
  int a, b;  // part indices; -1 is the world (a fixed anchor body)
  Point2 anchor;
  bool limited = false;
  float lower = 0.0f, upper = 0.0f;
};

struct SceneLayout {
  std::vector<BoxPart> parts;
  std::vector<Hinge> hinges;
  bool floor = false;
};

constexpr int kLinks = 20;
constexpr float kLinkHalfLength = 0.25f;
constexpr float kLinkHalfWidth = 0.05f;

SceneLayout chain_layout() {
  SceneLayout s;
  const float top = 10.0f;
  for (int i = 0; i < kLinks; ++i) {
    s.parts.push_back({kLinkHalfLength * static_cast<float>(2 * i + 1), top, kLinkHalfLength, kLinkHalfWidth});
    s.hinges.push_back({i - 1, i, {2.0f * kLinkHalfLength * static_cast<float>(i), top}});
  }
  return s;
}

SceneLayout ragdoll_layout() {
  SceneLayout s;
  s.floor = true;
  const Vector2 v{1.5f, 0.0f};
  const float w = 1.0f;
  s.parts = {
      {0.0f, 3.0f, 0.15f, 0.3f, v, w},      // 0 torso
      {0.0f, 3.45f, 0.12f, 0.0f, v, w},     // 1 head (ball)
      {-0.22f, 3.15f, 0.05f, 0.15f, v, w},  // 2 left upper arm
      {-0.22f, 2.85f, 0.05f, 0.15f, v, w},  // 3 left lower arm
      {0.22f, 3.15f, 0.05f, 0.15f, v, w},   // 4 right upper arm
      {0.22f, 2.85f, 0.05f, 0.15f, v, w},   // 5 right lower arm
      {-0.08f, 2.5f, 0.06f, 0.2f, v, w},    // 6 left thigh
      {-0.08f, 2.1f, 0.06f, 0.2f, v, w},    // 7 left shin
      {0.08f, 2.5f, 0.06f, 0.2f, v, w},     // 8 right thigh
      {0.08f, 2.1f, 0.06f, 0.2f, v, w},     // 9 right shin
  };
  s.hinges = {
      {0, 1, {0.0f, 3.3f}, true, -0.5f, 0.5f},     {0, 2, {-0.22f, 3.3f}, true, -2.5f, 2.5f},
      {2, 3, {-0.22f, 3.0f}, true, 0.0f, 2.0f},    {0, 4, {0.22f, 3.3f}, true, -2.5f, 2.5f},
      {4, 5, {0.22f, 3.0f}, true, -2.0f, 0.0f},    {0, 6, {-0.08f, 2.7f}, true, -1.2f, 1.2f},
      {6, 7, {-0.08f, 2.3f}, true, -2.0f, 0.0f},   {0, 8, {0.08f, 2.7f}, true, -1.2f, 1.2f},
      {8, 9, {0.08f, 2.3f}, true, -2.0f, 0.0f},
  };
  return s;
}

// ---- ours ----

class IgnoredEvents final : public tavorn2d::pipeline::PhysicsEvents {
 public:
  void handle_collision_event(const tavorn2d::dynamics::RigidBodySet&, const tavorn2d::geometry::ColliderSet&,
                              const tavorn2d::pipeline::CollisionEvent&, const tavorn2d::geometry::ContactPair*) override {}
  void handle_contact_force_event(float, const tavorn2d::dynamics::RigidBodySet&, const tavorn2d::geometry::ColliderSet&,
                                  const tavorn2d::geometry::ContactPair&, float) override {}
};

struct OursHinge {
  RigidBodyHandle a, b;
  Point2 local_a, local_b;
};

struct OursScene {
  PhysicsWorld world;
  std::vector<OursHinge> hinges;

  void step() {
    static const tavorn2d::pipeline::DefaultPhysicsHooks hooks;
    static IgnoredEvents events;
    world.step(hooks, events);
  }
  double drift() const {
    double worst = 0.0;
    for (const OursHinge& h : hinges) {
      const Point2 pa = world.bodies[h.a].position.transform_point(h.local_a);
      const Point2 pb = world.bodies[h.b].position.transform_point(h.local_b);
      worst = std::max(worst, static_cast<double>(std::sqrt((pa - pb).norm_squared())));
    }
    return worst;
  }
};

std::unique_ptr<OursScene> ours_scene(const SceneLayout& layout) {
  auto scene = std::make_unique<OursScene>();
  PhysicsWorld& world = scene->world;
  world.integration_parameters.dt = kDt;
  world.gravity = Vector2{0.0f, kGravityY};
  if (layout.floor) {
    RigidBodyBuilder ground = RigidBodyBuilder::fixed();
    ground.position = Isometry::translation_of(0.0f, -0.5f);
    ColliderBuilder floor = ColliderBuilder::cuboid(50.0f, 0.5f).value();
    floor.friction = kFriction;
    world.colliders.insert_with_parent(floor, world.bodies.insert(ground.build()), world.bodies);
  }
  std::vector<RigidBodyHandle> handles;
  for (const BoxPart& p : layout.parts) {
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.position = Isometry::translation_of(p.x, p.y);
    b.linvel = p.linvel;
    b.angvel = p.angvel;
    const RigidBodyHandle h = world.bodies.insert(b.build());
    ColliderBuilder c = p.hy == 0.0f ? ColliderBuilder::ball(p.hx).value() : ColliderBuilder::cuboid(p.hx, p.hy).value();
    c.friction = kFriction;
    world.colliders.insert_with_parent(c, h, world.bodies);
    handles.push_back(h);
  }
  RigidBodyHandle anchor{};
  bool has_anchor = false;
  for (const Hinge& j : layout.hinges) {
    if (j.a < 0 && !has_anchor) {
      RigidBodyBuilder fixed = RigidBodyBuilder::fixed();
      fixed.position = Isometry::translation_of(j.anchor.x, j.anchor.y);
      anchor = world.bodies.insert(fixed.build());
      has_anchor = true;
    }
    const RigidBodyHandle a = j.a < 0 ? anchor : handles[static_cast<std::size_t>(j.a)];
    const RigidBodyHandle b = handles[static_cast<std::size_t>(j.b)];
    const Point2 la = world.bodies[a].position.inverse_transform_point(j.anchor);
    const Point2 lb = world.bodies[b].position.inverse_transform_point(j.anchor);
    tavorn2d::dynamics::JointDefinition joint = tavorn2d::dynamics::revolute_joint(la, lb);
    joint.contacts_enabled = false;
    if (j.limited) joint.set_limits(2, j.lower, j.upper);
    world.impulse_joints.insert(a, b, joint, true);
    scene->hinges.push_back({a, b, la, lb});
  }
  return scene;
}

// ---- Box2D ----

struct TheirScene {
  std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, kGravityY));
  std::vector<b2Joint*> joints;

  void step() { world->Step(kDt, 8, 3); }
  double drift() const {
    double worst = 0.0;
    for (b2Joint* j : joints) worst = std::max(worst, static_cast<double>((j->GetAnchorA() - j->GetAnchorB()).Length()));
    return worst;
  }
};

std::unique_ptr<TheirScene> their_scene(const SceneLayout& layout) {
  auto scene = std::make_unique<TheirScene>();
  b2World& world = *scene->world;
  if (layout.floor) {
    b2BodyDef def;
    def.position.Set(0.0f, -0.5f);
    b2PolygonShape floor;
    floor.SetAsBox(50.0f, 0.5f);
    b2FixtureDef fixture;
    fixture.shape = &floor;
    fixture.friction = kFriction;
    world.CreateBody(&def)->CreateFixture(&fixture);
  }
  std::vector<b2Body*> bodies;
  for (const BoxPart& p : layout.parts) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(p.x, p.y);
    def.linearVelocity.Set(p.linvel.x, p.linvel.y);
    def.angularVelocity = p.angvel;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    b2CircleShape ball;
    b2FixtureDef fixture;
    if (p.hy == 0.0f) {
      ball.m_radius = p.hx;
      fixture.shape = &ball;
    } else {
      box.SetAsBox(p.hx, p.hy);
      fixture.shape = &box;
    }
    fixture.density = 1.0f;
    fixture.friction = kFriction;
    body->CreateFixture(&fixture);
    bodies.push_back(body);
  }
  b2Body* anchor = nullptr;
  for (const Hinge& j : layout.hinges) {
    if (j.a < 0 && anchor == nullptr) {
      b2BodyDef def;
      def.position.Set(j.anchor.x, j.anchor.y);
      anchor = world.CreateBody(&def);
    }
    b2RevoluteJointDef def;
    def.Initialize(j.a < 0 ? anchor : bodies[static_cast<std::size_t>(j.a)], bodies[static_cast<std::size_t>(j.b)],
                   b2Vec2(j.anchor.x, j.anchor.y));
    def.enableLimit = j.limited;
    def.lowerAngle = j.lower;
    def.upperAngle = j.upper;
    scene->joints.push_back(world.CreateJoint(&def));
  }
  return scene;
}

// ---- the runs ----

template <typename Scene>
double max_drift_over_run(Scene& scene) {
  double worst = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    scene.step();
    worst = std::max(worst, scene.drift());
  }
  return worst;
}

void run_scene(benchmark::State& state, SceneLayout (*layout_of)()) {
  const SceneLayout layout = layout_of();
  {
    auto ours = ours_scene(layout);
    auto theirs = their_scene(layout);
    state.counters["ours_drift_max_mm"] = 1e3 * max_drift_over_run(*ours);
    state.counters["box2d_drift_max_mm"] = 1e3 * max_drift_over_run(*theirs);
  }
  double ours_s = 0.0;
  double theirs_s = 0.0;
  double ours_drift = 0.0;
  double theirs_drift = 0.0;
  for (auto _ : state) {
    auto ours = ours_scene(layout);
    auto theirs = their_scene(layout);
    const double t0 = thread_cpu_now();
    for (int i = 0; i < kSteps; ++i) ours->step();
    const double t1 = thread_cpu_now();
    for (int i = 0; i < kSteps; ++i) theirs->step();
    const double t2 = thread_cpu_now();
    ours_s += t1 - t0;
    theirs_s += t2 - t1;
    state.SetIterationTime(t2 - t0);
    ours_drift = ours->drift();
    theirs_drift = theirs->drift();
  }
  const double steps = static_cast<double>(state.iterations()) * kSteps;
  state.counters["ours_us_per_step"] = 1e6 * ours_s / steps;
  state.counters["box2d_us_per_step"] = 1e6 * theirs_s / steps;
  state.counters["ratio"] = theirs_s > 0.0 ? ours_s / theirs_s : 0.0;
  state.counters["ours_drift_end_mm"] = 1e3 * ours_drift;
  state.counters["box2d_drift_end_mm"] = 1e3 * theirs_drift;
}

void BM_HangingChainSteps(benchmark::State& state) { run_scene(state, chain_layout); }
BENCHMARK(BM_HangingChainSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RagdollSteps(benchmark::State& state) { run_scene(state, ragdoll_layout); }
BENCHMARK(BM_RagdollSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
