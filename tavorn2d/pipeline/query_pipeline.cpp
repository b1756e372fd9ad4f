// The scene tree's rebuilds from the collider set (current, next and predicted poses), its
// incremental update, the scene query filter and the ray cast.
#include "tavorn2d/pipeline/query_pipeline.hpp"

#include <array>

#include "tavorn2d/dynamics/ccd/predicted_pose.hpp"

namespace tavorn2d::pipeline {

using dynamics::PhysicsBody;
using dynamics::RigidBodyType;
using quillet2d::Aabb;
using quillet2d::Isometry;

namespace {

Aabb current_box(const Collider& collider) { return collider.shape->aabb(collider.position); }

// The box from the collider's pose to the pose its body's end pose gives it; a collider without a
// body stays where it is.
template <typename BodyEndPose>
Aabb swept_box(const RigidBodySet& bodies, const Collider& collider, BodyEndPose&& body_end_pose) {
  if (!collider.parent) return current_box(collider);
  const PhysicsBody& body = bodies[collider.parent->handle];
  const Isometry end = body_end_pose(body) * collider.parent->relative_pose;
  return collider.shape->swept_aabb(collider.position, end);
}

// The game casts a ray every frame: the walk's queue keeps its storage between casts on a thread.
// A cast started from inside a caller's predicate, while that queue is in use, walks with its own.
thread_local quillet2d::BestFirstQueue cast_queue;
thread_local bool cast_queue_in_use = false;

class CastQueueLease {
 public:
  CastQueueLease() {
    if (!cast_queue_in_use) {
      cast_queue_in_use = true;
      queue_ = &cast_queue;
    }
  }
  ~CastQueueLease() {
    if (queue_ != nullptr) cast_queue_in_use = false;
  }
  CastQueueLease(const CastQueueLease&) = delete;
  CastQueueLease& operator=(const CastQueueLease&) = delete;

  // None when the shared queue is taken: the walk then makes its own.
  quillet2d::BestFirstQueue* queue() const { return queue_; }

