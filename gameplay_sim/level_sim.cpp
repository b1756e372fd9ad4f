// Building a level's simulation, the queries on it, and its snapshots.
#include "gameplay_sim/level_sim.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "quillet2d/shape/cuboid.hpp"
#include "tavorn2d/dynamics/rigid_body_components.hpp"
#include "tavorn2d/geometry/collider.hpp"

namespace gameplay_sim {

namespace {

using tavorn2d::dynamics::RigidBodyBuilder;
using tavorn2d::geometry::Collider;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::geometry::CollisionGroups;
using tavorn2d::geometry::ContactPair;

constexpr CollisionGroups kSolidGroups{kSolidGroup, kSolidGroup};
// Segment platforms belong to every group and accept every group. That is why the rocket's centre
// sensor overlaps them as well as exits, and why step skips whatever is not an exit.
constexpr CollisionGroups kAllGroups{0xFFFFFFFFu, 0xFFFFFFFFu};

quillet2d::Isometry isometry_of(const Iso2d& pose) {
  return {quillet2d::Rotation::from_cos_sin(pose.cos, pose.sin), {pose.x, pose.y}};
}

// Shared by level_problem and new_sim, so the check and the real build judge exactly the same
// points and segments. A refusal travels back in the result instead of stopping the program.
quillet2d::BuildResult<ColliderBuilder> platform_collider(const LevelItem::Platform& platform) {
  std::vector<Point2> points;
  points.reserve(platform.points.size());
  for (const LevelPoint& p : platform.points) points.push_back({p.x, p.y});
  std::vector<std::array<uint32_t, 2>> segments;
  segments.reserve(platform.indices.size());
  for (const SegmentIndices& s : platform.indices) segments.push_back({s.first, s.second});
  return ColliderBuilder::polyline(std::move(points), std::move(segments));
}

// The radius must be one that the ball builder accepts, since its result is unwrapped unchecked;
// callers pass the fixed positive radii. As a sensor the ball pushes nothing and shows up in the
// intersection pairs that step walks.
ColliderBuilder sensor_ball(float radius, LevelPoint at, CollisionGroups groups) {
  ColliderBuilder b = ColliderBuilder::ball(radius).value();
  b.position = quillet2d::Isometry::translation_of(at.x, at.y);
  b.collision_groups = groups;
  b.is_sensor = true;
  return b;
}

// The deepest point of a manifold: the smallest distance, the earlier point on a tie.
const quillet2d::TrackedContact* deepest_point(const quillet2d::ContactManifold& m) {
  const quillet2d::TrackedContact* best = nullptr;
  for (const quillet2d::TrackedContact& p : m.points) {
    // Overlap makes the distance negative, so smaller means deeper: of -0.01, -0.03 and -0.03 the
    // second is kept. The result is null only for a manifold without points.
    if (best == nullptr || p.dist < best->dist) best = &p;
  }
  return best;
}

// A pair can hold manifolds that have no points, so the first one cannot simply be taken. Callers
// rely on this choice to get a non-null answer from deepest_point.
const quillet2d::ContactManifold* first_manifold_with_points(const ContactPair& pair) {
  for (const quillet2d::ContactManifold& m : pair.manifolds) {
    if (!m.points.empty()) return &m;
  }
  return nullptr;
}

}  // namespace

tavorn2d::dynamics::IntegrationParameters level_integration_parameters() {
  tavorn2d::dynamics::IntegrationParameters p;
  p.substep_count = 4;
  p.extra_friction_passes = 0;
  p.pgs_passes = 1;
  p.stabilization_passes = 2;
  p.min_island_size = 128;
  p.max_ccd_substeps = 1;
  // A tick is a hundredth of a second of simulated time, so 100 ticks make one second.
  p.dt = 0.01f;
  // 1/60 rounded to single precision, divided by 100.
  p.min_ccd_dt = (1.0f / 60.0f) / 100.0f;
  p.contact_damping_ratio = 5.0f;
  p.contact_natural_frequency = 30.0f;
  p.joint_natural_frequency = 1.0e6f;
  p.joint_damping_ratio = 1.0f;
  p.warm_start_factor = 1.0f;
  p.length_unit = 1.0f;
  p.allowed_penetration = 0.001f;
  p.max_correction_speed = 10.0f;
  p.contact_margin = 0.002f;
  return p;
}

std::optional<std::string> level_problem(const Level& level) {
  // Every builder new_sim calls with level data, in the same order, so each refusal is named here.
  for (std::size_t i = 0; i < level.items.size(); ++i) {
    // The number counts from zero across items of every kind: a bad box after two crystals is
    // reported as "item 2 (box platform)".
    const std::string item = "item " + std::to_string(i);
    if (const auto* box = std::get_if<LevelItem::BoxPlatform>(&level.items[i].value)) {
      auto built = ColliderBuilder::cuboid(box->half_width, box->half_height);
      if (!built) return item + " (box platform): " + built.error();
    } else if (const auto* platform = std::get_if<LevelItem::Platform>(&level.items[i].value)) {
      auto built = platform_collider(*platform);
      if (!built) return item + " (platform): " + built.error();
    }
  }
  return std::nullopt;
}

LevelSim::LevelSim(PhysicsWorld world_, tavorn2d::pipeline::ChannelEventCollector collector,
                   platform::channel::Receiver<CollisionEvent> collisions,
                   platform::channel::Receiver<ContactForceEvent> contact_forces)
    : world(std::move(world_)),
      event_collector(std::move(collector)),
      collision_events(std::move(collisions)),
      contact_force_events(std::move(contact_forces)) {}

quillet2d::BuildResult<LevelSim> LevelSim::new_sim(const Level& level) {
  // Runs before anything is built. Once it passes, the cuboid and polyline builders below have
  // already accepted the same data, so unwrapping their results meets no refusal.
  if (std::optional<std::string> problem = level_problem(level)) {
    return quillet2d::BuildResult<LevelSim>::refused(std::move(*problem));
  }
  PhysicsWorld world;
  world.integration_parameters = level_integration_parameters();
  world.gravity = Vector2{0.0f, kGravity};
  SimRocket rocket = SimRocket::new_rocket(level.rocket, world.bodies, world.colliders);

  std::vector<RigidBodyHandle> box_platforms;
  std::vector<ColliderHandle> platforms, crystals, traps, exits;
  std::unordered_map<ColliderHandle, std::vector<LevelPoint>, ColliderHandleHash> platform_shapes;

  for (const LevelItem& item : level.items) {
    // The branch is chosen at compile time for each item type. A new alternative in LevelItem
    // fails the static_assert in the last branch until it gets its own.
    std::visit(
        [&](const auto& it) {
          using T = std::decay_t<decltype(it)>;
          if constexpr (std::is_same_v<T, LevelItem::BoxPlatform>) {
            RigidBodyBuilder body = RigidBodyBuilder::fixed();
            body.position = isometry_of(it.pose);
            // The body goes in first because its collider needs the handle to attach to. For boxes
            // the body's handle is the one kept, unlike the other items; box_half_extents finds
            // the collider through it.
            const RigidBodyHandle handle = world.bodies.insert(body.build());
            ColliderBuilder box = ColliderBuilder::cuboid(it.half_width, it.half_height).value();
            box.collision_groups = kSolidGroups;
            world.colliders.insert_with_parent(box, handle, world.bodies);
            box_platforms.push_back(handle);
          } else if constexpr (std::is_same_v<T, LevelItem::Platform>) {
            ColliderBuilder b = platform_collider(it).value();
            b.collision_groups = kAllGroups;
            // No pose is set here: a platform's place in the level comes from its points alone.
            const RigidBodyHandle body = world.bodies.insert(RigidBodyBuilder::fixed().build());
            const ColliderHandle handle = world.colliders.insert_with_parent(b, body, world.bodies);
            platforms.push_back(handle);
            platform_shapes.insert_or_assign(handle, it.visual_shape);
          } else if constexpr (std::is_same_v<T, LevelItem::Crystal>) {
            crystals.push_back(world.colliders.insert(sensor_ball(kCrystalRadius, it.position, kSolidGroups).build()));
          } else if constexpr (std::is_same_v<T, LevelItem::Trap>) {
            traps.push_back(world.colliders.insert(sensor_ball(kTrapRadius, it.position, kSolidGroups).build()));
          } else {
            static_assert(std::is_same_v<T, LevelItem::LevelExit>);
            exits.push_back(world.colliders.insert(
                sensor_ball(kExitRadius, it.position, CollisionGroups{kExitGroup, kExitGroup}).build()));
          }
        },
        item.value);
  }

  // The senders go into the collector that the physics step reports to, and the matching receivers
  // stay in the simulation, where step empties them each tick.
  auto [collision_sender, collision_receiver] = platform::channel::unbounded<CollisionEvent>();
  auto [force_sender, force_receiver] = platform::channel::unbounded<ContactForceEvent>();
  LevelSim sim(std::move(world),
               tavorn2d::pipeline::ChannelEventCollector(std::move(collision_sender), std::move(force_sender)),
               std::move(collision_receiver), std::move(force_receiver));
  // Handles are an index with a generation, not pointers, so they still find their bodies and
  // colliders after the world has been moved.
  sim.rocket = rocket;
  sim.box_platforms = std::move(box_platforms);
  sim.platforms = std::move(platforms);
  sim.crystals = std::move(crystals);
  sim.traps = std::move(traps);
  sim.exits = std::move(exits);
  sim.platform_shapes = std::move(platform_shapes);
  sim.tick = 0;
  // Must equal the number of crystals still in the world: step takes one off for each crystal
  // removed and looks for an exit only at zero. A level without crystals can be finished from the
  // first tick.
  sim.crystals_left = static_cast<uint32_t>(sim.crystals.size());
  return quillet2d::BuildResult<LevelSim>::ok(std::move(sim));
}

// The handle lists and platform outlines are left out because ticks never change them. The event
// channels need no copy either, since step leaves them drained.
Snapshot LevelSim::snapshot() const { return Snapshot{world.copy_parts(), tick, crystals_left, rocket.contacts}; }

void LevelSim::restore(Snapshot snapshot) {
  tick = snapshot.tick;
  crystals_left = snapshot.crystals_left;
  rocket.contacts = snapshot.rocket_contacts;
  // Replaces the physics world only. query_pipeline still describes the colliders from before the
  // rewind until update_query_pipeline is called.
  world.restore_parts(std::move(snapshot.world));
}

std::optional<SideContact> LevelSim::deepest_contact(ColliderHandle c) const {
  for (const ContactPair& pair : world.narrow_phase.contact_pairs_with(c)) {
    // A pair may be listed while its colliders are merely close; only active contacts count as
    // touching.
    if (!pair.has_active_contacts) continue;
    // The pair may hold c on either side, so the other collider's point and normal have to be
    // picked to match.
    const bool other_is_1 = c != pair.collider1;
    const ColliderHandle o = other_is_1 ? pair.collider1 : pair.collider2;
    const Collider* other = world.colliders.get(o);
    if (other == nullptr) return std::nullopt;
    const quillet2d::ContactManifold* m = first_manifold_with_points(pair);
    if (m == nullptr) continue;
    const quillet2d::TrackedContact* p = deepest_point(*m);
    const Point2 local = other_is_1 ? p->local_p1 : p->local_p2;
    const Vector2 normal = other_is_1 ? m->local_n1 : m->local_n2;
    // Both values are stored in the other collider's own frame. The point is turned and shifted,
    // the normal only turned: with that collider at (2, 1) and a quarter turn anticlockwise, point
    // (1, 0) becomes (2, 2) and normal (1, 0) becomes (0, 1).
    return SideContact{other->position.transform_point(local), other->position.rotation * normal};
  }
  return std::nullopt;
}

std::optional<SideContact> LevelSim::contact_between(ColliderHandle a, ColliderHandle b) const {
  const ContactPair* pair = world.narrow_phase.contact_pair(a, b);
  if (pair == nullptr || !pair->has_active_contacts) return std::nullopt;
  const Collider* ca = world.colliders.get(a);
  const Collider* cb = world.colliders.get(b);
  if (ca == nullptr || cb == nullptr) return std::nullopt;
  const quillet2d::ContactManifold* m = first_manifold_with_points(*pair);
  if (m == nullptr) return std::nullopt;
  const quillet2d::TrackedContact* p = deepest_point(*m);
  // The pair may be stored in the opposite order to the arguments. If collider1 is b, a's point is
  // local_p2 and b's normal is local_n1.
  const bool a_is_1 = a == pair->collider1;
  const Point2 local = a_is_1 ? p->local_p1 : p->local_p2;
  const Vector2 normal = a_is_1 ? m->local_n2 : m->local_n1;
  // Each value goes through the pose of the collider it was stored for: the point through a's, the
  // normal through b's. Mixing them up would give a wrong place or direction whenever the poses
  // differ.
  return SideContact{ca->position.transform_point(local), cb->position.rotation * normal};
}

// Looks only at the body's first collider, which is enough for a box platform since new_sim gives
// it exactly one. A missing body, a body without colliders or a shape that is not a cuboid yields
// nothing.
std::optional<std::pair<float, float>> LevelSim::box_half_extents(RigidBodyHandle h) const {
  const tavorn2d::dynamics::PhysicsBody* body = world.bodies.get(h);
  if (body == nullptr || body->colliders().empty()) return std::nullopt;
  const Collider* collider = world.colliders.get(body->colliders().front());
  if (collider == nullptr) return std::nullopt;
  const quillet2d::Cuboid* box = collider->shape->as_cuboid();
  if (box == nullptr) return std::nullopt;
  // These are halves: a result of (1.5, 0.5) means a box 3 wide and 1 high.
  return std::pair{box->half_extents().x, box->half_extents().y};
}

// step removes the rocket's body on a finish as well as on a crash, so false means the run is
// over, not that it was lost. Restoring an earlier snapshot makes it true again.
bool LevelSim::is_rocket_alive() const { return world.bodies.contains(rocket.body); }

void LevelSim::update_query_pipeline() { query_pipeline.update(world.colliders); }

}  // namespace gameplay_sim
