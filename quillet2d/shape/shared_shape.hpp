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
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// A value built from caller data, or the reason the data was refused.
template <typename T>
class BuildResult {
 public:
  static BuildResult ok(T value) { return BuildResult(std::move(value), {}); }
  static BuildResult refused(std::string message) { return BuildResult(std::nullopt, std::move(message)); }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  // Asking a refused result for its value is a broken invariant.
  const T& value() const& {
    if (!value_) platform::fatal("BuildResult::value on a refused build: " + error_);
    return *value_;
  }
  T&& value() && {
    if (!value_) platform::fatal("BuildResult::value on a refused build: " + error_);
    return std::move(*value_);
  }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  // Empty when the value was built.
  const std::string& error() const { return error_; }

 private:
  BuildResult(std::optional<T> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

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
