// Rays and ray hits. A time of impact t names origin + t * dir, so times are in units of dir.
#pragma once

#include "quillet2d/math.hpp"
#include "quillet2d/shape/feature_id.hpp"

namespace quillet2d {

struct Ray {
  Point2 origin;
  Vector2 dir;

  constexpr Point2 point_at(float t) const { return origin + dir * t; }
  // The ray seen from a frame with the given pose (step into the shape frame).
  constexpr Ray inverse_transform_by(const Isometry& pose) const {
    return {pose.inverse_transform_point(origin), pose.inverse_transform_vector(dir)};
  }
  constexpr Ray transform_by(const Isometry& pose) const {
    return {pose.transform_point(origin), pose.transform_vector(dir)};
  }
};

struct RayIntersection {
  float time_of_impact = 0.0f;
  // Outward unit normal for a hit from outside; for a non-solid cast from inside, the negated
  // outward normal at the exit point.
  Vector2 normal;
  FeatureId feature = FeatureId::unknown();

  RayIntersection transform_by(const Isometry& pose) const {
    return {time_of_impact, pose.transform_vector(normal), feature};
  }
};

}  // namespace quillet2d
