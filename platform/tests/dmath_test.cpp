// Accuracy, special values and frozen output bits of the deterministic trigonometry.
// The references use the C library's long double functions rounded once to float; only the
// tests may do that, never the simulation.
#include "platform/dmath/dmath.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dm = platform::dmath;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kMinSub = std::numeric_limits<float>::denorm_min();
constexpr std::uint32_t kPio2Bits = 0x3FC90FDBu;  // pi/2 rounded to float
constexpr std::uint32_t kPiBits = 0x40490FDBu;
constexpr std::uint32_t kPio4Bits = 0x3F490FDBu;
constexpr std::uint32_t kThreePio4Bits = 0x4016CBE4u;

// Comparing bits tells +0 from -0 and lets a NaN equal itself, neither of which == on floats does.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Widening to long double is exact, so the only rounding to float happens on the result.
float ref_sin(float x) { return static_cast<float>(std::sin(static_cast<long double>(x))); }
float ref_cos(float x) { return static_cast<float>(std::cos(static_cast<long double>(x))); }
float ref_atan(float x) { return static_cast<float>(std::atan(static_cast<long double>(x))); }
float ref_atan2(float y, float x) {
  return static_cast<float>(
      std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

// Position of a float on the number line in ulp steps (+0 and -0 coincide).
std::int64_t ordinal(float f) {
  // Dropping the sign bit leaves a magnitude that grows by one per representable float. The
  // smallest subnormal maps to 1 and its negative to -1, two steps apart.
  const std::uint32_t b = bits(f);
  const std::int64_t magnitude = b & 0x7FFFFFFFu;
  return (b >> 31) != 0 ? -magnitude : magnitude;
}

// Tracks the largest ulp distance seen and where it happened.
struct WorstUlp {
  std::int64_t ulps = 0;
  float y = 0.0f;
  float x = 0.0f;
  float got = 0.0f;
  float want = 0.0f;

  // For functions of one argument the input goes in arg_y and arg_x stays 0.
  void add(float got_value, float want_value, float arg_y, float arg_x = 0.0f) {
    std::int64_t d = 0;
    if (std::isnan(got_value) || std::isnan(want_value)) {
      // Two NaNs agree. A NaN on one side only counts as 2^40, more than the distance between any
      // two floats, so it fails the limit and stays the worst case.
      d = std::isnan(got_value) && std::isnan(want_value) ? 0 : (std::int64_t{1} << 40);
    } else {
      d = ordinal(got_value) - ordinal(want_value);
      d = d < 0 ? -d : d;
    }
    // The strict comparison keeps the first of several equally bad inputs.
    if (d > ulps) {
      ulps = d;
      y = arg_y;
      x = arg_x;
      got = got_value;
      want = want_value;
    }
  }
};

// Hexadecimal floats print the inputs exactly, so a failing case can be pasted back into a test.
std::ostream& operator<<(std::ostream& os, const WorstUlp& w) {
  return os << w.ulps << " ulp at " << std::hexfloat << w.y << ", " << w.x << ": got " << w.got
            << ", want " << w.want << std::defaultfloat;
}

void check_sin_cos(const std::vector<float>& xs, const char* what) {
  WorstUlp s;
  WorstUlp c;
  for (const float x : xs) {
    s.add(dm::sin(x), ref_sin(x), x);
    c.add(dm::cos(x), ref_cos(x), x);
  }
  // One check on the worst case replaces a check per input, which keeps a failure to a single
  // line.
  EXPECT_LE(s.ulps, 2) << what << " sin: " << s;
  EXPECT_LE(c.ulps, 2) << what << " cos: " << c;
}

// Gives n + 1 values with both ends included. Stepping in double and rounding once keeps errors
// from building up along the ramp.
std::vector<float> ramp(float lo, float hi, int n) {
  std::vector<float> xs;
  xs.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const double lo_d = static_cast<double>(lo);
    const double hi_d = static_cast<double>(hi);
    xs.push_back(static_cast<float>(lo_d + (hi_d - lo_d) * i / n));
  }
  return xs;
}

// Every `stride`-th bit pattern in [from, to] and its negation: log-uniform coverage.
std::vector<float> bit_range(float from, float to, std::uint32_t stride) {
  std::vector<float> xs;
  // Both ends must be positive, where the order of bit patterns is the order of values. The 64-bit
  // counter can't wrap past the end. Each power of two holds 2^23 patterns, so a stride of 8191
  // takes about 1024 from each.
  for (std::uint64_t b = bits(from); b <= bits(to); b += stride) {
    xs.push_back(from_bits(static_cast<std::uint32_t>(b)));
    xs.push_back(-from_bits(static_cast<std::uint32_t>(b)));
  }
  return xs;
}

struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    // The state advances modulo 2^64. The upper half is returned because the low bits of such a
    // generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 32);
  }
};

