// Tests of building a level's simulation: handle numbering, item placement and settings, the world's
// parameters, refused platforms and boxes, and the box-size query.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gameplay_sim/level_sim.hpp"
#include "gameplay_sim/tests/level_sim_fixtures.hpp"
#include "quillet2d/shape/ball.hpp"

namespace level_sim_test {
namespace {

using tavorn2d::geometry::Collider;
using tavorn2d::geometry::CollisionGroups;

// Handles are handed out in creation order, so the expected numbers follow from the level. The
// rocket takes body 0 and colliders 0 to 16, and the seven items then take colliders 17 to 23 in
// list order. Only boxes and platforms also take a body, which makes the first box body 1, the
// platform body 2 and the second box body 3; crystals, traps and exits use up a collider number
// but no body number.
TEST(LevelSimSetup, RocketComesFirstThenTheItemsInLevelOrder) {
  const std::vector<LevelPoint> outline{{-3.0f, -1.0f}, {3.0f, -1.0f}, {3.0f, -2.0f}};
  const LevelSim sim = LevelSim::new_sim(level_of(
      pose_at(0.0f, 0.0f),
      {crystal(1.0f, 2.0f), box(-4.0f, -3.0f, 1.5f, 0.25f, 90.0f), platform_of({{-3.0f, -1.0f}, {3.0f, -1.0f}}, outline),
       trap(5.0f, 5.0f), exit_at(7.0f, 1.0f), crystal(2.0f, 3.0f), box(4.0f, -3.0f, 0.5f, 0.5f)})).value();

  EXPECT_EQ(sim.rocket.body, body_at(0));
  EXPECT_EQ(sim.rocket.hull, collider_at(0));
  EXPECT_EQ(sim.rocket.probes[1], collider_at(15));
  // Boxes are listed by body handle while the other item lists hold collider handles, so the links
  // between box bodies and their colliders, and from the platform's collider to its body, are
  // checked separately below.
  EXPECT_EQ(sim.box_platforms, (std::vector<RigidBodyHandle>{body_at(1), body_at(3)}));
  EXPECT_EQ(sim.crystals, (std::vector<ColliderHandle>{collider_at(17), collider_at(22)}));
  EXPECT_EQ(sim.platforms, (std::vector<ColliderHandle>{collider_at(19)}));
  EXPECT_EQ(sim.traps, (std::vector<ColliderHandle>{collider_at(20)}));
  EXPECT_EQ(sim.exits, (std::vector<ColliderHandle>{collider_at(21)}));
  EXPECT_EQ(sim.world.bodies[body_at(1)].colliders(), (std::vector<ColliderHandle>{collider_at(18)}));
  EXPECT_EQ(sim.world.bodies[body_at(3)].colliders(), (std::vector<ColliderHandle>{collider_at(23)}));
  EXPECT_EQ(sim.world.colliders[collider_at(19)].parent->handle, body_at(2));
  // The stored shape is the outline given as the platform's second list, three points here, and
  // not the two points its segment joins.
  EXPECT_EQ(sim.platform_shapes.at(collider_at(19)), outline);
  EXPECT_EQ(sim.crystals_left, 2u);
  EXPECT_EQ(sim.tick, 0u);

  // The box keeps its level pose on a fixed body; the platform's body sits at the origin.
  const auto& box_body = sim.world.bodies[body_at(1)];
  EXPECT_EQ(box_body.body_type, tavorn2d::dynamics::RigidBodyType::Fixed);
  EXPECT_EQ(box_body.position.translation, (Vector2{-4.0f, -3.0f}));
  // The expected cosine and sine come from pose_at because the comparison is exact, and a quarter
  // turn in floats need not give a cosine of exactly 0.
  EXPECT_EQ(box_body.position.rotation, (quillet2d::Rotation{pose_at(0, 0, 90.0f).cos, pose_at(0, 0, 90.0f).sin}));
  EXPECT_EQ(sim.world.bodies[body_at(2)].position, quillet2d::Isometry::identity());

  struct Sensor {
    uint32_t collider;
    float radius;
    Vector2 at;
    uint32_t groups;
  };
  // One row for each kind of sensor: crystal 17, trap 20 and exit 21. Crystal and trap share group
  // bit 1, while the exit has bit 4 to itself.
  for (const Sensor& s : {Sensor{17, 0.35f, {1.0f, 2.0f}, 1}, Sensor{20, 0.5f, {5.0f, 5.0f}, 1},
                          Sensor{21, 0.4f, {7.0f, 1.0f}, 4}}) {
    const Collider& c = sim.world.colliders[collider_at(s.collider)];
    SCOPED_TRACE(s.collider);
    EXPECT_TRUE(c.is_sensor);
    // A sensor hangs on no body, so its own position has to be the item's level position.
    EXPECT_FALSE(c.parent.has_value());
    EXPECT_EQ(c.shape->as_ball()->radius(), s.radius);
    EXPECT_EQ(c.position.translation, s.at);
    EXPECT_EQ(c.collision_groups, (CollisionGroups{s.groups, s.groups}));
  }
  // The box carries the same group bits as the crystals and traps, whereas the platform has every
  // bit set.
  EXPECT_EQ(sim.world.colliders[collider_at(18)].collision_groups, (CollisionGroups{1, 1}));
  EXPECT_EQ(sim.world.colliders[collider_at(19)].collision_groups, (CollisionGroups{0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_FALSE(sim.world.colliders[collider_at(19)].is_sensor);
}

TEST(LevelSimSetup, AnEmptyLevelHoldsTheRocketAloneInTheLevelWorld) {
  const LevelSim sim = LevelSim::new_sim(level_of(pose_at(0.0f, 0.0f), {})).value();
  EXPECT_EQ(sim.world.bodies.len(), 1u);
  // These 17 colliders are the rocket's own, which is why the first item of a level gets collider
  // 17.
  EXPECT_EQ(sim.world.colliders.len(), 17u);
  EXPECT_TRUE(sim.box_platforms.empty() && sim.platforms.empty() && sim.crystals.empty() && sim.traps.empty() &&
              sim.exits.empty() && sim.platform_shapes.empty());
  EXPECT_EQ(sim.crystals_left, 0u);
  EXPECT_TRUE(sim.is_rocket_alive());
  EXPECT_EQ(sim.world.gravity, (Vector2{0.0f, -3.9f}));

  const tavorn2d::dynamics::IntegrationParameters& p = sim.world.integration_parameters;
  EXPECT_EQ(p.min_ccd_dt, 0.00016666668f);
  // Fields not assigned below keep their default, so the whole-struct comparison also fails if the
  // simulation changes a parameter that is not listed here.
  tavorn2d::dynamics::IntegrationParameters expected;
  expected.substep_count = 4;
  expected.extra_friction_passes = 0;
  expected.pgs_passes = 1;
  expected.stabilization_passes = 2;
  expected.min_island_size = 128;
  expected.max_ccd_substeps = 1;
  expected.dt = 0.01f;
  expected.min_ccd_dt = 0.00016666668f;
  expected.contact_damping_ratio = 5.0f;
  expected.contact_natural_frequency = 30.0f;
  expected.joint_natural_frequency = 1.0e6f;
  expected.joint_damping_ratio = 1.0f;
  expected.warm_start_factor = 1.0f;
  expected.length_unit = 1.0f;
  expected.allowed_penetration = 0.001f;
  expected.max_correction_speed = 10.0f;
  expected.contact_margin = 0.002f;
  EXPECT_EQ(p, expected);
}

TEST(LevelSimSetup, ItemsTheBuildersRefuseAreNamedAndRefusedWithoutAStop) {
  LevelItem out_of_range = platform_of({{0.0f, 0.0f}, {1.0f, 0.0f}});
  // The platform has two points, so 0 and 1 are the valid indices and the 2 in this segment names
  // no point.
  std::get<LevelItem::Platform>(out_of_range.value).indices.push_back({1, 2});
  struct Row {
    const char* name;
    std::vector<LevelItem> items;
    std::string problem;  // the start of level_problem's answer; empty when the level is sound
  };
  // The sound row includes a box with half width 0, since the lower bound is inclusive. The item
  // number in a message counts from 0 over all items of the level, not per kind: a bad box after a
  // crystal is item 1. The NaN row stops its expected text before the range and the printed value.
  const std::vector<Row> rows = {
      {"sound", {crystal(1, 1), platform_of({{0.0f, 0.0f}, {1.0f, 0.0f}}), box(0, -2, 0, 0.5f)}, ""},
      {"segment naming a missing point", {crystal(1, 1), out_of_range}, "item 1 (platform): "},
      {"platform without a segment", {platform_of({{0.0f, 0.0f}})}, "item 0 (platform): "},
      {"negative half width",
       {crystal(1, 1), box(0, -2, -1.0f, 0.5f)},
       "item 1 (box platform): A cuboid half width must be a finite number from 0 to 2^60; -1 was given."},
      {"negative half height",
       {box(0, -2, 1.0f, -0.25f), crystal(1, 1)},
       "item 0 (box platform): A cuboid half height must be a finite number from 0 to 2^60; -0.25 was given."},
      {"NaN half width", {box(0, -2, NAN, 0.5f)}, "item 0 (box platform): A cuboid half width"},
  };
  for (const Row& row : rows) {
    const Level level = level_of(pose_at(0, 0), row.items);
    const std::optional<std::string> problem = level_problem(level);
    // Building runs for refused levels too: the refusal has to come back as an error value, not as
    // an exception or abort that would end the test program.
    const auto sim = LevelSim::new_sim(level);
    if (row.problem.empty()) {
      EXPECT_EQ(problem, std::nullopt) << row.name;
      EXPECT_TRUE(sim.has_value()) << row.name;
      // A sound level has no problem text, so the checks below, which dereference it, must be
      // skipped.
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << row.name;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test; a match further into the message would not count.
    EXPECT_EQ(problem->rfind(row.problem, 0), 0u) << row.name << ": " << *problem;
    EXPECT_FALSE(sim.has_value()) << row.name;
    // Both entry points must give the same full text, so a caller can ask level_problem first and
    // know what new_sim would answer.
    EXPECT_EQ(sim.error(), *problem) << row.name;
  }
}

TEST(LevelSimSetup, BoxHalfExtentsOnlyForABodyWhoseFirstColliderIsABox) {
  const LevelSim sim = LevelSim::new_sim(
      level_of(pose_at(0, 0), {box(3.0f, 0.0f, 1.5f, 0.25f), platform_of({{0.0f, -2.0f}, {1.0f, -2.0f}})})).value();
  // The pair is half width then half height, returned exactly as the level gave them.
  EXPECT_EQ(sim.box_half_extents(body_at(1)), (std::pair{1.5f, 0.25f}));
  EXPECT_EQ(sim.box_half_extents(body_at(2)), std::nullopt);  // a platform
  EXPECT_EQ(sim.box_half_extents(body_at(0)), std::nullopt);  // the rocket, a hull first
  // The level has bodies 0 to 2 only, so an unknown handle must yield no value.
  EXPECT_EQ(sim.box_half_extents(body_at(7)), std::nullopt);
  // The first number is that of the box's body, yet nothing is found: a handle must match in both
  // numbers, not just the first.
  EXPECT_EQ(sim.box_half_extents(RigidBodyHandle{platform::Index{1, 5}}), std::nullopt);
}

}  // namespace
}  // namespace level_sim_test
