// Every query about two shapes goes through one dispatcher: it looks at what the two shapes are and
// hands the pair to the algorithm for those kinds, or answers Unsupported. The pair queries come
// first in its table of operations, the two persistent-manifold operations after them; generators
// that work part by part call back into the table, so a replacement dispatcher changes the
// per-part computation as well.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/fatal.hpp"
#include "quillet2d/math.hpp"
#include "quillet2d/query/contact.hpp"
#include "quillet2d/query/contact_manifold.hpp"
#include "quillet2d/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "quillet2d/query/contact_manifolds/normal_filter.hpp"
#include "quillet2d/query/nonlinear_shape_cast/rigid_motion.hpp"
#include "quillet2d/query/shape_cast.hpp"
#include "quillet2d/shape/shape.hpp"

namespace quillet2d {

// The answer for a pair of shapes no algorithm serves.
struct Unsupported {
  constexpr bool operator==(const Unsupported&) const = default;
};

// A query's value, or Unsupported.
template <typename T>
class QueryResult {
 public:
  QueryResult(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  QueryResult(Unsupported) {}                         // NOLINT(google-explicit-constructor)

  bool is_unsupported() const { return !value_.has_value(); }
  bool is_ok() const { return value_.has_value(); }
  const T& value() const {
    if (!value_) platform::fatal("internal error: the value of an unsupported query was read");
    return *value_;
  }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  bool operator==(const QueryResult&) const = default;

 private:
  std::optional<T> value_;
};

// Success, or Unsupported.
template <>
class QueryResult<void> {
 public:
  static QueryResult success() { return QueryResult(true); }
  QueryResult(Unsupported) {}  // NOLINT(google-explicit-constructor)

  bool is_unsupported() const { return !ok_; }
  bool is_ok() const { return ok_; }
  bool operator==(const QueryResult&) const = default;

 private:
  explicit QueryResult(bool ok) : ok_(ok) {}
  bool ok_ = false;
};

// The answer of the closest-points query.
struct ClosestPoints {
  enum class Kind : uint8_t {
    Intersecting = 0,  // overlapping or touching; no points
    WithinMargin = 1,  // point1 on shape 1 (its frame), point2 on shape 2 (its frame)
    Disjoint = 2,      // farther apart than the margin
  };

  Kind kind = Kind::Disjoint;
  Point2 point1;
  Point2 point2;

  static constexpr ClosestPoints intersecting() { return {Kind::Intersecting, {}, {}}; }
  static constexpr ClosestPoints within_margin(Point2 p1, Point2 p2) { return {Kind::WithinMargin, p1, p2}; }
  static constexpr ClosestPoints disjoint() { return {Kind::Disjoint, {}, {}}; }

  // The same answer with the roles of the two shapes exchanged.
  constexpr ClosestPoints flipped() const {
    return kind == Kind::WithinMargin ? within_margin(point2, point1) : *this;
  }
  constexpr bool operator==(const ClosestPoints&) const = default;
};

// The pair queries. pos12 is the pose of shape 2 in shape 1's frame (its rotation a unit complex
// number); points come back in the frame of the shape they lie on. A pose that is not finite or
// whose translation lies beyond MAX_COORDINATE has no answer the arithmetic can carry: no
// intersection, a NaN distance, no contact, disjoint, and manifolds without points.
class QueryDispatcher {
 public:
  virtual ~QueryDispatcher() = default;

  virtual QueryResult<bool> intersection_test(const Isometry& pos12, const Shape& shape1,
                                              const Shape& shape2) const = 0;
  // 0 when the shapes overlap.
  virtual QueryResult<float> distance(const Isometry& pos12, const Shape& shape1, const Shape& shape2) const = 0;
  // A contact when the signed distance is at most the prediction.
  virtual QueryResult<std::optional<Contact>> contact(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                      float prediction) const = 0;
  virtual QueryResult<ClosestPoints> closest_points(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                    float margin) const = 0;
  // The first time shape 2, translating with local_vel12 (shape 1's frame) without rotating, touches
  // shape 1 or comes within the options' target distance. A dispatcher without casts answers
  // Unsupported.
  virtual QueryResult<std::optional<ShapeCastHit>> cast_shapes(const Isometry& pos12, Vector2 local_vel12,
                                                               const Shape& shape1, const Shape& shape2,
                                                               const ShapeCastOptions& options) const {
    (void)pos12, (void)local_vel12, (void)shape1, (void)shape2, (void)options;
    return Unsupported{};
  }
  // The first time within [start_time, end_time] at which the shapes, each following its motion, touch.
  virtual QueryResult<std::optional<ShapeCastHit>> cast_shapes_nonlinear(const RigidMotion& motion1,
                                                                         const Shape& shape1,
                                                                         const RigidMotion& motion2,
                                                                         const Shape& shape2, float start_time,
                                                                         float end_time,
                                                                         bool stop_at_penetration) const {
    (void)motion1, (void)shape1, (void)motion2, (void)shape2, (void)start_time, (void)end_time,
        (void)stop_at_penetration;
    return Unsupported{};
  }
};

// The pair queries plus the persistent contact manifolds.
class PersistentQueryDispatcher : public QueryDispatcher {
 public:
  // Brings a collider pair's manifolds up to date. Pairs of convex shapes keep one manifold (the
  // first of the list); composite shapes keep one per part pair, tracked in the workspace. The
  // prediction is a distance, never negative or NaN: a composite shape loosens its boxes by it, and
  // stops the program with "The loosening margin must be positive." otherwise.
  virtual QueryResult<void> contact_manifolds(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                              float prediction, std::vector<ContactManifold>& manifolds,
                                              ContactManifoldsWorkspaceSlot& workspace) const = 0;
  // Updates one manifold of two convex shapes (or parts).
  virtual QueryResult<void> contact_manifold_convex_convex(const Isometry& pos12, const Shape& shape1,
                                                           const Shape& shape2, const NormalFilter* filter1,
                                                           const NormalFilter* filter2, float prediction,
                                                           ContactManifold& manifold) const = 0;
};

// The one dispatcher of this library. It holds no state; all instances are interchangeable.
class DefaultQueryDispatcher final : public PersistentQueryDispatcher {
 public:
  QueryResult<bool> intersection_test(const Isometry& pos12, const Shape& shape1, const Shape& shape2) const override;
  QueryResult<float> distance(const Isometry& pos12, const Shape& shape1, const Shape& shape2) const override;
  QueryResult<std::optional<Contact>> contact(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                              float prediction) const override;
  QueryResult<ClosestPoints> closest_points(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                            float margin) const override;
  // A pose or velocity the arithmetic cannot carry (see above) gives no hit.
  QueryResult<std::optional<ShapeCastHit>> cast_shapes(const Isometry& pos12, Vector2 local_vel12, const Shape& shape1,
                                                       const Shape& shape2,
                                                       const ShapeCastOptions& options) const override;
  // Motions whose poses or velocities the arithmetic cannot carry give no hit.
  QueryResult<std::optional<ShapeCastHit>> cast_shapes_nonlinear(const RigidMotion& motion1, const Shape& shape1,
                                                                 const RigidMotion& motion2, const Shape& shape2,
                                                                 float start_time, float end_time,
                                                                 bool stop_at_penetration) const override;

  QueryResult<void> contact_manifolds(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      float prediction, std::vector<ContactManifold>& manifolds,
                                      ContactManifoldsWorkspaceSlot& workspace) const override;
  QueryResult<void> contact_manifold_convex_convex(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                   const NormalFilter* filter1, const NormalFilter* filter2,
                                                   float prediction, ContactManifold& manifold) const override;
};

}  // namespace quillet2d
