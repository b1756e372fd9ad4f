// Polyline construction and its queries. Ray casts and point projections are best-first walks of
// the segment tree (cheapest box first, a segment replaces the best answer only when strictly
// better); containment is a depth-first walk that stops at the first segment holding the point.
#include "quillet2d/shape/polyline.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "platform/fatal.hpp"
#include "quillet2d/utils/small_vector.hpp"

namespace quillet2d {

BuildResult<Polyline> Polyline::new_polyline(std::vector<Point2> vertices, std::optional<std::vector<IndexPair>> indices) {
  if (vertices.empty()) return BuildResult<Polyline>::refused("A polyline needs at least one vertex.");
  // Segment and vertex numbers are 32-bit, and NO_INDEX marks an empty lane of the tree.
  if (vertices.size() > NO_INDEX) return BuildResult<Polyline>::refused("A polyline cannot have that many vertices.");
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (!in_coordinate_range(vertices[i])) {
      return BuildResult<Polyline>::refused("Polyline vertex " + std::to_string(i) +
                                            " is not finite or lies beyond 2^60 of the origin (larger "
                                            "coordinates overflow when squared).");
    }
  }

  std::vector<IndexPair> pairs;
  if (indices.has_value()) {
    pairs = std::move(*indices);
    if (pairs.size() >= NO_INDEX) return BuildResult<Polyline>::refused("A polyline cannot have that many segments.");
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      for (const uint32_t v : pairs[k]) {
        if (v >= vertices.size()) {
          return BuildResult<Polyline>::refused("Polyline segment " + std::to_string(k) + " names vertex " +
                                                std::to_string(v) + ", but there are only " +
                                                std::to_string(vertices.size()) + " vertices.");
        }
      }
    }
  } else {
    const auto n = static_cast<uint32_t>(vertices.size());
    pairs.reserve(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i) pairs.push_back({i, i + 1});
  }
  if (pairs.empty()) return BuildResult<Polyline>::refused("A polyline needs at least one segment.");

  return BuildResult<Polyline>::ok(Polyline(std::move(vertices), std::move(pairs)));
}

Polyline::Polyline(std::vector<Point2> vertices, std::vector<IndexPair> indices)
    : vertices_(std::move(vertices)), indices_(std::move(indices)) {
  // No growth: the polyline never moves within its own frame, so tight boxes never need a refit.
  qbvh_.rebuild_from(
      indices_.size(),
      [&](auto&& emit) {
        for (uint32_t k = 0; k < indices_.size(); ++k) {
          const Point2 a = vertices_[indices_[k][0]];
          const Point2 b = vertices_[indices_[k][1]];
          emit(k, Aabb::new_box(inf(a, b), sup(a, b)));
        }
      },
      0.0f);
  root_center_ = qbvh_.root_box.center();
  root_half_extents_ = qbvh_.root_box.half_extents();
}

uint64_t Polyline::TreeSerial::next() {
  // Atomic only so that polylines may be built on any thread; the numbers decide no result.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Polyline::map_part_at(uint32_t part, PartCallback f) const {
  // Segments are stored in the polyline's frame: no part pose, and no part has a normal filter.
  const Segment s = segment(part);
  f(std::nullopt, s, nullptr);
}

std::optional<Polyline::SegmentHit> Polyline::cast_local_ray_on_segments(const Ray& ray, float max_toi,
                                                                         bool solid) const {
  if (!in_coordinate_range(ray.origin) || !is_finite(ray.dir)) return std::nullopt;
  using Status = BestFirstVisitStatus<SegmentHit>;
  const Ray4 ray4 = Ray4::splat(ray);
  const Lanes4 max4 = splat4(max_toi);
  auto found = qbvh_.traverse_best_first(
      [&](float best, const Aabb4& boxes, const std::optional<LeafLanes<uint32_t>>& data) -> Status {
        const RayHits4 lanes = boxes.cast_local_ray(ray4, max4);
        if (!data) return Status::continue_with(lanes.entry, lanes.hit);
        Lanes4 weights{};
        Mask4 mask{};
        std::array<std::optional<SegmentHit>, 4> results{};
        for (int j = 0; j < 4; ++j) {
          const uint32_t* k = (*data)[j];
          if (!lanes.hit[j] || !(lanes.entry[j] < best) || k == nullptr) continue;
          if (auto hit = segment(*k).ray_intersection(ray, max_toi, solid)) {
            weights[j] = hit->time_of_impact;
            mask[j] = true;
            results[j] = SegmentHit{*k, *hit};
          }
        }
        return Status::continue_with(weights, mask, std::move(results));
      });
  if (!found) return std::nullopt;
  return found->second;
}

