// Pair queries with a composite shape (a polyline) as shape 1: walk its part tree, pruned by the
// other shape's box, hand every surviving part back to the dispatcher as an ordinary pair and combine
// the answers. Unsupported parts are skipped. The dispatcher flips pairs whose composite is shape 2.
#pragma once

#include <optional>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/nonlinear_shape_cast/nonlinear_shape_cast.hpp"
#include "quillet2d/query/shape_cast.hpp"
#include "quillet2d/shape/composite_shape.hpp"

namespace quillet2d {

// Stops at the first part that touches shape 2.
bool intersection_test_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                             const CompositeShape& composite, const Shape& shape2);

// Best first by box distance; stops at a zero distance. None when no part answers (all unsupported).
std::optional<float> distance_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                    const CompositeShape& composite, const Shape& shape2);

// Best first by box distance; Intersecting as soon as one part touches, Disjoint when no part lies
// within the margin.
ClosestPoints closest_points_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                   const CompositeShape& composite, const Shape& shape2,
                                                   float margin);

// The deepest part contact. A negative or NaN prediction stops the program with "The loosening margin
// must be positive.".
std::optional<Contact> contact_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                     const CompositeShape& composite, const Shape& shape2,
                                                     float prediction);

// Best first by the time the moving box enters each node; the earliest part hit.
std::optional<ShapeCastHit> cast_shapes_composite_shape_shape(const QueryDispatcher& dispatcher, const Isometry& pos12,
                                                              Vector2 local_vel12, const CompositeShape& composite,
                                                              const Shape& shape2, const ShapeCastOptions& options);

// Best first by the nonlinear cast of a ball around each node box against shape 2's bounding
// circle; the earliest part hit.
std::optional<ShapeCastHit> cast_shapes_nonlinear_composite_shape_shape(const QueryDispatcher& dispatcher,
                                                                        const RigidMotion& motion1,
                                                                        const CompositeShape& composite,
                                                                        const RigidMotion& motion2,
                                                                        const Shape& shape2, float start_time,
                                                                        float end_time, bool stop_at_penetration);

}  // namespace quillet2d
