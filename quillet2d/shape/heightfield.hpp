// The two-dimensional height field: a piecewise-linear terrain profile of N heights over x from
// -0.5 to 0.5, scaled componentwise, whose segments can be removed one by one. The manifold code and
// the shape casts walk it cell by cell; its own shape operations treat it as its present segments.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

class HeightField final : public Shape {
 public:
  // Refused with a message for fewer than two heights, a height or scale that is not finite, a scale
  // component that is not positive, a status list whose length is not one per segment, or a profile
  // reaching beyond MAX_COORDINATE. Without a status list every segment is present.
  static BuildResult<HeightField> new_heightfield(std::vector<float> heights, Vector2 scale,
                                                  std::optional<std::vector<bool>> status = std::nullopt);

  const std::vector<float>& heights() const { return heights_; }
  Vector2 scale() const { return scale_; }
  uint32_t num_cells() const { return static_cast<uint32_t>(heights_.size() - 1); }
  // Width of one cell before scaling: 1 / (N - 1).
  float cell_width() const { return 1.0f / (static_cast<float>(heights_.size()) - 1.0f); }

  // The cell holding unscaled x: floor((x + 0.5) / w) clamped to [0, N - 2]. Negative and NaN
  // quotients give 0 and large ones saturate, never an undefined conversion.
  uint32_t cell_at_floor(float x, float w) const;
  // ceil((x + 0.5) / w) clamped to [0, N - 1], converted the same way.
  uint32_t cell_at_ceil(float x, float w) const;
  // Segment i, both ends scaled; none past the last cell or for a removed segment.
  std::optional<Segment> segment_at(uint32_t i) const;
  // i must name a cell.
  bool is_segment_removed(uint32_t i) const;

  // Calls f(i, segment i) in cell order for every present segment that may touch the box (in the
  // height field's frame).
  template <typename F>
  void map_elements_in_local_aabb(const Aabb& box, F&& f) const;

  // --- Shape: the union of the present segments (no inside) ---
  std::optional<RayIntersection> ray_intersection(const Ray& ray, float max_toi, bool solid) const override;
  PointProjection project_local_point(Point2 p, bool solid) const override;
  // The feature is the face numbered by the cell; a height field with every segment removed projects
  // to NaN with the unknown feature.
  std::pair<PointProjection, FeatureId> project_local_point_with_feature(Point2 p) const override;

  Aabb local_aabb() const override;
  BoundingSphere local_bounding_sphere() const override;
  std::unique_ptr<Shape> clone_shape() const override { return std::make_unique<HeightField>(*this); }
  Aabb aabb(const Isometry& pose) const override { return local_aabb().transform_by(pose); }
  MassProperties mass_properties(float density) const override;
  ShapeType shape_type() const override { return ShapeType::HeightField; }
  float ccd_thickness() const override { return 0.0f; }
  float ccd_angular_thickness() const override { return FRAC_PI_4; }
  bool is_convex() const override { return false; }

 private:
  HeightField(std::vector<float> heights, Vector2 scale, std::vector<bool> status)
      : heights_(std::move(heights)), scale_(scale), status_(std::move(status)) {}

  std::vector<float> heights_;
  Vector2 scale_;
  std::vector<bool> status_;

 private:
  ClassTag class_tag() const final { return ClassTag::HeightField; }
};

template <typename F>
void HeightField::map_elements_in_local_aabb(const Aabb& box, F&& f) const {
  const float sx = scale_.x;
  const float sy = scale_.y;
  if (box.maxs.x / sx < -0.5f || box.mins.x / sx > 0.5f) return;
  const float w = cell_width();
  const uint32_t first = cell_at_floor(box.mins.x / sx, w);
  const uint32_t end = cell_at_ceil(box.maxs.x / sx, w);
  const float top = box.maxs.y / sy;
  const float bottom = box.mins.y / sy;
  for (uint32_t i = first; i < end; ++i) {
    if (!status_[i]) continue;
    const float h0 = heights_[i];
    const float h1 = heights_[i + 1];
    if ((h0 > top && h1 > top) || (h0 < bottom && h1 < bottom)) continue;
    f(i, *segment_at(i));
  }
}

}  // namespace quillet2d
