// Height-field cells and segments, and its shape operations as the union of its present segments.
#include "quillet2d/shape/heightfield.hpp"

#include <cmath>
#include <string>

namespace quillet2d {

// Comparing the class tag first is what makes the static_cast valid; a shape of another class
// gives null.
const HeightField* Shape::as_heightfield() const {
  return class_tag() == ClassTag::HeightField ? static_cast<const HeightField*>(this) : nullptr;
}

BuildResult<HeightField> HeightField::new_heightfield(std::vector<float> heights, Vector2 scale,
                                                      std::optional<std::vector<bool>> status) {
  using R = BuildResult<HeightField>;
  if (heights.size() < 2) return R::refused("a height field needs at least two heights");
  // A float holds every integer up to 2^24 exactly, so the cell indices converted to float below
  // lose nothing.
  if (heights.size() > (std::size_t{1} << 24)) return R::refused("a height field has at most 2^24 heights");
  if (!is_finite(scale) || !(scale.x > 0.0f) || !(scale.y > 0.0f)) {
    return R::refused("height-field scale must be finite and positive");
  }
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const float h = heights[i];
    // The scaled height is tested because a finite height can still leave the coordinate range
    // once multiplied by scale.y.
    if (!std::isfinite(h) || !in_coordinate_range({0.5f * scale.x, h * scale.y})) {
      return R::refused("height " + std::to_string(i) + " is not finite or lies out of range");
    }
  }
  if (!in_coordinate_range({0.5f * scale.x, 0.0f})) return R::refused("height-field width lies out of range");
  std::vector<bool> flags = status ? std::move(*status) : std::vector<bool>(heights.size() - 1, true);
  if (flags.size() != heights.size() - 1) return R::refused("a height field needs one status flag per segment");
  return R::ok(HeightField(std::move(heights), scale, std::move(flags)));
}

// Takes x before scaling, where the field spans -0.5 to 0.5. With four cells of width 0.25, x =
// 0.1 gives 0.6 / 0.25 = 2.4, so cell 2. Clamping comes before the cast, since converting an
// out-of-range float to an integer is undefined; the negated test also sends NaN to 0.
uint32_t HeightField::cell_at_floor(float x, float w) const {
  const float i = std::floor((x + 0.5f) / w);
  const uint32_t last = num_cells() - 1;
  if (!(i > 0.0f)) return 0;
  if (i >= static_cast<float>(last)) return last;
  return static_cast<uint32_t>(i);
}

// Here the upper clamp is num_cells(), one past the last valid cell, so the result must not be
// used as an index unchecked.
uint32_t HeightField::cell_at_ceil(float x, float w) const {
  const float i = std::ceil((x + 0.5f) / w);
  const uint32_t last = num_cells();
  if (!(i > 0.0f)) return 0;
  if (i >= static_cast<float>(last)) return last;
  return static_cast<uint32_t>(i);
}

// With a cell width of 0.25 and scale.x = 8, cell 1 runs from -0.25 to 0, which scales to -2 to 0.
std::optional<Segment> HeightField::segment_at(uint32_t i) const {
  if (i >= num_cells() || !status_[i]) return std::nullopt;
  const float w = cell_width();
  const float x0 = static_cast<float>(i) * w - 0.5f;
  const float x1 = x0 + w;
  return Segment({x0 * scale_.x, heights_[i] * scale_.y}, {x1 * scale_.x, heights_[i + 1] * scale_.y});
}

bool HeightField::is_segment_removed(uint32_t i) const {
  if (i >= num_cells()) platform::fatal("HeightField::is_segment_removed: cell index out of bounds");
  return !status_[i];
}

std::optional<RayIntersection> HeightField::ray_intersection(const Ray& ray, float max_toi, bool) const {
  std::optional<RayIntersection> best;
  for (uint32_t i = 0; i < num_cells(); ++i) {
    const auto s = segment_at(i);
    if (!s) continue;
    // The best time so far becomes the limit for later segments; the strict comparison below keeps
    // the lowest cell on a tie.
    const auto hit = s->ray_intersection(ray, best ? best->time_of_impact : max_toi);
    if (hit && (!best || hit->time_of_impact < best->time_of_impact)) {
      best = *hit;
      // The cell index replaces the segment's own feature, so the face number identifies the cell.
      best->feature = FeatureId::face(i);
    }
  }
  return best;
}

PointProjection HeightField::project_local_point(Point2 p, bool) const {
  return project_local_point_with_feature(p).first;
}

std::pair<PointProjection, FeatureId> HeightField::project_local_point_with_feature(Point2 p) const {
  std::optional<std::pair<PointProjection, FeatureId>> best;
  float best_d2 = 0.0f;
  for (uint32_t i = 0; i < num_cells(); ++i) {
    const auto s = segment_at(i);
    if (!s) continue;
    const PointProjection proj = s->project_local_point(p, false);
    const float d2 = (p - proj.point).norm_squared();
    // A NaN distance is accepted only for the first present segment, as later comparisons with it
    // fail.
    if (!best || d2 < best_d2) {
      best.emplace(proj, FeatureId::face(i));
      best_d2 = d2;
    }
  }
  // Reached only when every segment is removed.
  if (!best) return {{NAN_POINT, false}, FeatureId::unknown()};
  return *best;
}

// Heights bordering removed segments count too, so the box can be larger than what remains.
Aabb HeightField::local_aabb() const {
  float lo = heights_[0];
  float hi = heights_[0];
  for (float h : heights_) {
    lo = min_num(lo, h);
    hi = max_num(hi, h);
  }
  return {{-0.5f * scale_.x, lo * scale_.y}, {0.5f * scale_.x, hi * scale_.y}};
}

BoundingSphere HeightField::local_bounding_sphere() const {
  const Aabb box = local_aabb();
  return {box.center(), box.half_extents().norm()};
}

MassProperties HeightField::mass_properties(float) const { return MassProperties::zero(); }

}  // namespace quillet2d
