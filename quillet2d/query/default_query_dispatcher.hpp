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

  QueryResult<void> contact_manifolds(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                      float prediction, std::vector<ContactManifold>& manifolds,
                                      ContactManifoldsWorkspaceSlot& workspace) const override;
  QueryResult<void> contact_manifold_convex_convex(const Isometry& pos12, const Shape& shape1, const Shape& shape2,
                                                   const NormalFilter* filter1, const NormalFilter* filter2,
                                                   float prediction, ContactManifold& manifold) const override;
};

}  // namespace quillet2d
