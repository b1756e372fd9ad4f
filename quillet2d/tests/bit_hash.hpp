// FNV-1a over the exact bits of floats and integers: the pinned-bits tests hash every result they
// produce, so one changed bit anywhere changes the hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quillet2d/math.hpp"

namespace quillet2d::test_support {

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
  void f(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    bytes(&u, sizeof u);
  }
  void u(uint32_t v) { bytes(&v, sizeof v); }
  void v(Vector2 p) {
    f(p.x);
    f(p.y);
  }
};

}  // namespace quillet2d::test_support
