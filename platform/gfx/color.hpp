// Colours: gamma-encoded sRGB with straight alpha, each component in [0, 1]. The renderer works in
// this encoding from end to end (textures, vertex colours, blending and the framebuffer are all
// sRGB-encoded, nothing converts), so a colour written here is the colour on screen.
#pragma once

#include <cstdint>

namespace platform::gfx {

struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
  constexpr bool operator==(const Color&) const = default;

  static constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }
  static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
  static constexpr Color rgb_u8(uint8_t r, uint8_t g, uint8_t b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
  }
  static constexpr Color white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
  static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  static constexpr Color none() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
};

}  // namespace platform::gfx