 private:
  quillet2d::BestFirstQueue* queue_ = nullptr;
};

}  // namespace

QueryPipeline::QueryPipeline() : dispatcher_(std::make_shared<quillet2d::DefaultQueryDispatcher>()) {}

QueryPipeline::QueryPipeline(const QueryPipeline& other)
    : tree_(other.tree_), dispatcher_(other.dispatcher_), box_growth_(other.box_growth_) {}

QueryPipeline& QueryPipeline::operator=(const QueryPipeline& other) {
  if (this != &other) {
    scratch_.clear();
    tree_ = other.tree_;
    dispatcher_ = other.dispatcher_;
    box_growth_ = other.box_growth_;
  }
  return *this;
}

template <typename BoxOf>
void QueryPipeline::rebuild(const ColliderSet& colliders, BoxOf&& box_of) {
  tree_.rebuild_from(
      colliders.len(),
      [&](auto&& emit) {
        for (const auto& [index, collider] : colliders.arena()) {
          if (!collider.is_enabled()) continue;
          emit(ColliderHandle{index}, box_of(collider));
        }
      },
      box_growth_);
}

void QueryPipeline::update(const ColliderSet& colliders) { rebuild(colliders, current_box); }

void QueryPipeline::update_with_next_positions(const RigidBodySet& bodies, const ColliderSet& colliders) {
  rebuild(colliders, [&](const Collider& collider) {
    return swept_box(bodies, collider, [](const PhysicsBody& body) { return body.next_position; });
  });
}

void QueryPipeline::update_with_predicted_motion(const RigidBodySet& bodies, const ColliderSet& colliders, float dt) {
  rebuild(colliders, [&](const Collider& collider) {
    return swept_box(bodies, collider, [dt](const PhysicsBody& body) { return dynamics::ccd::predicted_pose(body, dt); });
  });
}

void QueryPipeline::update_changed(const ColliderSet& colliders, std::span<const ColliderHandle> modified,
                                   std::span<const ColliderHandle> removed, bool refit_and_restructure) {
  for (const ColliderHandle handle : removed) tree_.remove_leaf(handle);
  for (const ColliderHandle handle : modified) {
    const Collider* collider = colliders.get(handle);
    if (collider == nullptr) continue;
    // A rebuild leaves disabled colliders out; taking a collider out when it is disabled keeps the
    // edited tree answering like a rebuilt one, and a later enable inserts it again.
    if (collider->is_enabled()) {
      tree_.mark_or_insert(handle);
    } else {
      tree_.remove_leaf(handle);
    }
  }
  if (!refit_and_restructure) return;
  tree_.refit(0.0f, scratch_, [&](const ColliderHandle& handle) { return current_box(colliders[handle]); });
  tree_.restructure(0.0f, scratch_);
}

bool SceneQueryFilter::test(const RigidBodySet& bodies, ColliderHandle handle, const Collider& collider) const {
  if (skip_collider && *skip_collider == handle) return false;
  if (skip_body && collider.parent && collider.parent->handle == *skip_body) return false;
  if (groups) {
    const CollisionGroups& own = collider.collision_groups;
    if ((own.memberships & groups->filter) == 0 || (groups->memberships & own.filter) == 0) return false;
  }
  if (flags != 0) {
    if ((flags & SceneQueryFilterFlags::SKIP_SENSORS) != 0 && collider.is_sensor) return false;
    if ((flags & SceneQueryFilterFlags::SKIP_SOLIDS) != 0 && !collider.is_sensor) return false;
    if (collider.parent) {
      if (const PhysicsBody* body = bodies.get(collider.parent->handle)) {
        const RigidBodyType type = body->body_type;
        if ((flags & SceneQueryFilterFlags::SKIP_FIXED) != 0 && type == RigidBodyType::Fixed) return false;
        if ((flags & SceneQueryFilterFlags::SKIP_KINEMATIC) != 0 && dynamics::is_kinematic(type)) return false;
        if ((flags & SceneQueryFilterFlags::SKIP_DYNAMIC) != 0 && type == RigidBodyType::Dynamic) return false;
      }
    } else if ((flags & SceneQueryFilterFlags::SKIP_FIXED) != 0) {
      return false;
    }
  }
  if (predicate != nullptr) return (*predicate)(handle, collider);
  return true;
}

std::optional<RayHit> QueryPipeline::cast_ray(const RigidBodySet& bodies, const ColliderSet& colliders,
                                              const quillet2d::Ray& ray, float max_toi, bool solid,
                                              const SceneQueryFilter& filter) const {
  using Status = quillet2d::BestFirstVisitStatus<RayHit>;
  const quillet2d::Ray4 ray4 = quillet2d::Ray4::splat(ray);
  const quillet2d::Lanes4 max_toi4 = quillet2d::splat4(max_toi);

  // The tree holds world boxes, so the world ray is tested against them unchanged.
  auto visitor = [&](float best, const quillet2d::Aabb4& lane_boxes,
                     const std::optional<quillet2d::LeafLanes<ColliderHandle>>& leaves) {
    const quillet2d::RayHits4 hits = lane_boxes.cast_local_ray(ray4, max_toi4);
    if (!leaves) return Status::continue_with(hits.entry, hits.hit);

    quillet2d::Lanes4 weights{};
    quillet2d::Mask4 mask{};
    std::array<std::optional<RayHit>, 4> results{};
    for (std::size_t j = 0; j < 4; ++j) {
      if (!hits.hit[j] || !(hits.entry[j] < best)) continue;
      const ColliderHandle* handle = (*leaves)[j];
      if (handle == nullptr) continue;
      const Collider* collider = colliders.get(*handle);
      if (collider == nullptr || !filter.test(bodies, *handle, *collider)) continue;
      if (auto hit = collider->shape->ray_intersection_at(collider->position, ray, max_toi, solid)) {
        weights[j] = hit->time_of_impact;
        mask[j] = true;
        results[j].emplace(*handle, *hit);
      }
    }
    return Status::continue_with(weights, mask, std::move(results));
  };

  const CastQueueLease lease;
  auto found = tree_.traverse_best_first(visitor, lease.queue());
  if (!found) return std::nullopt;
  return std::move(found->second);
}

}  // namespace tavorn2d::pipeline