TEST(DmathAccuracy, SinCosDenseAroundZero) {
  check_sin_cos(ramp(-10.0f, 10.0f, 300000), "[-10, 10]");
}

TEST(DmathAccuracy, SinCosAcrossReductionPaths) {
  // 400 is where the reduction switches method; both sides are covered.
  check_sin_cos(ramp(-1000.0f, 1000.0f, 200000), "[-1000, 1000]");
  // Above 2^26 neighbouring floats are at least 8 apart, more than a full turn, so this range is
  // sampled by bit pattern instead of by even steps.
  check_sin_cos(bit_range(1e5f, kMax, 7001), "[1e5, max]");
}

TEST(DmathAccuracy, SinCosNearMultiplesOfHalfPi) {
  // Arguments whose reduced value is tiny: any bit lost in the reduction shows here.
  std::vector<float> xs = {
      from_bits(0x6F79BE45u), from_bits(0x50A3E87Fu), from_bits(0x6FF9BE45u),
      from_bits(0x437CE5F1u), from_bits(0x6A1976F1u), from_bits(0x53B146A6u),
      from_bits(0x65898498u), from_bits(0x43FCE5F1u), from_bits(0x77584625u),
  };
  const long double half_pi = std::acos(-1.0L) / 2;
  for (int k = 1; k <= 60000; ++k) {
    // Rounding to float leaves x slightly off the true multiple, and sin or cos there is about as
    // small as that offset. The neighbours on both sides put the remainder on either side of zero.
    const float x = static_cast<float>(k * half_pi);
    xs.push_back(x);
    xs.push_back(std::nextafter(x, 0.0f));
    xs.push_back(std::nextafter(x, kInf));
  }
  check_sin_cos(xs, "near k*pi/2");
}

TEST(DmathAccuracy, SinCosTinyAndSubnormal) {
  const std::vector<float> xs = bit_range(kMinSub, 0x1p-8f, 9001);
  check_sin_cos(xs, "tiny");
  for (const float x : xs) {
    // The ulp distance sees +0 and -0 as equal and lets tiny values of opposite sign pass, so the
    // sign needs its own check.
    ASSERT_EQ(std::signbit(dm::sin(x)), std::signbit(x)) << x;
  }
}

TEST(DmathAccuracy, Atan) {
  std::vector<float> xs = bit_range(kMinSub, kMax, 8191);
  // Adds even coverage around 1, where the bit pattern samples are sparser.
  const std::vector<float> dense = ramp(-4.0f, 4.0f, 100000);
  xs.insert(xs.end(), dense.begin(), dense.end());
  WorstUlp w;
  for (const float x : xs) {
    w.add(dm::atan(x), ref_atan(x), x);
  }
  EXPECT_LE(w.ulps, 2) << "atan: " << w;
}

