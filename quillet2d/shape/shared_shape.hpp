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

  // The numbers are stored unchecked: a zero or negative radius or half extent stays as given.
  static SharedShape ball(float radius);
  static SharedShape cuboid(float half_width, float half_height);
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
