// Settings the renderer reads from the world: the sample count and the colour behind everything drawn.
#pragma once

#include <cstdint>

namespace platform::gfx {

struct Msaa {
  uint32_t samples = 1;
  bool operator==(const Msaa&) const = default;
};

// Gamma-encoded sRGB with straight alpha.
struct ClearColor {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  bool operator==(const ClearColor&) const = default;
};

}  // namespace platform::gfx