std::optional<Polyline::SegmentProjection> Polyline::project_local_point_on_segments(Point2 p, bool solid) const {
  // A point beyond the range is answered like a non-finite one; the box search would turn its NaN
  // or overflowing gaps into numbers and reach segments with it.
  if (!in_coordinate_range(p)) return std::nullopt;
  using Status = BestFirstVisitStatus<SegmentProjection>;
  const Point4 p4 = Point4::splat(p);
  auto found = qbvh_.traverse_best_first(
      [&](float best, const Aabb4& boxes, const std::optional<LeafLanes<uint32_t>>& data) -> Status {
        const Lanes4 dist = boxes.distance_to_local_point(p4);
        Mask4 taking_part{};
        for (int j = 0; j < 4; ++j) taking_part[j] = dist[j] < best;
        if (!data) return Status::continue_with(dist, taking_part);
        Lanes4 weights{};
        Mask4 mask{};
        std::array<std::optional<SegmentProjection>, 4> results{};
        for (int j = 0; j < 4; ++j) {
          const uint32_t* k = (*data)[j];
          if (!taking_part[j] || k == nullptr) continue;
          const PointProjection proj = segment(*k).project_local_point_and_get_location(p).first;
          const Point2 q = proj.point;
          const float cost = std::sqrt((q.y - p.y) * (q.y - p.y) + (q.x - p.x) * (q.x - p.x));
          // A solid query cannot do better than a segment the point lies on.
          if (solid && proj.is_inside) return Status::stop(SegmentProjection{*k, proj});
          weights[j] = cost;
          mask[j] = true;
          results[j] = SegmentProjection{*k, proj};
        }
        return Status::continue_with(weights, mask, std::move(results));
      });
  if (!found) return std::nullopt;
  return found->second;
}

std::optional<float> Polyline::cast_local_ray(const Ray& ray, float max_toi, bool solid) const {
  if (auto hit = cast_local_ray_on_segments(ray, max_toi, solid)) return hit->hit.time_of_impact;
  return std::nullopt;
}

std::optional<RayIntersection> Polyline::ray_intersection(const Ray& ray, float max_toi, bool solid) const {
  if (auto hit = cast_local_ray_on_segments(ray, max_toi, solid)) return hit->hit;
  return std::nullopt;
}

std::optional<PointProjection> Polyline::project_local_point_within(Point2 p, bool solid, float max_dist) const {
  const auto found = project_local_point_on_segments(p, solid);
  if (!found) return std::nullopt;
  // A projection at exactly max_dist is kept; nothing is within a NaN bound.
  if (!((p - found->projection.point).norm() <= max_dist)) return std::nullopt;
  return found->projection;
}

PointProjection Polyline::project_local_point(Point2 p, bool solid) const {
  if (auto found = project_local_point_on_segments(p, solid)) return found->projection;
  return PointProjection{NAN_POINT, false};
}

std::pair<PointProjection, FeatureId> Polyline::project_local_point_with_feature(Point2 p) const {
  if (auto found = project_local_point_on_segments(p, false)) {
    return {found->projection, FeatureId::face(found->segment)};
  }
  return {PointProjection{NAN_POINT, false}, FeatureId::unknown()};
}

bool Polyline::contains_local_point(Point2 p) const {
  if (!in_coordinate_range(p)) return false;
  const Point4 p4 = Point4::splat(p);
  bool inside = false;
  qbvh_.traverse_depth_first([&](const Aabb4& boxes, const std::optional<LeafLanes<uint32_t>>& data) {
    const Mask4 mask = boxes.contains_local_point(p4);
    if (data) {
      for (int j = 0; j < 4; ++j) {
        const uint32_t* k = (*data)[j];
        if (!mask[j] || k == nullptr) continue;
        if (segment(*k).project_local_point_and_get_location(p).first.is_inside) {
          inside = true;
          return VisitStatus::stop();
        }
      }
    }
    return VisitStatus::continue_with(mask);
  });
  return inside;
}

