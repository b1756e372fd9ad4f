// The broad phase as the physics step drives it: boxes read from the collider set, loosened and
// motion-predicted, with the colliders' proxy indices kept up to date.
#include <gtest/gtest.h>

#include <vector>

#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/collider_box.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace bp = tavorn2d::geometry::broad_phase_multi_sap;
using bp::BroadPhasePairEvent;
using bp::BroadPhasePairEventKind;
using quillet2d::Isometry;
using tavorn2d::dynamics::RigidBodyBuilder;
using tavorn2d::dynamics::RigidBodySet;
using tavorn2d::geometry::ColliderBuilder;
using tavorn2d::geometry::ColliderChangeFlags;
using tavorn2d::geometry::ColliderEnabledState;
using tavorn2d::geometry::ColliderHandle;
using tavorn2d::geometry::ColliderSet;

namespace {

struct World {
  ColliderSet colliders;
  RigidBodySet bodies;
  bp::BroadPhaseMultiSap broad_phase;

  ColliderHandle ball_at(float x, float y, float radius = 0.5f) {
    ColliderBuilder b = ColliderBuilder::ball(radius).value();
    b.position = Isometry::translation_of(x, y);
    return colliders.insert(b.build());
  }
  void move(ColliderHandle h, float x, float y) {
    colliders[h].position = Isometry::translation_of(x, y);
    colliders[h].changes |= ColliderChangeFlags::POSE;
    colliders.modified_colliders().push_back(h);
  }
  // One broad-phase pass as the step runs it, with prediction distance 0.2 (0.1 on every side).
  std::vector<BroadPhasePairEvent> step(float prediction = 0.2f) {
    std::vector<ColliderHandle> modified = std::move(colliders.modified_colliders());
    std::vector<ColliderHandle> removed = std::move(colliders.removed_colliders());
    colliders.modified_colliders().clear();
    colliders.removed_colliders().clear();
    std::vector<BroadPhasePairEvent> events;
    bp::BroadPhase& interface = broad_phase;
    interface.update(0.01f, prediction, colliders, bodies, modified, removed, events);
    for (ColliderHandle h : modified) {
      if (colliders.contains(h)) colliders[h].changes = 0;
    }
    return events;
  }
};

}  // namespace

TEST(BroadPhaseUpdate, LoosenedBoxesDecideWhenThePairStartsAndProxyIndicesAreWritten) {
  World w;
  const ColliderHandle a = w.ball_at(10.0f, 10.0f);
  const ColliderHandle b = w.ball_at(11.5f, 10.0f);
  EXPECT_TRUE(w.step().empty());
  // Proxy 0 is a's, proxy 1 the region a made, proxy 2 b's.
  EXPECT_EQ(w.colliders[a].proxy_index, 0u);
  EXPECT_EQ(w.colliders[b].proxy_index, 2u);
  EXPECT_EQ(w.broad_phase.collider_proxy(b), std::optional<uint32_t>(2u));
  // Gap 0.25 > 0.2: apart. Gap 0.15: the loosened boxes overlap although the balls do not.
  w.move(b, 11.25f, 10.0f);
  EXPECT_TRUE(w.step().empty());
  w.move(b, 11.15f, 10.0f);
  EXPECT_EQ(w.step(), (std::vector<BroadPhasePairEvent>{{BroadPhasePairEventKind::AddPair, a, b}}));
  w.move(b, 11.3f, 10.0f);
  EXPECT_EQ(w.step(), (std::vector<BroadPhasePairEvent>{{BroadPhasePairEventKind::DeletePair, a, b}}));
}

TEST(BroadPhaseUpdate, SkipsDisabledAndUnchangedCollidersAndReleasesDisabledOnes) {
  World w;
  const ColliderHandle a = w.ball_at(10.0f, 10.0f);
  const ColliderHandle b = w.ball_at(10.5f, 10.0f);
  EXPECT_EQ(w.step(), (std::vector<BroadPhasePairEvent>{{BroadPhasePairEventKind::AddPair, a, b}}));

  // Listed but with none of the parent, pose, shape or enabled bits: not touched.
  w.colliders[b].position = Isometry::translation_of(30.0f, 10.0f);
  w.colliders[b].changes = ColliderChangeFlags::MODIFIED | ColliderChangeFlags::COLLIDER_TYPE;
  w.colliders.modified_colliders().push_back(b);
  EXPECT_TRUE(w.step().empty());

  // Disabled by the caller: the step hands it over as removed; its pair ends and its proxy goes.
  w.colliders[b].position = Isometry::translation_of(10.5f, 10.0f);
  w.colliders[b].enabled_state = ColliderEnabledState::Disabled;
  w.colliders[b].changes = ColliderChangeFlags::MODIFIED | ColliderChangeFlags::ENABLED_STATE;
  w.colliders.modified_colliders().push_back(b);
  w.colliders.removed_colliders().push_back(b);
  EXPECT_EQ(w.step(), (std::vector<BroadPhasePairEvent>{{BroadPhasePairEventKind::DeletePair, a, b}}));
  EXPECT_EQ(w.colliders[b].proxy_index, quillet2d::NO_INDEX);
  EXPECT_FALSE(w.broad_phase.collider_proxy(b).has_value());
}

TEST(BroadPhaseUpdate, MotionPredictionCoversThePredictedPoseUpToThePredictionDistance) {
  RigidBodySet bodies;
  RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
  builder.linvel = {100.0f, 0.0f};
  builder.motion_prediction = 0.5f;
  const auto body = bodies.insert(builder.build());
  ColliderSet colliders;
  const ColliderHandle h = colliders.insert_with_parent(ColliderBuilder::cuboid(1.0f, 1.0f).value().build(), body, bodies);
  // 100 m/s over 0.01 s would be 1 m; the prediction caps the travel at 0.5 m.
  const quillet2d::Aabb box = bp::collider_box(0.01f, 0.2f, colliders[h], bodies);
  EXPECT_FLOAT_EQ(box.mins.x, -1.1f);
  EXPECT_FLOAT_EQ(box.maxs.x, 1.6f);
  EXPECT_FLOAT_EQ(box.maxs.y, 1.1f);
  // Without prediction only the loosened box.
  bodies.get_mut(body)->motion_prediction = 0.0f;
  EXPECT_FLOAT_EQ(bp::collider_box(0.01f, 0.2f, colliders[h], bodies).maxs.x, 1.1f);
}

TEST(BroadPhaseUpdateDeathTest, NegativeMarginStops) {
  World w;
  const ColliderHandle a = w.ball_at(0.0f, 0.0f);
  w.colliders[a].contact_skin = -1.0f;
  EXPECT_DEATH(w.step(), "The loosening margin must be positive.");
}
