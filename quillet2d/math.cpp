// Out-of-line pieces of the basic math: trig-backed rotations and ulp distances.
#include "quillet2d/math.hpp"

#include <cstring>

#include "platform/dmath/dmath.hpp"

namespace quillet2d {

float Rotation::angle() const { return platform::dmath::atan2(im, re); }

Rotation Rotation::from_angle(float angle) {
  auto sc = platform::dmath::sin_cos(angle);
  return {sc.cos, sc.sin};
}

namespace {
// Maps float bits onto a line where adjacent floats differ by one, -0 and +0 meeting at zero.
int64_t ordered_bits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i < 0 ? -static_cast<int64_t>(i & 0x7FFFFFFF) : static_cast<int64_t>(i);
}
}  // namespace

uint32_t ulps_between(float a, float b) {
  int64_t d = ordered_bits(a) - ordered_bits(b);
  if (d < 0) d = -d;
  return d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

bool ulps_eq(float a, float b, uint32_t max_ulps) {
  if (a != a || b != b) return false;
  if (a == b) return true;
  if (std::signbit(a) != std::signbit(b)) return false;
  return ulps_between(a, b) <= max_ulps;
}

}  // namespace quillet2d
