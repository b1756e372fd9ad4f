// Immutable shapes shared by reference count: copying a SharedShape shares the shape.
#pragma once

#include <memory>
#include <optional>
#include <span>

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

  const Shape& operator*() const { return *shape_; }
  const Shape* operator->() const { return shape_.get(); }
  const Shape& shape() const { return *shape_; }
  const std::shared_ptr<const Shape>& ptr() const { return shape_; }
  long use_count() const { return shape_.use_count(); }

 private:
  std::shared_ptr<const Shape> shape_;
};

}  // namespace quillet2d