bool Polyline::may_come_within(Point2 p, float dist) const {
  if (!in_coordinate_range(p)) return true;
  // The box must hold every point a projection could accept: a projected point strays from its
  // segment's box by a few roundings of the polyline's coordinates, a squared distance within
  // dist*dist is a distance within dist up to roundings, and a point counts as on a segment within
  // a relative epsilon. A margin of 2^-16 of the largest coordinate covers all three many times over.
  const Aabb& root = qbvh_.root_box;
  const float scale = max_num(max_num(max_num(std::fabs(root.mins.x), std::fabs(root.mins.y)),
                                      max_num(std::fabs(root.maxs.x), std::fabs(root.maxs.y))),
                              max_num(max_num(std::fabs(p.x), std::fabs(p.y)), 1.0f));
  const float reach = std::fabs(dist) * (1.0f + 0x1p-16f) + scale * 0x1p-16f;
  if (!(reach <= MAXF)) return true;
  const Aabb4 query = Aabb4::splat(Aabb::new_box(p - Vector2(reach, reach), p + Vector2(reach, reach)));
  // The depth-first box walk, written out with a stack on the frame: any part met answers. It runs
  // for every sensor ball near a polyline in every step, and the visitor's lane lists and the heap
  // stack cost more than the box tests.
  const std::vector<QuadNode>& nodes = qbvh_.nodes;
  if (nodes.empty()) return false;
  const std::size_t node_count = nodes.size();
  const std::size_t leaf_count = qbvh_.leaf_slots.size();
  SmallVector<uint32_t, 32> todo;
  todo.push_back(0);
  while (!todo.empty()) {
    const uint32_t n = todo.back();
    todo.pop_back();
    if (n >= node_count) qbvh_detail::index_out_of_range("Qbvh::traverse_depth_first: node index");
    const QuadNode& node = nodes[n];
    for (uint32_t hits = node.lane_boxes.intersecting_lanes(query); hits != 0; hits &= hits - 1) {
      const uint32_t c = node.children[std::countr_zero(hits)];
      if (node.is_leaf()) {
        if (c < leaf_count) return true;
      } else if (c < node_count) {
        todo.push_back(c);
      }
    }
  }
  return false;
}

BoundingSphere Polyline::local_bounding_sphere() const {
  const Aabb& b = qbvh_.root_box;
  const Point2 center = (b.mins + b.maxs) * 0.5f;
  const float dy = b.maxs.y - b.mins.y;
  const float dx = b.maxs.x - b.mins.x;
  return BoundingSphere::new_sphere(center, std::sqrt(dy * dy + dx * dx) * 0.5f);
}

std::unique_ptr<Shape> Polyline::clone_shape() const { return std::make_unique<Polyline>(*this); }

Aabb Polyline::aabb(const Isometry& pose) const {
  // The root box's Aabb::transform_by, step for step, with its centre and half extents taken from
  // construction: every broad-phase move of a polyline collider comes here.
  const Point2 c = pose.transform_point(root_center_);
  const Vector2 he = root_half_extents_;
  const float ac = std::fabs(pose.rotation.re);
  const float as = std::fabs(pose.rotation.im);
  const Vector2 ws{ac * he.x + as * he.y, as * he.x + ac * he.y};
  return {c - ws, c + ws};
}

MassProperties Polyline::mass_properties(float) const {
  // Segments enclose no area: a polyline adds no mass to its body whatever the density.
  return MassProperties::zero();
}

BuildResult<SharedShape> SharedShape::polyline(std::vector<Point2> vertices,
                                               std::optional<std::vector<std::array<uint32_t, 2>>> indices) {
  BuildResult<Polyline> built = Polyline::new_polyline(std::move(vertices), std::move(indices));
  if (!built) return BuildResult<SharedShape>::refused(built.error());
  return BuildResult<SharedShape>::ok(SharedShape(std::make_shared<const Polyline>(std::move(built).value())));
}

}  // namespace quillet2d
