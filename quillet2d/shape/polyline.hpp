// A chain or net of segments over a shared vertex list, with its own tree over the segments. Every
// platform of a level is one, and so are the rocket's legs; each query walks the segment tree so
// only segments whose boxes can still beat the best answer are looked at.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/partitioning/qbvh.hpp"
#include "quillet2d/shape/composite_shape.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shape.hpp"
#include "quillet2d/shape/shared_shape.hpp"

namespace quillet2d {

class Polyline final : public Shape, public CompositeShape {
 public:
  using IndexPair = std::array<uint32_t, 2>;

  // The given index pairs, or else (0, 1), (1, 2), ... over the vertices. Refused with a message
  // when there is no vertex, no segment at all, a pair naming a vertex that does not exist, or a
  // vertex that is not finite or lies beyond MAX_COORDINATE, so no query ever meets an inverted or
  // NaN box. Repeated vertices (zero-length segments) are accepted; ray casts miss those segments.
  static BuildResult<Polyline> new_polyline(std::vector<Point2> vertices,
                                            std::optional<std::vector<IndexPair>> indices = std::nullopt);

  const std::vector<Point2>& vertices() const { return vertices_; }
  const std::vector<IndexPair>& indices() const { return indices_; }
  uint32_t num_segments() const { return static_cast<uint32_t>(indices_.size()); }
  // Segment k; a number the polyline does not have stops the program.
  Segment segment(uint32_t k) const {
    if (k >= indices_.size()) platform::fatal("Polyline::segment: segment index out of range");
    return Segment(vertices_[indices_[k][0]], vertices_[indices_[k][1]]);
  }

  // Tells this polyline's segment tree apart from the tree of every other polyline of the process;
  // copies share it, as their trees are equal. Never 0. Lets a part walk be remembered from one
  // update to the next.
  uint64_t tree_serial() const { return tree_serial_.value; }

  // --- CompositeShape ---
  void map_part_at(uint32_t part, PartCallback f) const override;
  const Qbvh<uint32_t>& qbvh() const override { return qbvh_; }

  // --- Shape ---
  std::optional<float> cast_local_ray(const Ray& ray, float max_toi, bool solid) const override;
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  // A query the walk cannot answer is a miss.
  std::optional<PointProjection> project_local_point_within(Point2 p, bool solid, float max_dist) const override;
  // These must answer something: when the walk finds no segment (a query point that is not finite
  // or lies beyond MAX_COORDINATE, or distances that overflow) the projected point is NaN (so every
  // distance taken from it is NaN and never within any bound) and the feature unknown.
  PointProjection project_local_point(Point2 p, bool solid) const override;
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;
  // False for a point that is not finite or lies beyond MAX_COORDINATE.
  bool contains_local_point(Point2 p) const override;

  // False only when no segment comes within `dist` of p, so that no projection of p can land within
  // `dist` or on the polyline: a walk over boxes, far cheaper than the projection itself. True says
  // nothing (it is also the answer for a point out of range or a distance that is not finite).
  bool may_come_within(Point2 p, float dist) const;

  Aabb local_aabb() const override { return qbvh_.root_box; }
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override;
  Aabb aabb(const Isometry& pose) const override;
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::Polyline; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_4; }
  bool is_convex() const override { return false; }
  const CompositeShape* as_composite_shape() const override { return this; }

 private:
  Polyline(std::vector<Point2> vertices, std::vector<IndexPair> indices);

  // The nearest segment hit by the ray, with its number.
  struct SegmentHit {
    uint32_t segment;
    RayIntersection hit;
  };
  std::optional<SegmentHit> cast_local_ray_on_segments(const Ray& ray, float max_toi, bool solid) const;
  // The nearest point on any segment, with the segment's number; none when the walk finds no
  // segment (a query point out of range, or so far away its distances overflow).
  struct SegmentProjection {
    uint32_t segment;
    PointProjection projection;
  };
  std::optional<SegmentProjection> project_local_point_on_segments(Point2 p, bool solid) const;

  // A polyline moved from takes a fresh number: its tree went with the move.
  struct TreeSerial {
    uint64_t value = next();

    TreeSerial() = default;
    TreeSerial(const TreeSerial&) = default;
    TreeSerial& operator=(const TreeSerial&) = default;
    TreeSerial(TreeSerial&& o) noexcept : value(o.value) { o.value = next(); }
    TreeSerial& operator=(TreeSerial&& o) noexcept {
      value = o.value;
      o.value = next();
      return *this;
    }
    static uint64_t next();
  };

  std::vector<Point2> vertices_;
  std::vector<IndexPair> indices_;
  Qbvh<uint32_t> qbvh_;
  TreeSerial tree_serial_;
  // The root box's centre and half extents, as Aabb::center and Aabb::half_extents give them.
  Point2 root_center_;
  Vector2 root_half_extents_;
};

}  // namespace quillet2d
