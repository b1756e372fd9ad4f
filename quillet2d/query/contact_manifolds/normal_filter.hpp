// Per-shape veto and rewrite of contact normals. A composite may attach one to each of its parts (to
// stop contacts on internal edges, say); the shapes of this program attach none.
#pragma once

#include "quillet2d/math.hpp"

namespace quillet2d {

class NormalFilter {
 public:
  virtual ~NormalFilter() = default;
  // Asked for the filter of shape 1. May rewrite both normals; false: the pair gets no contact.
  virtual bool filter_normal1(const Isometry& pos12, Vector2& normal1, Vector2& normal2) const = 0;
  // Asked for the filter of shape 2.
  virtual bool filter_normal2(const Isometry& pos12, Vector2& normal1, Vector2& normal2) const = 0;
};

namespace contact_manifolds {

// Filter 1 first, then filter 2; the first refusal decides and the other filter is not asked.
// No filter accepts.
inline bool filter_normals(const NormalFilter* filter1, const NormalFilter* filter2, const Isometry& pos12,
                           Vector2& normal1, Vector2& normal2) {
  if (filter1 != nullptr && !filter1->filter_normal1(pos12, normal1, normal2)) return false;
  if (filter2 != nullptr && !filter2->filter_normal2(pos12, normal1, normal2)) return false;
  return true;
}

}  // namespace contact_manifolds

}  // namespace quillet2d
