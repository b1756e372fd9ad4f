// The result of building a shape from caller data: the shape, or the reason the data was refused.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/fatal.hpp"

namespace quillet2d {

// A refused number as it was given, to quote in a refusal: every float reads back to itself.
inline std::string number_text(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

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

}  // namespace quillet2d
