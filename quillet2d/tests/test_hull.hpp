// A convex point set seen only through its support function, for tests that need shapes the
// library does not have (wedges, collinear sets). The first vertex wins a tie.
#pragma once

#include <initializer_list>
#include <vector>

#include "quillet2d/shape/shape.hpp"

namespace quillet2d::testing {

class Hull final : public SupportMap {
 public:
  Hull(std::initializer_list<Point2> points) : points_(points) {}
  Point2 local_support_point(Vector2 dir) const override {
    Point2 best = points_[0];
    float best_dot = best.dot(dir);
    for (const Point2& p : points_) {
      if (p.dot(dir) > best_dot) {
        best = p;
        best_dot = p.dot(dir);
      }
    }
    return best;
  }

 private:
  std::vector<Point2> points_;
};

}  // namespace quillet2d::testing
