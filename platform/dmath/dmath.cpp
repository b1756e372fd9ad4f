// Software single-precision sine, cosine and arc-tangent.
//
// Everything here is plain IEEE single-precision arithmetic (+ - * /, comparisons) and integer
// bit work, evaluated in a fixed order, so the results do not depend on the compiler, the C
// library or the processor's transcendental instructions. Errors stay below 0.8 ulp of the exact
// value (every float for sin, cos and atan; a large sample of pairs for atan2).
//
// Sine and cosine reduce the argument to r in [-pi/4, pi/4] plus a quadrant, keeping r as an
// unevaluated float pair (hi + lo):
//   - |x| < 400: Cody-Waite with pi/2 split into four floats; the first three carry few enough
//     bits that k * piece is exact, and the subtraction chain uses error-free sums;
//   - larger |x|: Payne-Hanek on integers, the 24-bit significand times a 128-bit window of the
//     bits of 2/pi, which keeps every bit that matters even at 3.4e38.
// The arc-tangent reduces |x| against atan(0.5), atan(1), atan(1.5) and pi/2, so the polynomial
// only ever sees |u| < 7/16. Polynomial coefficients are minimax fits rounded to float.
#include "platform/dmath/dmath.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace platform::dmath {
namespace {

// One canonical quiet NaN for every NaN result, so NaN payloads never depend on the processor.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr std::uint32_t kAbsMask = 0x7FFFFFFFu;
constexpr std::uint32_t kInfBits = 0x7F800000u;
// Below 2^-12, sin(x) rounds to x and cos(x) rounds to 1.
constexpr std::uint32_t kTinyBits = 0x39800000u;
// Below 2^-26, atan(t + t_lo) rounds to t whatever the small t_lo.
constexpr std::uint32_t kAtanTinyBits = 0x32800000u;
// pi/4 rounded up to float: no reduction needed at or below it.
constexpr std::uint32_t kPiOver4Bits = 0x3F490FDBu;
// Cody-Waite is used below this bound, which keeps k within 8 bits.
constexpr float kCodyWaiteLimit = 400.0f;

constexpr float kTwoOverPi = 0x1.45f306p-1f;
// pi/2 = kPio2A + kPio2B + kPio2C + kPio2D to about 78 bits. A, B and C have at most 16
// significant bits, so k * A, k * B and k * C are exact for k < 256.
constexpr float kPio2A = 0x1.922000p+0f;
constexpr float kPio2B = -0x1.2aee00p-18f;
constexpr float kPio2C = -0x1.e97400p-35f;
constexpr float kPio2D = 0x1.1a6264p-54f;

// Bits of 2/pi after the binary point, most significant first: word j holds bits 32j+1..32j+32.
// Seven words reach past the largest float exponent plus the 128-bit window.
constexpr std::uint32_t kTwoOverPiBits[7] = {0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u,
                                             0xDB629599u, 0x3C439041u, 0xFE5163ABu};
// pi/2 * 2^62, rounded.
constexpr std::uint64_t kPio2Fixed62 = 0x6487ED5110B4611Aull;

// sin(r) = r + r^3 * (S1 + z*S2 + z^2*S3 + z^3*S4), z = r^2, |r| <= 0.786.
constexpr float kS1 = -0x1.555556p-3f;
constexpr float kS2 = 0x1.11117cp-7f;
constexpr float kS3 = -0x1.a061e4p-13f;
constexpr float kS4 = 0x1.7e5f44p-19f;
// cos(r) = 1 - z/2 + z^2 * (C1 + z*C2 + z^2*C3 + z^3*C4).
constexpr float kC1 = 0x1.555556p-5f;
constexpr float kC2 = -0x1.6c179ap-10f;
constexpr float kC3 = 0x1.a0aca4p-16f;
constexpr float kC4 = -0x1.443b3ap-22f;
// atan(u) = u + u^3 * (A0 + z*A1 + ... + z^5*A5), z = u^2, |u| <= 7/16.
constexpr float kA0 = -0x1.555554p-2f;
constexpr float kA1 = 0x1.999892p-3f;
constexpr float kA2 = -0x1.247040p-3f;
constexpr float kA3 = 0x1.c30654p-4f;
constexpr float kA4 = -0x1.53d4c0p-4f;
constexpr float kA5 = 0x1.675940p-5f;

// Multiples of pi as float pairs: value = hi + lo to about 48 bits.
constexpr float kPiHi = 0x1.921fb6p+1f;
constexpr float kPiLo = -0x1.777a5cp-24f;
constexpr float kPio2Hi = 0x1.921fb6p+0f;
constexpr float kPio2Lo = -0x1.777a5cp-25f;
// Correctly rounded pi/4 and 3pi/4 for the infinite-argument cases of atan2.
constexpr float kPio4 = 0x1.921fb6p-1f;
constexpr float kThreePio4 = 0x1.2d97c8p+1f;

// atan of the reduction points 0.5, 1, 1.5 and infinity, as hi + lo pairs.
constexpr float kAtanHi[4] = {0x1.dac670p-2f, 0x1.921fb6p-1f, 0x1.f730bep-1f, 0x1.921fb6p+0f};
constexpr float kAtanLo[4] = {0x1.586ed4p-28f, -0x1.777a5cp-26f, -0x1.afc12cp-26f,
                              -0x1.777a5cp-25f};

std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
float negate_if(bool negative, float v) { return negative ? -v : v; }

// 2^e for -126 <= e <= 127, exact.
float pow2(int e) { return from_bits(static_cast<std::uint32_t>(e + 127) << 23); }

// s + e == a + b exactly (Knuth), for any a, b without overflow.
void two_sum(float a, float b, float& s, float& e) {
  s = a + b;
  const float bv = s - a;
  e = (a - (s - bv)) + (b - bv);
}

// s + e == a + b exactly, provided |a| >= |b| or a == 0.
void fast_two_sum(float a, float b, float& s, float& e) {
  s = a + b;
  e = b - (s - a);
}

// x = k * pi/2 + (hi + lo), |hi + lo| <= pi/4 (a hair more on the Cody-Waite path).
struct Reduced {
  float hi;
  float lo;
  unsigned quadrant;  // k mod 4
};

Reduced reduce_cody_waite(float ax) {
  const float fk = ax * kTwoOverPi;
  const int k = static_cast<int>(fk + 0.5f);
  const float kf = static_cast<float>(k);
  // ax and k * A are within a factor of two of each other, so this is exact.
  const float t = ax - kf * kPio2A;
  float s = 0.0f;
  float e = 0.0f;
  two_sum(t, -(kf * kPio2B), s, e);
  float lo = e;
  two_sum(s, -(kf * kPio2C), s, e);
  lo = lo + e;
  two_sum(s, -(kf * kPio2D), s, e);
  lo = lo + e;
  Reduced r{};
  fast_two_sum(s, lo, r.hi, r.lo);
  r.quadrant = static_cast<unsigned>(k) & 3u;
  return r;
}

// 64 bits of a little-endian 160-bit number starting at bit `pos`; bits past the top read as 0.
std::uint64_t bits_at(const std::uint32_t (&limbs)[5], int pos) {
  auto limb = [&](int i) -> std::uint64_t { return i < 5 ? limbs[i] : 0u; };
  const int i = pos / 32;
  const int sh = pos % 32;
  const std::uint64_t low = limb(i) | (limb(i + 1) << 32);
  if (sh == 0) {
    return low;
  }
  return (low >> sh) | (limb(i + 2) << (64 - sh));
}

// 128-bit product of two 64-bit numbers as (high, low).
void mul_64x64(std::uint64_t a, std::uint64_t b, std::uint64_t& high, std::uint64_t& low) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0;
  const std::uint64_t p01 = a0 * b1;
  const std::uint64_t p10 = a1 * b0;
  const std::uint64_t p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  low = (mid << 32) | (p00 & 0xFFFFFFFFu);
  high = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// Payne-Hanek: ax * 2/pi mod 4 computed exactly on integers. ax = m * 2^e with a 24-bit m.
// Bits of 2/pi worth 2^-i with i <= e - 2 only add multiples of 4 and are skipped; the next 128
// bits are kept, which leaves more than 90 bits after the binary point.
Reduced reduce_payne_hanek(float ax) {
  const std::uint32_t ix = bits_of(ax);
  const std::uint32_t m = (ix & 0x7FFFFFu) | 0x800000u;
  const int e = static_cast<int>(ix >> 23) - 150;
  const int word = e >= 2 ? (e - 2) / 32 : 0;

  std::uint32_t limbs[5];
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(m) * kTwoOverPiBits[word + 3 - i] + carry;
    limbs[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  limbs[4] = static_cast<std::uint32_t>(carry);

  // The product is worth limbs * 2^(e - 32*word - 128).
  const int frac_bits = 32 * word + 128 - e;
  std::uint64_t frac = bits_at(limbs, frac_bits - 64);
  unsigned quadrant = static_cast<unsigned>(bits_at(limbs, frac_bits)) & 3u;

  // Round to the nearest quadrant: a fraction of one half or more becomes a negative r.
  const bool negative = (frac >> 63) != 0;
  if (negative) {
    quadrant = (quadrant + 1u) & 3u;
    frac = 0u - frac;
  }

  // r = frac * 2^-64 * pi/2 = product * 2^-126.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  mul_64x64(frac, kPio2Fixed62, high, low);
  Reduced r{0.0f, 0.0f, quadrant};
  if (high == 0 && low == 0) {
    return r;
  }
  const int lz = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low);
  if (lz >= 64) {
    high = low << (lz - 64);
    low = 0;
  } else if (lz > 0) {
    high = (high << lz) | (low >> (64 - lz));
    low <<= lz;
  }
  // A float is never closer than about 2^-30 to a multiple of pi/2, so lz stays far below the
  // point where these scales would leave the normal range.
  const float top = static_cast<float>(static_cast<std::uint32_t>(high >> 40)) * pow2(-22 - lz);
  const float next =
      static_cast<float>(static_cast<std::uint32_t>((high >> 16) & 0xFFFFFFu)) * pow2(-46 - lz);
  fast_two_sum(top, next, r.hi, r.lo);
  if (negative) {
    r.hi = -r.hi;
    r.lo = -r.lo;
  }
  return r;
}

// Argument is finite and at least 2^-12.
Reduced reduce(float ax) {
  if (bits_of(ax) <= kPiOver4Bits) {
    return {ax, 0.0f, 0u};
  }
  if (ax < kCodyWaiteLimit) {
    return reduce_cody_waite(ax);
  }
  return reduce_payne_hanek(ax);
}

// sin(hi + lo) for |hi + lo| <= 0.786, lo tiny next to hi.
float sin_kernel(float hi, float lo) {
  const float z = hi * hi;
  const float v = z * hi;
  const float p = kS1 + z * (kS2 + z * (kS3 + z * kS4));
  // sin(hi + lo) ~ sin(hi) + lo * (1 - hi^2/2).
  return hi + ((lo - (0.5f * z) * lo) + v * p);
}

// cos(hi + lo) for |hi + lo| <= 0.786. hi^2 is formed exactly (Dekker) and the rounding error
// of 1 - hi^2/2 is carried along, which keeps the result within a whisker of correct rounding.
float cos_kernel(float hi, float lo) {
  const float z = hi * hi;
  const float split = 4097.0f * hi;
  const float hh = split - (split - hi);
  const float hl = hi - hh;
  const float zl = ((hh * hh - z) + 2.0f * hh * hl) + hl * hl;
  const float hz = 0.5f * z;
  const float w = 1.0f - hz;
  const float q = (z * z) * (kC1 + z * (kC2 + z * (kC3 + z * kC4)));
  // cos(hi + lo) ~ cos(hi) - lo * hi.
  return w + ((((1.0f - w) - hz) - 0.5f * zl) + (q - hi * lo));
}

// sin and cos of k*pi/2 + r from the kernels, by quadrant. sin_cos goes through the same two
// functions, so it gives exactly the bits of the separate calls.
float sin_reduced(const Reduced& r) {
  const float v = (r.quadrant & 1u) == 0 ? sin_kernel(r.hi, r.lo) : cos_kernel(r.hi, r.lo);
  return (r.quadrant & 2u) == 0 ? v : -v;
}

float cos_reduced(const Reduced& r) {
  const float v = (r.quadrant & 1u) == 0 ? cos_kernel(r.hi, r.lo) : sin_kernel(r.hi, r.lo);
  return ((r.quadrant + 1u) & 2u) == 0 ? v : -v;
}

// a * b == p + e exactly (Dekker's product with Veltkamp's split), for operands whose split and
// partial products stay inside the normal range.
void two_prod(float a, float b, float& p, float& e) {
  p = a * b;
  const float ca = 4097.0f * a;
  const float ah = ca - (ca - a);
  const float al = a - ah;
  const float cb = 4097.0f * b;
  const float bh = cb - (cb - b);
  const float bl = b - bh;
  e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

// atan(t + t_lo) for t >= 0 (t may be +inf), |t_lo| at most half an ulp of t, as
// base_hi + (base_lo + tail): base is atan of the reduction point and tail = atan(u) of the
// reduced argument. The rounding error of the reduction u = (t - c) / (1 + c t) is recovered
// exactly and folded into the tail, so the reduction costs no accuracy.
struct AtanParts {
  float base_hi;
  float base_lo;
  float tail;
};

AtanParts atan_parts(float t, float t_lo) {
  if (bits_of(t) < kAtanTinyBits) {
    return {0.0f, 0.0f, t};
  }
  int point = -1;
  float u = t;
  float u_lo = t_lo;
  float p = 0.0f;
  float pe = 0.0f;
  if (t < 0.4375f) {
    // no reduction
  } else if (t < 0.6875f) {
    // c = 0.5, scaled by two: u = (2t - 1) / (2 + t); 2t - 1 is exact here.
    point = 0;
    const float n = 2.0f * t - 1.0f;
    float d = 0.0f;
    float d_lo = 0.0f;
    fast_two_sum(2.0f, t, d, d_lo);
    u = n / d;
    two_prod(u, d, p, pe);
    u_lo = ((((n - p) - pe) + 2.0f * t_lo) - u * (d_lo + t_lo)) / d;
  } else if (t < 1.1875f) {
    // c = 1: u = (t - 1) / (t + 1).
    point = 1;
    const float n = t - 1.0f;
    float d = 0.0f;
    float d_lo = 0.0f;
    two_sum(t, 1.0f, d, d_lo);
    u = n / d;
    two_prod(u, d, p, pe);
    u_lo = ((((n - p) - pe) + t_lo) - u * (d_lo + t_lo)) / d;
  } else if (t < 2.4375f) {
    // c = 1.5: u = (t - 1.5) / (1 + 1.5 t).
    point = 2;
    const float n = t - 1.5f;
    float m = 0.0f;
    float m_lo = 0.0f;
    two_sum(t, 0.5f * t, m, m_lo);
    float d = 0.0f;
    float d_lo = 0.0f;
    two_sum(1.0f, m, d, d_lo);
    d_lo = d_lo + m_lo;
    u = n / d;
    two_prod(u, d, p, pe);
    u_lo = ((((n - p) - pe) + t_lo) - u * (d_lo + 1.5f * t_lo)) / d;
  } else {
    // c = infinity: u = -1 / t. Past 2^24 the correction is far below the last bit of pi/2.
    point = 3;
    u = -1.0f / t;
    u_lo = 0.0f;
    if (t < 0x1p24f) {
      two_prod(u, t, p, pe);
      u_lo = (((-1.0f - p) - pe) - u * t_lo) / t;
    }
  }
  const float z = u * u;
  const float poly = kA0 + z * (kA1 + z * (kA2 + z * (kA3 + z * (kA4 + z * kA5))));
  // atan(u + u_lo) ~ atan(u) + u_lo * (1 - u^2).
  const float tail = u + ((u_lo - z * u_lo) + u * (z * poly));
  if (point < 0) {
    return {0.0f, 0.0f, tail};
  }
  return {kAtanHi[point], kAtanLo[point], tail};
}

// The rounding error of t = num / den, as t_lo with num / den ~ t + t_lo, for
// 0 < num <= den finite. Both are first scaled by the same power of two so that den is in
// [1, 2), where the exact product cannot overflow or underflow. Tiny ratios need none.
float division_residual(float num, float den, float t) {
  if (bits_of(t) < kAtanTinyBits) {
    return 0.0f;
  }
  if (bits_of(den) < 0x00800000u) {
    num = num * 0x1p24f;
    den = den * 0x1p24f;
  }
  const int e = static_cast<int>(bits_of(den) >> 23) - 127;
  const int first = -e / 2;
  const int second = -e - first;
  num = (num * pow2(first)) * pow2(second);
  den = (den * pow2(first)) * pow2(second);
  float p = 0.0f;
  float pe = 0.0f;
  two_prod(t, den, p, pe);
  return ((num - p) - pe) / den;
}

}  // namespace

float sin(float x) {
  const std::uint32_t ix = bits_of(x) & kAbsMask;
  if (ix >= kInfBits) {
    return kNaN;
  }
  if (ix < kTinyBits) {
    return x;
  }
  const bool negative = (bits_of(x) >> 31) != 0;
  return negate_if(negative, sin_reduced(reduce(from_bits(ix))));
}

float cos(float x) {
  const std::uint32_t ix = bits_of(x) & kAbsMask;
  if (ix >= kInfBits) {
    return kNaN;
  }
  if (ix < kTinyBits) {
    return 1.0f;
  }
  return cos_reduced(reduce(from_bits(ix)));
}

SinCos sin_cos(float x) {
  const std::uint32_t ix = bits_of(x) & kAbsMask;
  if (ix >= kInfBits) {
    return {kNaN, kNaN};
  }
  if (ix < kTinyBits) {
    return {x, 1.0f};
  }
  const bool negative = (bits_of(x) >> 31) != 0;
  const Reduced r = reduce(from_bits(ix));
  return {negate_if(negative, sin_reduced(r)), cos_reduced(r)};
}

float atan(float x) {
  const std::uint32_t ix = bits_of(x) & kAbsMask;
  if (ix > kInfBits) {
    return kNaN;
  }
  const bool negative = (bits_of(x) >> 31) != 0;
  const AtanParts p = atan_parts(from_bits(ix), 0.0f);
  return negate_if(negative, p.base_hi + (p.base_lo + p.tail));
}

float atan2(float y, float x) {
  const std::uint32_t iy = bits_of(y) & kAbsMask;
  const std::uint32_t ix = bits_of(x) & kAbsMask;
  if (iy > kInfBits || ix > kInfBits) {
    return kNaN;
  }
  const bool y_negative = (bits_of(y) >> 31) != 0;
  const bool x_negative = (bits_of(x) >> 31) != 0;

  if (iy == 0) {
    // Along the x axis: +0 and -0 for x on the positive side (x = +0 included), +-pi otherwise.
    return x_negative ? negate_if(y_negative, kPiHi) : y;
  }
  if (ix == 0) {
    return negate_if(y_negative, kPio2Hi);
  }
  if (iy == kInfBits) {
    if (ix == kInfBits) {
      return negate_if(y_negative, x_negative ? kThreePio4 : kPio4);
    }
    return negate_if(y_negative, kPio2Hi);
  }
  if (ix == kInfBits) {
    return negate_if(y_negative, x_negative ? kPiHi : 0.0f);
  }

  // Both finite and non-zero. Take the ratio that is at most 1 so it cannot overflow, keep its
  // rounding error, then place the angle: result = offset + sign * atan(ratio).
  const float ay = from_bits(iy);
  const float ax = from_bits(ix);
  const bool y_major = iy > ix;
  const float num = y_major ? ax : ay;
  const float den = y_major ? ay : ax;
  const float t = num / den;
  const AtanParts p = atan_parts(t, division_residual(num, den, t));
  float offset_hi = 0.0f;
  float offset_lo = 0.0f;
  bool subtract = false;
  if (y_major) {
    offset_hi = kPio2Hi;
    offset_lo = kPio2Lo;
    subtract = !x_negative;
  } else if (x_negative) {
    offset_hi = kPiHi;
    offset_lo = kPiLo;
    subtract = true;
  }
  float h = 0.0f;
  float e = 0.0f;
  two_sum(offset_hi, negate_if(subtract, p.base_hi), h, e);
  const float lo = offset_lo + negate_if(subtract, p.base_lo);
  return negate_if(y_negative, h + (e + (lo + negate_if(subtract, p.tail))));
}

}  // namespace platform::dmath
