// Which feature of a shape a contact or hit came from. Contacts are matched step to step by the
// packed form, which is why the packing must be exact.
#pragma once

#include <cstdint>

namespace quillet2d {

struct FeatureId {
  enum class Kind : uint8_t { Vertex = 0, Face = 1, Unknown = 2 };

  Kind kind = Kind::Unknown;
  uint32_t index = 0;

  static constexpr FeatureId vertex(uint32_t i) { return {Kind::Vertex, i}; }
  static constexpr FeatureId face(uint32_t i) { return {Kind::Face, i}; }
  static constexpr FeatureId unknown() { return {Kind::Unknown, 0}; }

  // Kind in the two top bits (vertex 01, face 11, unknown 00), index in the low 30 bits.
  // An index of 2^30 or more stops the program. Inline: every contact point packs two or three ids.
  static uint32_t pack(FeatureId feature) {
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
  static uint32_t pack_face(uint32_t index) { return pack(face(index)); }
  static uint32_t pack_vertex(uint32_t index) { return pack(vertex(index)); }
  uint32_t packed() const { return pack(*this); }
  static FeatureId unpack(uint32_t packed);

  constexpr bool operator==(const FeatureId& o) const {
    return kind == o.kind && (kind == Kind::Unknown || index == o.index);
  }

 private:
  static constexpr uint32_t KIND_MASK = 0xC0000000u;
  static constexpr uint32_t VERTEX_BITS = 0x40000000u;
  static constexpr uint32_t FACE_BITS = 0xC0000000u;

  static uint32_t checked_index(uint32_t index) {
    const uint32_t overflow = index & KIND_MASK;
    if (overflow != 0) index_overflow(overflow);
    return index;
  }
  [[noreturn]] static void index_overflow(uint32_t overflow);
};

}  // namespace quillet2d
