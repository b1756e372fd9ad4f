// The per-point geometry a contact constraint keeps between substeps, and the 2x2 block set-up
// shared by both constraint kinds.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"

namespace tavorn2d::dynamics::solver {

using quillet2d::Point2;
using quillet2d::Vector2;

struct ContactAnchor {
  Vector2 tangent_velocity;
  Point2 local_point1;  // the contact point in body 1's frame
  Point2 local_point2;  // the contact point in body 2's frame
  float dist = 0.0f;
  float normal_target_without_bias = 0.0f;
  constexpr bool operator==(const ContactAnchor&) const = default;
};

// The bounce rule: a new contact bounces with any positive restitution, a persisting one only when
// it is fully elastic, so resting contacts do not jitter.
constexpr bool contact_bounces(bool is_new, float restitution) {
  return is_new ? restitution > 0.0f : restitution >= 1.0f;
}

// Velocity error shift of a substep: the position-correction rate, the softness factor and 1/h.
struct ContactSoftness {
  float k = 0.0f;          // position-correction rate
  float cfm_scale = 0.0f;  // scale of new normal impulses
  float inv_h = 0.0f;
};
ContactSoftness contact_softness(float h, float natural_frequency, float damping_ratio);

// Allowed penetration and correction-speed cap of a substep, both in world lengths.
struct ContactLimits {
  float allowed = 0.0f;
  float vmax = 0.0f;
};
ContactLimits contact_limits(float length_unit, float allowed_penetration, float max_correction_speed);

// The two normal rows of a two-point constraint solved together. block0 and block1 are the two
// elements' block_inverse pairs; r0 and r1 the rows' inverse projected masses; d0 and d1 the points'
// distances.
void prepare_normal_block(float r0, float r1, float off, float d0, float d1, float (&block0)[2], float (&block1)[2]);

struct ImpulsePair {
  float first = 0.0f;
  float second = 0.0f;
};
// New normal impulses of a two-point block from the current ones and the velocity errors e0, e1:
// the first candidate that keeps every impulse non-negative wins; none leaves them unchanged.
ImpulsePair solve_normal_block(float lambda0, float lambda1, float e0, float e1, const float (&block0)[2],
                               const float (&block1)[2], float r0, float r1, float cfm_scale);

// New impulse of a lone normal row; a NaN candidate gives 0.
constexpr float solve_normal_single(float lambda, float error, float r, float cfm_scale) {
  const float candidate = lambda - error * r;
  return cfm_scale * (candidate > 0.0f ? candidate : 0.0f);
}

// Coulomb bound of a tangent impulse; a NaN impulse stays NaN.
constexpr float clamp_friction(float impulse, float limit) {
  if (impulse < -limit) return -limit;
  if (impulse > limit) return limit;
  return impulse;
}

}  // namespace tavorn2d::dynamics::solver