TEST(DmathAccuracy, Atan2AllQuadrantsAndRatios) {
  WorstUlp w;
  auto check = [&](float y, float x) { w.add(dm::atan2(y, x), ref_atan2(y, x), y, x); };
  // A dense turn at several radii, from subnormal to huge.
  const double two_pi = 2.0 * std::acos(-1.0);
  // At 1e-42 the coordinates are subnormal with only a few hundred steps to the radius; 3e38 lies
  // just under the largest float. A quotient or a sum of squares formed carelessly would underflow
  // or overflow there.
  for (const double radius : {1e-42, 1e-30, 1e-3, 1.0, 7.5, 1e20, 3e38}) {
    for (int i = 0; i < 40000; ++i) {
      // The angle runs from -pi to just under pi, so all four quadrants are visited.
      const double a = two_pi * i / 40000 - two_pi / 2;
      check(static_cast<float>(radius * std::sin(a)), static_cast<float>(radius * std::cos(a)));
    }
  }
  // Random finite pairs: arbitrary ratios, and ratios near 1 within a few binades.
  Lcg lcg{42};
  for (int i = 0; i < 150000; ++i) {
    const std::uint32_t a = lcg.next();
    const std::uint32_t b = lcg.next();
    // An exponent of all ones means infinity or NaN; those inputs have their exact results in the
    // special value tests.
    if ((a & 0x7F800000u) == 0x7F800000u || (b & 0x7F800000u) == 0x7F800000u) {
      continue;
    }
    check(from_bits(a), from_bits(b));
    // The remainder lies in 0 to 252, so ea is 1 to 253: a normal, finite exponent.
    const std::uint32_t ea = 1 + (a >> 24) % 253;
    // With ea 100 and 5 in the top three bits of b, eb is 102, and y / x then lies between 1/8 and
    // 1/2 in magnitude.
    const std::uint32_t eb = ea + (b >> 29) - 3;
    // The mask keeps the sign and the 23 mantissa bits and clears the exponent for the new one.
    check(from_bits((a & 0x807FFFFFu) | (ea << 23)), from_bits((b & 0x807FFFFFu) | (eb << 23)));
  }
  EXPECT_LE(w.ulps, 2) << "atan2: " << w;
}

TEST(DmathSpecialValues, SinCosAtan) {
  struct Case {
    float x;
    std::uint32_t sin;
    std::uint32_t cos;
    std::uint32_t atan;
  };
  // A single NaN pattern is expected for every NaN result. The inputs include a negative NaN and
  // one with a payload, so neither sign nor payload may leak into the output.
  const std::uint32_t nan = bits(kNaN);
  const Case cases[] = {
      {0.0f, 0x00000000u, 0x3F800000u, 0x00000000u},
      {-0.0f, 0x80000000u, 0x3F800000u, 0x80000000u},
      {kMinSub, 0x00000001u, 0x3F800000u, 0x00000001u},
      {-kMinSub, 0x80000001u, 0x3F800000u, 0x80000001u},
      {kInf, nan, nan, kPio2Bits},
      {-kInf, nan, nan, kPio2Bits | 0x80000000u},
      {kNaN, nan, nan, nan},
      {-kNaN, nan, nan, nan},
      {from_bits(0x7F812345u), nan, nan, nan},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(dm::sin(c.x)), c.sin) << std::hexfloat << c.x;
    EXPECT_EQ(bits(dm::cos(c.x)), c.cos) << std::hexfloat << c.x;
    EXPECT_EQ(bits(dm::atan(c.x)), c.atan) << std::hexfloat << c.x;
    // The combined function must meet the same table as the separate ones.
    const dm::SinCos sc = dm::sin_cos(c.x);
    EXPECT_EQ(bits(sc.sin), c.sin) << std::hexfloat << c.x;
    EXPECT_EQ(bits(sc.cos), c.cos) << std::hexfloat << c.x;
  }
  // Far beyond 2^24 the arc-tangent is pi/2 rounded.
  EXPECT_EQ(bits(dm::atan(kMax)), kPio2Bits);
  EXPECT_EQ(bits(dm::atan(-1e30f)), kPio2Bits | 0x80000000u);
}

