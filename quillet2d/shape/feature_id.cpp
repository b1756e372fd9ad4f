// Packing of feature ids into the 32-bit form that contacts are matched by.
#include "quillet2d/shape/feature_id.hpp"

#include <string>

#include "platform/fatal.hpp"

namespace quillet2d {

namespace {

constexpr uint32_t KIND_MASK = 0xC0000000u;
constexpr uint32_t VERTEX_BITS = 0x40000000u;
constexpr uint32_t FACE_BITS = 0xC0000000u;

uint32_t checked_index(uint32_t index) {
  const uint32_t overflow = index & KIND_MASK;
  if (overflow != 0) {
    platform::fatal("assertion `left == right` failed: left: " + std::to_string(overflow) + ", right: 0");
  }
  return index;
}

}  // namespace

uint32_t FeatureId::pack(FeatureId feature) {
  switch (feature.kind) {
    case Kind::Vertex:
      return VERTEX_BITS | checked_index(feature.index);
    case Kind::Face:
      return FACE_BITS | checked_index(feature.index);
    case Kind::Unknown:
      break;
  }
  return 0;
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
