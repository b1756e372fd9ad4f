// The island velocity solver driven through the step's passes: free motion under a force, boxes
// coming to rest on a fixed box through one-body and two-body contacts, and the reported impulses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tavorn2d/dynamics/solver/contact_constraint/contact_constraints_set.hpp"
#include "tavorn2d/tests/solver_scene.hpp"

namespace tavorn2d {
namespace {

using dynamics::BodyVelocity;
using dynamics::PhysicsBody;
using dynamics::RigidBodyBuilder;
using dynamics::RigidBodyHandle;
using dynamics::solver::SolverVelocity;
using geometry::ColliderBuilder;
using quillet2d::Isometry;
using quillet2d::Vector2;
using testing::SolverScene;

// The tests that inspect solver state after many steps pass false for can_sleep, because a
// sleeping body is no longer solved and the impulses read at the end would not come from the last
// step.
RigidBodyBuilder dynamic_at(float x, float y, bool can_sleep = true) {
  RigidBodyBuilder b = RigidBodyBuilder::dynamic();
  b.position = Isometry::translation_of(x, y);
  b.can_sleep = can_sleep;
  return b;
}

RigidBodyBuilder fixed_at(float x, float y) {
  RigidBodyBuilder b = RigidBodyBuilder::fixed();
  b.position = Isometry::translation_of(x, y);
  return b;
}

TEST(VelocitySolverTest, FreeBodyIntegratesFourDampedSubsteps) {
  SolverScene scene;
  // With gravity off, the user force below is the only source of the velocity increments that the
  // hand-written loop has to reproduce.
  scene.gravity = {0.0f, 0.0f};
  RigidBodyBuilder builder = dynamic_at(1.0f, 2.0f);
  builder.linvel = {1.0f, 0.5f};
  builder.angvel = 0.3f;
  builder.linear_damping = 0.5f;
  builder.angular_damping = 0.25f;
  const RigidBodyHandle h = scene.add_body(builder, ColliderBuilder::cuboid(0.5f, 0.25f).value());
  const Vector2 force{3.0f, -2.0f};
  scene.bodies.get_mut(h)->add_force(force, true);

  scene.apply_user_changes();
  // Copied by value after the user changes are applied and before the solve. The effective mass,
  // the inertia and the starting pose are read from this copy, while the solve overwrites the body
  // itself.
  const PhysicsBody before = scene.bodies[h];
  scene.update_islands();
  scene.solve_and_move();
  const PhysicsBody& after = scene.bodies[h];

  // The same arithmetic, written out: velocity increments per substep, damping only on the velocity
  // used for each integration, and the full-step damping on the written velocity.
  const float dt = scene.params.dt;
  const float h4 = dt / 4.0f;
  const Vector2 im = before.effective_inv_mass;
  const float s = before.world_inv_inertia_sqrt;
  // A quarter of the step's velocity change, added once per substep, so four additions give force
  // times inverse mass times dt.
  const Vector2 inc{force.x * im.x * h4, force.y * im.y * h4};
  const float inc_ang = s * before.user_torque * h4;
  // The solver holds angular velocity divided by the square root of the inverse inertia.
  // Multiplying by s gives back the real one, which is why the torque increment above carries a
  // single factor s instead of s squared.
  SolverVelocity v{before.velocity.linvel, dynamics::solver::inv_open(s) * before.velocity.angvel};
  Isometry pose = before.position;
  Vector2 summed;
  for (int i = 0; i < 4; ++i) {
    v.linear += inc;
    v.angular += inc_ang;
    // Damping goes into a temporary and v stays undamped, so it does not compound from one substep
    // to the next.
    BodyVelocity damped;
    damped.linvel = v.linear * (1.0f / (0.5f * h4 + 1.0f));
    damped.angvel = 1.0f / (0.25f * h4 + 1.0f) * (v.angular * s);
    pose = damped.integrate(h4, pose, before.local_mass_properties.local_com);
    summed += damped.linvel;
  }
  // These comparisons are exact, so the loop above must keep the solver's order of operations. An
  // algebraically equal rewrite may round differently and fail here.
  EXPECT_EQ(after.position, pose);
  EXPECT_EQ(after.velocity.linvel, v.linear * (1.0f / (0.5f * dt + 1.0f)));
  // The mean velocity averages the damped velocities that moved the pose, so it differs from the
  // final velocity while the body is accelerating.
  EXPECT_EQ(after.mean_step_velocity.linvel, summed / 4.0f);

  // An independent check in closed form: the whole step's impulse is added first and the damping
  // is applied once. It groups the operations differently, hence the tolerance.
  const Vector2 expected = (before.velocity.linvel + force * (im.x * dt)) / (1.0f + 0.5f * dt);
  EXPECT_NEAR(after.velocity.linvel.x, expected.x, 1e-6f);
  EXPECT_NEAR(after.velocity.linvel.y, expected.y, 1e-6f);
  EXPECT_NEAR(after.velocity.angvel, 0.3f / (1.0f + 0.25f * dt), 1e-6f);
}

// A lone body is moved with its trig call in place, several bodies with every trig call taken first:
// free bodies solved side by side must end exactly as each one solved alone.
TEST(VelocitySolverTest, BodiesSolvedTogetherMoveAsEachAlone) {
  // A fixed seed keeps the bodies the same from run to run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  std::uniform_real_distribution<float> positive(0.0f, 2.0f);
  const auto random_body = [&] {
    dynamics::solver::SolverBodyState b;
    b.position = Isometry{quillet2d::Rotation::from_angle(any(rng)), Vector2{any(rng), any(rng)}};
    b.effective_inverse_mass = {positive(rng), positive(rng)};
    b.local_com = {any(rng) * 0.1f, any(rng) * 0.1f};
    // Derived from the pose and the local centre so that the state starts consistent, which
    // matters most when refresh_world_com is false.
    b.world_com = b.position.transform_point(b.local_com);
    b.linear_damping = positive(rng);
    b.angular_damping = positive(rng);
    b.inverse_inertia_sqrt = positive(rng);
    return b;
  };
  dynamics::IntegrationParameters p;
  p.dt = 0.0025f;
  for (const bool refresh_world_com : {false, true}) {
    dynamics::solver::VelocitySolver together;
    together.refresh_world_com = refresh_world_com;
    for (int k = 0; k < 9; ++k) {
      together.bodies.push_back(random_body());
      // Some bodies do not turn at all, some turn by whole quadrants per substep.
      const float angular = k % 3 == 0 ? 0.0f : any(rng) * (k % 3 == 1 ? 1.0f : 900.0f);
      // Bodies 0, 3 and 6 start with zero angular velocity, 1, 4 and 7 lie within 3, and 2, 5 and
      // 8 reach 2700. Scaled by an inertia root of up to 2, that is 5400 rad/s, or 13.5 rad in
      // 0.0025 s before damping.
      together.velocities.push_back(SolverVelocity{{any(rng), any(rng)}, angular});
      together.increments.push_back(SolverVelocity{{any(rng) * 0.01f, any(rng) * 0.01f}, any(rng) * 0.01f});
    }
    // Taken before the solve, which changes bodies and velocities in place. This copy is never
    // solved itself; it only supplies the starting state for each single-body run.
    dynamics::solver::VelocitySolver alone = together;
    // Both sets stay empty, so nothing couples the bodies and solving them together has no reason
    // to give another result.
    dynamics::solver::ContactConstraintsSet contacts;
    dynamics::solver::JointConstraintsSet joints;
    together.solve(p, 4, contacts, joints);
    for (std::size_t k = 0; k < alone.bodies.size(); ++k) {
      dynamics::solver::VelocitySolver one;
      one.refresh_world_com = refresh_world_com;
      one.bodies = {alone.bodies[k]};
      one.velocities = {alone.velocities[k]};
      one.increments = {alone.increments[k]};
      one.solve(p, 4, contacts, joints);
      // A byte comparison is stricter than float equality: 0.0 and -0.0 count as different. It
      // also covers any padding, so a new member that introduces padding could upset this check.
      EXPECT_EQ(std::memcmp(&one.bodies[0], &together.bodies[k], sizeof(one.bodies[0])), 0) << "body " << k;
      EXPECT_EQ(std::memcmp(&one.velocities[0], &together.velocities[k], sizeof(SolverVelocity)), 0) << "body " << k;
    }
  }
}

TEST(VelocitySolverTest, LockedRotationKeepsAngularVelocityAtZero) {
  SolverScene scene;
  RigidBodyBuilder builder = dynamic_at(0.0f, 0.0f);
  // Starting with spin shows that the lock also removes angular velocity the body already has, not
  // only what a solve would add.
  builder.angvel = 2.0f;
  builder.locked_axes = dynamics::LockedAxes::ROTATION;
  const RigidBodyHandle h = scene.add_body(builder, ColliderBuilder::ball(0.5f).value());
  scene.step();
  EXPECT_EQ(scene.bodies[h].velocity.angvel, 0.0f);
  EXPECT_EQ(scene.bodies[h].position.rotation, quillet2d::Rotation::identity());
}

// Both pair orders: the dynamic box as the manifold's first body (relative dominance -128, the
// flipped path) and as its second (+128).
class OneBodyRestTest : public ::testing::TestWithParam<bool> {};

TEST_P(OneBodyRestTest, BoxComesToRestOnFixedBox) {
  SolverScene scene;
  const RigidBodyHandle ground = scene.add_body(fixed_at(0.0f, 0.0f), ColliderBuilder::cuboid(5.0f, 0.5f).value());
  // The ground's top is at 0.5 and the box's half height is 0.5, so it rests at y = 1.0. It starts
  // 0.2 above that, moving down, with both bottom corners well inside the ground's width.
  RigidBodyBuilder builder = dynamic_at(0.3f, 1.2f, false);
  builder.linvel = {0.0f, -1.0f};
  const RigidBodyHandle box = scene.add_body(builder, ColliderBuilder::cuboid(0.5f, 0.5f).value());
  if (GetParam()) {
    scene.add_pair(box, ground);
  } else {
    scene.add_pair(ground, box);
  }
  for (int i = 0; i < 150; ++i) scene.step();

  const auto& m = scene.pairs[0].manifold;
  EXPECT_EQ(m.data.relative_dominance, GetParam() ? -128 : 128);
  // Both bottom corners must touch. The impulse sum below reads two points, so the test stops here
  // if one is absent.
  ASSERT_EQ(m.data.solver_contacts.size(), 2u);
  const auto& set = scene.solve_states[0].contact_constraints;
  // One manifold gives one constraint holding both points. The fixed box is not solved, so the
  // contact goes to the one-body list whichever order the pair has.
  EXPECT_EQ(set.one_body_constraints.size(), 1u);
  EXPECT_TRUE(set.two_body_constraints.empty());

  const PhysicsBody& b = scene.bodies[box];
  EXPECT_NEAR(b.velocity.linvel.y, 0.0f, 1e-3f);
  EXPECT_NEAR(b.velocity.linvel.x, 0.0f, 1e-3f);
  EXPECT_NEAR(b.velocity.angvel, 0.0f, 1e-3f);
  const float allowed = scene.params.allowed_penetration * scene.params.length_unit;
  for (const auto& sc : m.data.solver_contacts) EXPECT_GE(sc.dist, -(allowed + 1e-3f));
  EXPECT_NEAR(b.position.translation.y, 1.0f, allowed + 1e-3f);
  // At rest every substep carries m·g·dt/4, and the reported impulse adds the warm start the step
  // began with to the four substeps: five quarters of the weight's impulse over the step.
  const float weight_impulse = 9.81f * (1.0f / b.effective_inv_mass.y) * scene.params.dt;
  // The corners share the weight, so only their sum is compared with it.
  const float impulse = m.points[0].data.normal_impulse + m.points[1].data.normal_impulse;
  EXPECT_NEAR(impulse, 1.25f * weight_impulse, 0.02f * weight_impulse);
}

INSTANTIATE_TEST_SUITE_P(PairOrders, OneBodyRestTest, ::testing::Bool());

TEST(VelocitySolverTest, TwoStackedBoxesComeToRest) {
  SolverScene scene;
  const RigidBodyHandle ground = scene.add_body(fixed_at(0.0f, 0.0f), ColliderBuilder::cuboid(5.0f, 0.5f).value());
  const RigidBodyHandle lower = scene.add_body(dynamic_at(0.0f, 1.0f, false), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  // The upper box starts 0.05 above the lower one and 0.1 to the side. Its centre stays over the
  // lower box, so it settles without tipping.
  const RigidBodyHandle upper = scene.add_body(dynamic_at(0.1f, 2.05f, false), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  scene.add_pair(lower, ground);
  scene.add_pair(upper, lower);
  for (int i = 0; i < 300; ++i) scene.step();

  // Pair 1 is upper against lower, following the order of the add_pair calls. Two dynamic boxes
  // have equal dominance and so need a two-body constraint, while the lower box on the ground
  // needs a one-body constraint.
  EXPECT_EQ(scene.pairs[1].manifold.data.relative_dominance, 0);
  const auto& set = scene.solve_states[0].contact_constraints;
  EXPECT_EQ(set.two_body_constraints.size(), 1u);
  EXPECT_EQ(set.one_body_constraints.size(), 1u);
  for (RigidBodyHandle h : {lower, upper}) {
    const PhysicsBody& b = scene.bodies[h];
    EXPECT_NEAR(b.velocity.linvel.x, 0.0f, 1e-3f);
    EXPECT_NEAR(b.velocity.linvel.y, 0.0f, 1e-3f);
    EXPECT_NEAR(b.velocity.angvel, 0.0f, 1e-3f);
  }
  EXPECT_NEAR(scene.bodies[lower].position.translation.y, 1.0f, 3e-3f);
  // The upper box sinks by the give of both contacts, so its tolerance is twice that of the lower
  // box.
  EXPECT_NEAR(scene.bodies[upper].position.translation.y, 2.0f, 6e-3f);
}

// The reported normal impulse of a point is the warm start plus the final impulse of each substep:
// the substeps are driven by hand here to see each one's final impulse.
TEST(VelocitySolverTest, ReportedImpulseIsWarmStartPlusEverySubstep) {
  SolverScene scene;
  const RigidBodyHandle ground = scene.add_body(fixed_at(0.0f, 0.0f), ColliderBuilder::cuboid(5.0f, 0.5f).value());
  // The box's bottom is at 0.499, 1 mm inside the ground's top at 0.5, so both contacts push from
  // the first substep.
  const RigidBodyHandle box = scene.add_body(dynamic_at(0.0f, 0.999f, false), ColliderBuilder::cuboid(0.5f, 0.5f).value());
  scene.add_pair(box, ground);
  scene.apply_user_changes();
  scene.compute_contacts();
  auto& m = scene.pairs[0].manifold;
  ASSERT_EQ(m.data.solver_contacts.size(), 2u);
  // Set after the contacts are computed and before the constraints are built from them. A nonzero
  // start makes the warm start's share visible in the reported total.
  for (auto& sc : m.data.solver_contacts) sc.warm_normal_impulse = 0.01f;
  scene.update_islands();

  dynamics::IntegrationParameters p = scene.params;
  // The solver works with the substep's length, so every call below takes p and not scene.params.
  p.dt = scene.params.dt / 4.0f;
  // Points at the scene's own manifold, so the write-back at the end is visible through m.
  std::vector<quillet2d::ContactManifold*> manifolds{&m};
  const std::vector<uint32_t> indices{0};
  dynamics::solver::VelocitySolver solver;
  dynamics::solver::ContactConstraintsSet set;
  dynamics::solver::JointConstraintsSet joint_set;
  // The weight is applied as a plain force because the scene's own step is not run here. It must
  // be set before init_bodies, which prepares the increments, and after the user changes, which
  // provide the effective mass.
  scene.bodies[box].force = {0.0f, -9.81f / scene.bodies[box].effective_inv_mass.y};
  solver.init_bodies(p, 0, scene.islands, scene.bodies);
  solver.init_constraints(scene.bodies, scene.multibody_joints, manifolds, indices, set, scene.joints, {}, joint_set);
  ASSERT_EQ(set.one_body_constraints.size(), 1u);

  float expected[2] = {0.01f, 0.01f};
  for (int s = 0; s < 4; ++s) {
    solver.velocities[0].linear += solver.increments[0].linear;
    // The second argument is the time already covered within the step: zero, one, two and then
    // three substep lengths.
    set.update(p, static_cast<float>(s) * p.dt, solver.bodies, nullptr, solver.velocities, {}, true);
    set.normal_pass(solver.velocities);
    set.friction_pass(solver.velocities);
    set.stabilization_pass(solver.velocities);
    set.stabilization_pass(solver.velocities);
    set.friction_pass(solver.velocities);
    for (int k = 0; k < 2; ++k) {
      // Read only after the last pass, because the normal and stabilization passes can each change
      // the impulse and only the substep's final value is counted.
      const float impulse = set.one_body_constraints[0].elements[k].normal_row.impulse;
      EXPECT_GT(impulse, 0.0f);
      // Accumulated one substep at a time from the warm start, since the comparison below is exact
      // and another grouping of the sum could round differently.
      if (s < 3) expected[k] = expected[k] + impulse;
      else expected[k] = impulse + expected[k];
    }
  }
  set.write_back_impulses(manifolds);
  for (int k = 0; k < 2; ++k) {
    // The constraint's elements need not follow the order of the manifold's points, so contact_ids
    // maps each element to its point.
    const auto& data = m.points[set.one_body_constraints[0].contact_ids[k]].data;
    EXPECT_EQ(data.normal_impulse, expected[k]);
    // The next step's warm start is the last substep's impulse alone, not the reported total,
    // which is about five times as large at rest.
    EXPECT_EQ(data.warm_normal_impulse, set.one_body_constraints[0].elements[k].normal_row.impulse);
  }
  (void)ground;
}

TEST(VelocitySolverTest, IslandSolveStatesFollowTheIslandCount) {
  std::vector<dynamics::solver::IslandSolveState> states(1);
  // Three bodies mark the first state, so the checks can tell a state kept through the growth from
  // a newly made one.
  states[0].velocity_solver.bodies.resize(3);
  dynamics::solver::resize_island_solve_states(states, 3);
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].velocity_solver.bodies.size(), 3u);
  EXPECT_TRUE(states[2].velocity_solver.bodies.empty());
  dynamics::solver::resize_island_solve_states(states, 1);
  EXPECT_EQ(states.size(), 1u);
}

}  // namespace
}  // namespace tavorn2d
