// The scene query structure: a bounding-volume tree over the world boxes of a collider set, and the
// ray cast answered on it. The tree never follows the colliders by itself; it describes the set as
// it was at the last rebuild or incremental update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/ray.hpp"
#include "tavorn2d/dynamics/rigid_body_handle.hpp"
#include "tavorn2d/dynamics/rigid_body_set.hpp"
#include "tavorn2d/geometry/collider.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"
#include "tavorn2d/geometry/collider_set.hpp"

namespace quillet2d {

// A collider's slot in the scene tree is its arena slot; an unused slot holds a handle with every bit set.
template <>
struct QbvhLeafTraits<tavorn2d::geometry::ColliderHandle> {
  static constexpr uint32_t leaf_index(const tavorn2d::geometry::ColliderHandle& h) { return h.index.index; }
  static constexpr tavorn2d::geometry::ColliderHandle fresh() {
    return tavorn2d::geometry::ColliderHandle{platform::Index{NO_INDEX, NO_INDEX}};
  }
};

}  // namespace quillet2d

namespace tavorn2d::pipeline {

using dynamics::RigidBodyHandle;
using dynamics::RigidBodySet;
using geometry::Collider;
using geometry::ColliderHandle;
using geometry::ColliderSet;
using geometry::CollisionGroups;

// Bits of SceneQueryFilter::flags. Bit 0 is not consulted.
struct SceneQueryFilterFlags {
  static constexpr uint32_t SKIP_FIXED = 2;
  static constexpr uint32_t SKIP_KINEMATIC = 4;
  static constexpr uint32_t SKIP_DYNAMIC = 8;
  static constexpr uint32_t SKIP_SENSORS = 16;
  static constexpr uint32_t SKIP_SOLIDS = 32;
};

// A caller's own test of a collider; answering false leaves the collider out of the query.
using ColliderPredicate = std::function<bool(ColliderHandle, const Collider&)>;

// Which colliders a scene query considers. The default filter lets every collider through.
struct SceneQueryFilter {
  uint32_t flags = 0;
  std::optional<CollisionGroups> groups;
  std::optional<ColliderHandle> skip_collider;
  std::optional<RigidBodyHandle> skip_body;
  // Borrowed: it must outlive the query that uses the filter.
  const ColliderPredicate* predicate = nullptr;

  // The rules in order, the first rejection deciding: the skipped collider, the skipped body, the
  // collision groups, the sensor/solid and body-type flags (a collider without a body counts as
  // fixed; one whose body no longer resolves passes the body-type tests), then the predicate.
  bool test(const RigidBodySet& bodies, ColliderHandle handle, const Collider& collider) const;
};

using RayHit = std::pair<ColliderHandle, quillet2d::RayIntersection>;

class QueryPipeline {
 public:
  // An empty tree with its own dispatcher.
  QueryPipeline();
  // A copy takes the tree and the settings and shares the dispatcher; the scratch lists start empty.
  QueryPipeline(const QueryPipeline& other);
  QueryPipeline& operator=(const QueryPipeline& other);
  QueryPipeline(QueryPipeline&&) noexcept = default;
  QueryPipeline& operator=(QueryPipeline&&) noexcept = default;
  ~QueryPipeline() = default;

  // Rebuilds the tree over every enabled collider at its current pose.
  void update(const ColliderSet& colliders);
  // Rebuilds with each attached collider's box swept to where its body's next pose puts it.
  void update_with_next_positions(const RigidBodySet& bodies, const ColliderSet& colliders);
  // Rebuilds with each attached collider's box swept to its body's pose predicted over dt from the
  // body's forces.
  void update_with_predicted_motion(const RigidBodySet& bodies, const ColliderSet& colliders, float dt);
  // Edits the tree in place: the removed handles leave it, the modified ones that still resolve are
  // marked (or inserted), and with `refit_and_restructure` the boxes are brought up to date and the
  // upper levels rebuilt.
  void update_changed(const ColliderSet& colliders, std::span<const ColliderHandle> modified,
                      std::span<const ColliderHandle> removed, bool refit_and_restructure);

  // The nearest hit of the ray (in units of its dir, up to max_toi) among the colliders the filter
  // lets through; among equal times the first one the walk finds. Leaves whose collider no longer
  // resolves are skipped.
  std::optional<RayHit> cast_ray(const RigidBodySet& bodies, const ColliderSet& colliders, const quillet2d::Ray& ray,
                                 float max_toi, bool solid, const SceneQueryFilter& filter) const;

  const quillet2d::Qbvh<ColliderHandle>& qbvh() const { return tree_; }
  const std::shared_ptr<const quillet2d::QueryDispatcher>& query_dispatcher() const { return dispatcher_; }
  float box_growth() const { return box_growth_; }

 private:
  template <typename BoxOf>
  void rebuild(const ColliderSet& colliders, BoxOf&& box_of);

  quillet2d::QbvhScratch scratch_;
  quillet2d::Qbvh<ColliderHandle> tree_;
  std::shared_ptr<const quillet2d::QueryDispatcher> dispatcher_;
  // Every rebuild grows the boxes by this factor per level, so that small moves fit without a refit.
  float box_growth_ = 0.01f;
};

}  // namespace tavorn2d::pipeline
