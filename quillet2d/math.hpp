// Single-precision 2D vectors, unit-complex rotations and rigid poses shared by all of quillet2d.
// Every operation is written out with its float operation order fixed, so results are the same bits
// on every compiler (the build forbids FMA contraction).
#pragma once

// fast-math reorders and fuses float operations; a build with it would not replay stored solutions.
#if defined(__FAST_MATH__)
#error "the simulation must not be compiled with -ffast-math"
#endif

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillet2d {

inline constexpr float MAXF = 3.4028235e38f;
inline constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;
// A squared length at or below this counts as zero before normalising.
inline constexpr float EPS_SQ_LENGTH = 1.4210855e-14f;  // 2^-46
// Bounds parameters and near-parallel tests.
inline constexpr float EPS_F32 = 1.1920929e-7f;  // 2^-23
inline constexpr float PI = 3.1415927f;
inline constexpr float FRAC_PI_2 = 1.5707964f;
inline constexpr float FRAC_PI_4 = 0.7853982f;

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  static constexpr Vector2 zeros() { return {0.0f, 0.0f}; }
  static constexpr Vector2 x_axis() { return {1.0f, 0.0f}; }
  static constexpr Vector2 y_axis() { return {0.0f, 1.0f}; }

  constexpr float operator[](int i) const { return i == 0 ? x : y; }
  constexpr float& operator[](int i) { return i == 0 ? x : y; }

  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  constexpr Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  constexpr Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  constexpr Vector2& operator/=(float s) { x /= s; y /= s; return *this; }
  constexpr bool operator==(const Vector2&) const = default;

  constexpr float dot(Vector2 o) const { return x * o.x + y * o.y; }
  // z of the 3D cross product: x.x*y.y - x.y*y.x.
  constexpr float perp(Vector2 o) const { return x * o.y - y * o.x; }
  constexpr float norm_squared() const { return x * x + y * y; }
  float norm() const { return std::sqrt(norm_squared()); }
  constexpr Vector2 component_mul(Vector2 o) const { return {x * o.x, y * o.y}; }
  constexpr Vector2 component_div(Vector2 o) const { return {x / o.x, y / o.y}; }
  Vector2 abs() const { return {std::fabs(x), std::fabs(y)}; }
  // Counter-clockwise quarter turn.
  constexpr Vector2 orthogonal() const { return {-y, x}; }
};

// Points and vectors share one representation; the name says which a value is.
using Point2 = Vector2;

constexpr Vector2 operator*(float s, Vector2 v) { return {s * v.x, s * v.y}; }

// Smaller of two floats with IEEE minNum semantics: a NaN operand yields the other one.
constexpr float min_num(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
constexpr float max_num(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}
constexpr Vector2 inf(Vector2 a, Vector2 b) { return {min_num(a.x, b.x), min_num(a.y, b.y)}; }
constexpr Vector2 sup(Vector2 a, Vector2 b) { return {max_num(a.x, b.x), max_num(a.y, b.y)}; }

// Unit vector of v, or none when its squared length is at or below `threshold_sq`.
struct MaybeUnit {
  bool ok = false;
  Vector2 dir;
  float norm = 0.0f;
};
inline MaybeUnit try_normalize(Vector2 v, float threshold_sq = EPS_SQ_LENGTH) {
  float sq = v.norm_squared();
  if (!(sq > threshold_sq)) return {};
  float n = std::sqrt(sq);
  return {true, v / n, n};
}

// Rotation as the unit complex number re + i*im = cos + i*sin.
struct Rotation {
  float re = 1.0f;  // cos
  float im = 0.0f;  // sin

  static constexpr Rotation identity() { return {1.0f, 0.0f}; }
  static constexpr Rotation from_cos_sin(float c, float s) { return {c, s}; }
  // Angle via the deterministic two-argument arc-tangent.
  float angle() const;
  // From an angle via the deterministic sine and cosine.
  static Rotation from_angle(float angle);

  constexpr float cos_angle() const { return re; }
  constexpr float sin_angle() const { return im; }

  constexpr Vector2 operator*(Vector2 v) const { return {re * v.x - im * v.y, im * v.x + re * v.y}; }
  // R^-1 v = (c x + s y, -s x + c y)
  constexpr Vector2 inverse_transform(Vector2 v) const { return {re * v.x + im * v.y, re * v.y - im * v.x}; }
  constexpr Rotation inverse() const { return {re, -im}; }
  constexpr Rotation operator*(Rotation o) const {
    return {re * o.re - im * o.im, re * o.im + im * o.re};
  }
  constexpr bool operator==(const Rotation&) const = default;
};

// Rigid pose: rotation then translation.
struct Isometry {
  Rotation rotation;
  Vector2 translation;

  static constexpr Isometry identity() { return {}; }
  static constexpr Isometry translation_of(float x, float y) { return {Rotation::identity(), {x, y}}; }
  static Isometry new_pose(Vector2 t, float angle) { return {Rotation::from_angle(angle), t}; }

  constexpr Point2 transform_point(Point2 p) const { return rotation * p + translation; }
  constexpr Vector2 transform_vector(Vector2 v) const { return rotation * v; }
  constexpr Point2 inverse_transform_point(Point2 p) const { return rotation.inverse_transform(p - translation); }
  constexpr Vector2 inverse_transform_vector(Vector2 v) const { return rotation.inverse_transform(v); }
  constexpr Point2 operator*(Point2 p) const { return transform_point(p); }

  constexpr Isometry inverse() const {
    Rotation r = rotation.inverse();
    return {r, -(r * translation)};
  }
  // (this * o)(p) = this(o(p))
  constexpr Isometry operator*(const Isometry& o) const {
    return {rotation * o.rotation, rotation * o.translation + translation};
  }
  // this^-1 * o, computed without forming the inverse first.
  constexpr Isometry inv_mul(const Isometry& o) const {
    Rotation r = rotation.inverse();
    return {r * o.rotation, r * (o.translation - translation)};
  }
  constexpr bool operator==(const Isometry&) const = default;
};

// Float to integer conversions that never hit undefined behaviour: NaN gives 0, out-of-range saturates.
template <typename Int>
constexpr Int saturating_cast(float v) {
  if (v != v) return 0;
  constexpr float lo = static_cast<float>(std::numeric_limits<Int>::min());
  constexpr float hi = static_cast<float>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// The coordinates the geometry's arithmetic carries: it squares differences and sums of coordinates
// (edge lengths, support values, Minkowski differences), and those must stay finite. Shapes refuse
// points beyond this; a query point or ray origin beyond it (in the shape's frame) is answered as a
// non-finite one: a miss, or a NaN projection.
inline constexpr float MAX_COORDINATE = 0x1p60f;  // about 1.15e18

// Both coordinates finite and within MAX_COORDINATE.
constexpr bool in_coordinate_range(Vector2 p) {
  return p.x >= -MAX_COORDINATE && p.x <= MAX_COORDINATE && p.y >= -MAX_COORDINATE && p.y <= MAX_COORDINATE;
}
constexpr bool is_finite(Vector2 v) {
  return v.x - v.x == 0.0f && v.y - v.y == 0.0f;  // false for infinities and NaN
}
constexpr Point2 NAN_POINT{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};

// Distance in units in the last place between two finite floats of any sign (for 4-ulp comparisons).
uint32_t ulps_between(float a, float b);
// a and b have the same sign and lie at most `max_ulps` floats apart (equal values always match).
bool ulps_eq(float a, float b, uint32_t max_ulps = 4);

}  // namespace quillet2d
