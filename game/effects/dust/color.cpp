// Oklab and Oklch conversions of the particle colours (Björn Ottosson's published matrices), the
// degree wrap of the hue arithmetic, and the per-thread random source of the particle draws.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "game/effects/dust.hpp"

namespace kestrava::dust {

namespace {

// Colours go from gamma sRGB to linear light, through a matrix and cube roots to Oklab, and then
// to polar form; oklch_to_srgb walks the same path backwards and clips at the end. Both sample
// methods read random_unit, which shares one generator per thread with random_bits and
// seed_random. The order of the draws therefore decides what a seeded thread produces.
constexpr float deg_to_rad = 0.017453292f;
constexpr float rad_to_deg = 57.29578f;

// The sRGB decoding curve with its divisions folded into factors: 0.07739938 is 1 / 12.92. For
// example, 0.5 becomes about 0.214.
float to_linear(float c) {
  if (c <= 0.04045f) return c * 0.07739938f;
  return std::pow(0.9478673f * c + 0.0521327f, 2.4f);
}

float to_gamma(float x) {
  // Out-of-range colours arrive here as negative values; the linear branch keeps them away from
  // pow, which would return not-a-number.
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::mt19937& generator() {
  // Seeded on the thread's first draw, so seed_random affects the calling thread alone.
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

float random_unit() {
  // 24 random bits: every value is exact in single precision and strictly below 1.
  return static_cast<float>(generator()() >> 8) * 0x1.0p-24f;
}

uint32_t random_bits() { return static_cast<uint32_t>(generator()()); }

void seed_random(uint32_t seed) { generator().seed(seed); }

float RandomF32::sample() const {
  // A fixed value uses up no random number, so switching a setting between fixed and range shifts
  // every later draw of a seeded run.
  if (kind == Kind::Fixed) return a;
  return a + random_unit() * (b - a);
}

Vec2 RandomVec2::sample() const {
  if (kind == Kind::Fixed) return a;
  // One number for both axes puts the result on the segment from a to b; a uniform size range thus
  // keeps x equal to y.
  const float u = random_unit();
  return {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)};
}

easing::EaseFn ease_fn(Easing e) {
  switch (e) {
    case Easing::Lerp: return easing::lerp;
    case Easing::LerpClamped: return easing::lerp_clamped;
    case Easing::EaseInQuad: return easing::ease_in_quad;
    case Easing::EaseOutQuad: return easing::ease_out_quad;
    case Easing::CosDip: return easing::cos_dip;
  }
  // Reached when a stored index matches no enumerator.
  return easing::lerp;
}

// 270 gives ceil(0.25) = 1 and so -90; 180 gives ceil(0) = 0 and stays 180, while -180 becomes
// 180.
float wrap_degrees(float x) { return x - 360.0f * std::ceil((x + 180.0f) / 360.0f - 1.0f); }

Oklab srgb_to_oklab(Color c) {
  const float r = to_linear(c.r);
  const float g = to_linear(c.g);
  const float b = to_linear(c.b);
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Color oklch_to_srgb(OklchColor c) {
  const float chroma = std::max(c.chroma, 0.0f);
  const float a = chroma * std::cos(c.hue * deg_to_rad);
  const float b = chroma * std::sin(c.hue * deg_to_rad);
  const float l_ = c.lightness + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = c.lightness - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = c.lightness - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  const float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  const float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  const float bl = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  return {clamp01(to_gamma(r)), clamp01(to_gamma(g)), clamp01(to_gamma(bl)), clamp01(c.alpha)};
}

OklchColor srgb_to_oklch(Color c) {
  const Oklab lab = srgb_to_oklab(c);
  constexpr float pi = std::numbers::pi_v<float>;
  // Negating both arguments and adding pi gives the same angle as atan2(b, a), but counted from 0
  // instead of from -pi.
  return {clamp01(lab.l), std::max(std::hypot(lab.a, lab.b), 0.0f), (std::atan2(-lab.b, -lab.a) + pi) * rad_to_deg,
          clamp01(c.a)};
}

}  // namespace kestrava::dust