TEST(DmathSpecialValues, Atan2) {
  struct Case {
    float y;
    float x;
    std::uint32_t want;
  };
  const std::uint32_t neg = 0x80000000u;
  // With y zero, the sign of x chooses between 0 and pi and the sign of y carries over to the
  // result. The rows mixing kMax and kMinSub have quotients that overflow or underflow, yet must
  // still give the rounded limit.
  const Case cases[] = {
      {0.0f, 0.0f, 0x00000000u},
      {-0.0f, 0.0f, neg},
      {0.0f, -0.0f, kPiBits},
      {-0.0f, -0.0f, kPiBits | neg},
      {0.0f, 3.0f, 0x00000000u},
      {-0.0f, 3.0f, neg},
      {0.0f, -3.0f, kPiBits},
      {-0.0f, -3.0f, kPiBits | neg},
      {0.0f, kInf, 0x00000000u},
      {-0.0f, -kInf, kPiBits | neg},
      {2.0f, 0.0f, kPio2Bits},
      {2.0f, -0.0f, kPio2Bits},
      {-2.0f, 0.0f, kPio2Bits | neg},
      {kMinSub, -0.0f, kPio2Bits},
      {kInf, 5.0f, kPio2Bits},
      {-kInf, -5.0f, kPio2Bits | neg},
      {kInf, kInf, kPio4Bits},
      {-kInf, kInf, kPio4Bits | neg},
      {kInf, -kInf, kThreePio4Bits},
      {-kInf, -kInf, kThreePio4Bits | neg},
      {5.0f, kInf, 0x00000000u},
      {-5.0f, kInf, neg},
      {5.0f, -kInf, kPiBits},
      {-5.0f, -kInf, kPiBits | neg},
      {kMax, kMinSub, kPio2Bits},
      {kMinSub, -kMax, kPiBits},
      {-kMinSub, kMax, neg},
      {1.0f, 1.0f, kPio4Bits},
      {-1.0f, -1.0f, kThreePio4Bits | neg},
      {kNaN, 1.0f, bits(kNaN)},
      {1.0f, kNaN, bits(kNaN)},
      {kNaN, kInf, bits(kNaN)},
      {0.0f, -kNaN, bits(kNaN)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(dm::atan2(c.y, c.x)), c.want) << std::hexfloat << c.y << ", " << c.x;
  }
}

TEST(DmathSpecialValues, OneDegreeCosineIsPinned) {
  // The accuracy tests allow 2 ulp; this one allows a single bit pattern.
  EXPECT_EQ(bits(dm::cos(0.017453292f)), 0x3F7FF605u);
}

// One million inputs: random bit patterns (every class of float) and a fine ramp over
// [-45.8, 45.8).
std::vector<float> pinned_inputs() {
  constexpr std::size_t kCount = 1000000;
  std::vector<float> xs(kCount);
  Lcg lcg{0x9E3779B97F4A7C15ull};
  for (std::size_t i = 0; i < kCount / 2; ++i) {
    xs[i] = from_bits(lcg.next());
  }
  for (std::size_t i = kCount / 2; i < kCount; ++i) {
    // The first value is -250000 / 16384, about -15.26, and the last lies just under 15.26. The
    // cast to a signed type is needed for the negative half, and each product is exact in float.
    xs[i] = static_cast<float>(static_cast<std::int32_t>(i) - 750000) * 0x1p-14f;
  }
  return xs;
}

TEST(DmathBits, SinCosGivesTheBitsOfSinAndCos) {
  int mismatches = 0;
  for (const float x : pinned_inputs()) {
    const dm::SinCos sc = dm::sin_cos(x);
    if (bits(sc.sin) != bits(dm::sin(x)) || bits(sc.cos) != bits(dm::cos(x))) {
      // All mismatches are counted but only the first five printed, so a broad failure stays
      // readable.
      if (++mismatches <= 5) {
        ADD_FAILURE() << "sin_cos differs at " << std::hexfloat << x;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every simulation result depends on these bits: if this hash moves, recorded runs no longer
// replay. Never update the constant to make a change pass.
TEST(DmathBits, OutputsAreFrozen) {
  const std::vector<float> xs = pinned_inputs();
  std::uint64_t hash = 0xCBF29CE484222325ull;
  // An FNV-1a hash over the four bytes of each result. Taking the low byte first by shifting makes
  // it independent of the machine's byte order.
  auto feed = [&hash](float v) {
    std::uint32_t b = bits(v);
    for (int i = 0; i < 4; ++i) {
      hash ^= b & 0xFFu;
      hash *= 0x100000001B3ull;
      b >>= 8;
    }
  };
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // The order of these four calls is part of the hash, as are the inputs and their order.
    feed(dm::sin(xs[i]));
    feed(dm::cos(xs[i]));
    feed(dm::atan(xs[i]));
    // The second argument pairs input 0 with 13 and input 1 with 7932. As 7919 shares no factor
    // with 1000000, each input serves as x exactly once.
    feed(dm::atan2(xs[i], xs[(i * 7919 + 13) % xs.size()]));
  }
  EXPECT_EQ(hash, 0xA54654984EA3E366ull) << std::hex << "0x" << hash;
}

}  // namespace
