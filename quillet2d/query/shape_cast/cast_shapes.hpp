// Linear shape casts of shape pairs: the first time at which shape 2, translating with local_vel12
// relative to shape 1 (in shape 1's frame) and without rotating, touches shape 1 or comes within the
// target distance. pos12 is shape 2's pose in shape 1's frame.
#pragma once

#include <optional>

#include "quillet2d/query/default_query_dispatcher.hpp"
#include "quillet2d/query/shape_cast.hpp"
#include "quillet2d/shape/heightfield.hpp"

namespace quillet2d {

// A time of impact below this counts as an initial contact.
inline constexpr float PEN_TIME = 1e-5f;

// Closed form. At the start of an overlap the normal is t / r, not of unit length.
std::optional<ShapeCastHit> cast_shapes_ball_ball(const Isometry& pos12, Vector2 local_vel12, float radius1,
                                                  float radius2, const ShapeCastOptions& options);

// The half-space (unit outward normal through its origin) first.
std::optional<ShapeCastHit> cast_shapes_halfspace_support_map(const Isometry& pos12, Vector2 local_vel12,
                                                              Vector2 halfspace_normal, const SupportMap& shape,
                                                              const ShapeCastOptions& options);
// The support map first: pos12 is the half-space's pose in the support map's frame.
std::optional<ShapeCastHit> cast_shapes_support_map_halfspace(const Isometry& pos12, Vector2 local_vel12,
                                                              const SupportMap& shape, Vector2 halfspace_normal,
                                                              const ShapeCastOptions& options);

// GJK ray cast on the Minkowski difference; a contact query gives the geometry of initial contacts.
std::optional<ShapeCastHit> cast_shapes_support_map_support_map(const Isometry& pos12, Vector2 local_vel12,
                                                                const SupportMap& shape1, const SupportMap& shape2,
                                                                const ShapeCastOptions& options);

// The height field first: every present segment the shape's box covers, then the cells it moves
// into, each cast through the dispatcher. A negative target distance stops the program with "The
// loosening margin must be positive.". Unsupported when any segment's cast is.
QueryResult<std::optional<ShapeCastHit>> cast_shapes_heightfield_shape(const QueryDispatcher& dispatcher,
                                                                       const Isometry& pos12, Vector2 local_vel12,
                                                                       const HeightField& heightfield,
                                                                       const Shape& shape,
                                                                       const ShapeCastOptions& options);

}  // namespace quillet2d
