// The double-precision vector of the reference computations that judge the single-precision queries.
// Every float widens to it exactly.
#pragma once

#include <cmath>

#include "quillet2d/math.hpp"

namespace quillet2d::reference {

struct D2 {
  double x = 0.0;
  double y = 0.0;
  D2 operator+(D2 o) const { return {x + o.x, y + o.y}; }
  D2 operator-(D2 o) const { return {x - o.x, y - o.y}; }
  D2 operator*(double s) const { return {x * s, y * s}; }
  double dot(D2 o) const { return x * o.x + y * o.y; }
  double cross(D2 o) const { return x * o.y - y * o.x; }
  double norm() const { return std::hypot(x, y); }
};

inline D2 d2(Vector2 v) { return {static_cast<double>(v.x), static_cast<double>(v.y)}; }

// A point of a shape's frame in the world frame of `pose`.
inline D2 place(const Isometry& pose, D2 p) {
  const double c = static_cast<double>(pose.rotation.re);
  const double s = static_cast<double>(pose.rotation.im);
  return {c * p.x - s * p.y + static_cast<double>(pose.translation.x),
          s * p.x + c * p.y + static_cast<double>(pose.translation.y)};
}

}  // namespace quillet2d::reference
