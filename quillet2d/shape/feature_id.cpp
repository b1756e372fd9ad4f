// Packing of feature ids into the 32-bit form that contacts are matched by.
#include "quillet2d/shape/feature_id.hpp"

#include <string>

#include "platform/fatal.hpp"

namespace quillet2d {

void FeatureId::index_overflow(uint32_t overflow) {
  platform::fatal("assertion `left == right` failed: left: " + std::to_string(overflow) + ", right: 0");
}

FeatureId FeatureId::unpack(uint32_t packed) {
  const uint32_t index = packed & ~KIND_MASK;
  switch (packed & KIND_MASK) {
    case VERTEX_BITS:
      return vertex(index);
    case FACE_BITS:
      return face(index);
    case 0:
      return unknown();
    default:
      // Kind bits 10 are never produced by pack.
      platform::fatal("internal error: invalid packed feature id " + std::to_string(packed));
  }
}

}  // namespace quillet2d
