// Closest points of two shapes within a margin, one algorithm per pair of kinds; the dispatcher
// chooses among them. pos12 is shape 2's pose in shape 1's frame; each point comes back in the frame
// of the shape it lies on.
#pragma once

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/shape/cuboid.hpp"
#include "quillet2d/shape/segment.hpp"
#include "quillet2d/shape/triangle.hpp"

namespace quillet2d {

// A negative margin stops the program with "The proximity margin must be positive or null.".
ClosestPoints closest_points_ball_ball(const Isometry& pos12, float radius1, float radius2, float margin);

// Never Intersecting: crossing segments give two equal points.
ClosestPoints closest_points_segment_segment(const Isometry& pos12, const Segment& segment1, const Segment& segment2,
                                             float margin);

// pos12: the triangle's pose in the cuboid's frame. Separating axes of both shapes.
ClosestPoints closest_points_cuboid_triangle(const Isometry& pos12, const Cuboid& cuboid, const Triangle& triangle,
                                             float margin);

// The half-space (unit outward normal through its origin) first. A negative margin stops the program
// with "The proximity margin must be positive or null.".
ClosestPoints closest_points_halfspace_support_map(const Isometry& pos12, Vector2 halfspace_normal,
                                                   const SupportMap& shape, float margin);
// The support map first: pos12 is the half-space's pose in the support map's frame.
ClosestPoints closest_points_support_map_halfspace(const Isometry& pos12, const SupportMap& shape,
                                                   Vector2 halfspace_normal, float margin);

// GJK with an exact distance.
ClosestPoints closest_points_support_map_support_map(const Isometry& pos12, const SupportMap& shape1,
                                                     const SupportMap& shape2, float margin);

}  // namespace quillet2d
