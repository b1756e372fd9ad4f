// The part-wise view of a shape made of parts (a polyline and its segments): the contact and pair
// queries walk the view's tree, then ask for each part they reach.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "quillet2d/math.hpp"
#include "quillet2d/partitioning/qbvh.hpp"

namespace quillet2d {

class Shape;
// Per-part contact normal filter of the manifold code. No part of this program's shapes has one.
class NormalFilter;

// A borrowed callable for one part: (the part's pose in the composite's frame, or none when the
// part is already in that frame; the part; its normal filter, or none). It only lives for the call
// it is passed to, so nothing is allocated per part.
class PartCallback {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, PartCallback> &&
             std::is_invocable_v<F&, const std::optional<Isometry>&, const Shape&, const NormalFilter*>)
  PartCallback(F&& f)  // NOLINT(google-explicit-constructor): passed as a plain lambda
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, const std::optional<Isometry>& pose, const Shape& part, const NormalFilter* filter) {
          (*static_cast<std::remove_reference_t<F>*>(object))(pose, part, filter);
        }) {}

  void operator()(const std::optional<Isometry>& pose, const Shape& part, const NormalFilter* filter) const {
    call_(object_, pose, part, filter);
  }

 private:
  void* object_;
  void (*call_)(void*, const std::optional<Isometry>&, const Shape&, const NormalFilter*);
};

class CompositeShape {
 public:
  virtual ~CompositeShape() = default;

  // Builds part `part` and calls `f` with it once. A part number the shape does not have stops the
  // program: callers take part numbers from the shape's own tree.
  virtual void map_part_at(uint32_t part, PartCallback f) const = 0;
  // The tree over the parts' boxes, with part numbers as leaf data.
  virtual const Qbvh<uint32_t>& qbvh() const = 0;
};

}  // namespace quillet2d
