// One contact between two shapes within a prediction distance: the per-pair algorithms behind the
// dispatcher's contact query, and the ball form that the closest-points query reuses.
#pragma once

#include <optional>

#include "quillet2d/math.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

struct Contact {
  Point2 point1;    // on shape 1, in shape 1's frame
  Point2 point2;    // on shape 2, in shape 2's frame
  Vector2 normal1;  // shape 1's outward normal, in shape 1's frame
  Vector2 normal2;  // shape 2's outward normal, in shape 2's frame
  float dist = 0.0f;  // signed distance along the normals, negative when penetrating

  // The same contact with the roles of the two shapes exchanged.
  constexpr Contact flipped() const { return {point2, point1, normal2, normal1, dist}; }
  constexpr bool operator==(const Contact&) const = default;
};

// Two balls; a contact only when the distance lies strictly within the prediction.
std::optional<Contact> contact_ball_ball(const Isometry& pos12, float radius1, float radius2, float prediction);

// A half-space (unit outward normal through its frame's origin) against a support map at pos12.
std::optional<Contact> contact_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal,
                                                     const SupportMap& shape, float prediction);

// A convex shape (shape 1) against a ball of the given radius whose pose in the shape's frame is pos12.
std::optional<Contact> contact_ball_convex(const Isometry& pos12, const Shape& shape, float radius, float prediction);

// Two support maps through GJK, and EPA when they overlap.
std::optional<Contact> contact_support_map_support_map(const Isometry& pos12, const SupportMap& shape1,
                                                       const SupportMap& shape2, float prediction);

// Two convex shapes of which either is a capsule, the other a capsule, segment, triangle, cuboid or
// convex polygon: worked out exactly on the cores (the capsule's segment, the other shape itself) by
// the least overlap over their edge normals or their nearest vertex-edge pair, then pushed out by the
// radii along the normal. (GJK stops within a thousandth of the distance, and EPA on the rounded
// support map within a tenth of a metre or so.) None for another shape.
std::optional<Contact> contact_rounded_convex(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                              float prediction);

}  // namespace quillet2d
