// The easing functions of the particle curves.
#include "game/effects/easing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrava::easing {

namespace {

// Blends from a to b by a time, each curve reshaping the time into a weight for the same blend.
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }

}  // namespace

float lerp(float a, float b, float t) { return a + (b - a) * t; }

float lerp_clamped(float a, float b, float t) { return a + (b - a) * clamp01(t); }

float ease_in_quad(float a, float b, float t) {
  const float c = clamp01(t);
  return a + (b - a) * (c * c);
}

float ease_out_quad(float a, float b, float t) {
  const float r = 1.0f - clamp01(t);
  // At t = 0.5 the weight is already 1 - 0.25 = 0.75.
  return a + (b - a) * (1.0f - r * r);
}

float cos_dip(float a, float b, float t) {
  constexpr float pi = std::numbers::pi_v<float>;
  const float c = clamp01(t);
  // At c = 0 the cosine is -1 and the weight 1; at c = 0.5 the cosine is 1 and the weight 0.
  return ((std::cos(c * 2.0f * pi + pi) + 1.0f) * -0.5f + 1.0f) * (b - a) + a;
}

}  // namespace kestrava::easing
