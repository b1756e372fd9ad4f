// The fuzz targets' invariant check: a broken invariant traps, so libFuzzer keeps the input.
#pragma once

namespace gameplay_sim::fuzz {

inline void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace gameplay_sim::fuzz
