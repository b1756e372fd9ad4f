// Immutable shapes shared by reference count: copying a SharedShape shares the shape.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/shape/build_result.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

class SharedShape {
 public:
  explicit SharedShape(std::shared_ptr<const Shape> shape) : shape_(std::move(shape)) {}

  // Refused, with the value in the message, when the radius is not a finite number above 0 and at
  // most 2^60 (a negative or zero ball has no surface, and its box would be inverted or a point).
  static BuildResult<SharedShape> ball(float radius);
  // Refused when a half extent is negative, not finite or above 2^60. Zero is accepted: a box of no
  // width or height is a line (or a point), as levels may hold.
  static BuildResult<SharedShape> cuboid(float half_width, float half_height);
  // Points in counter-clockwise convex order; none when they make no polygon.
  static std::optional<SharedShape> convex_polyline(std::span<const Point2> points);
  // Segments over a shared vertex list: the given index pairs, or else each vertex joined to the
  // next. Refused when it has no vertex, no segment, a pair naming a missing vertex, or a vertex
  // that is not finite.
  static BuildResult<SharedShape> polyline(std::vector<Point2> vertices,
                                           std::optional<std::vector<std::array<uint32_t, 2>>> indices = std::nullopt);

  const Shape& operator*() const { return *shape_; }
  const Shape* operator->() const { return shape_.get(); }
  const Shape& shape() const { return *shape_; }
  const std::shared_ptr<const Shape>& ptr() const { return shape_; }
  long use_count() const { return shape_.use_count(); }

 private:
  std::shared_ptr<const Shape> shape_;
};

}  // namespace quillet2d
