// The per-point geometry a contact constraint keeps between substeps, and the 2x2 block set-up
// shared by both constraint kinds.
#pragma once

#include <cstdint>

#include "quillet2d/math.hpp"
#include "tavorn2d/dynamics/integration_parameters.hpp"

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

// The limits of one substep, worked out for the first constraint that has a contact and shared by the
// rest (they depend on the parameters only), so a bad parameter still stops the program only where a
// contact reads it.
class SubstepLimits {
 public:
  explicit SubstepLimits(const IntegrationParameters& params) : params_(&params) {}
  const ContactLimits& get() {
    if (!ready_) {
      limits_ = contact_limits(params_->length_unit, params_->allowed_penetration, params_->max_correction_speed);
      ready_ = true;
    }
    return limits_;
  }

 private:
  const IntegrationParameters* params_;
  ContactLimits limits_;
  bool ready_ = false;
};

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
// Inline: every normal pass runs it once per two-point constraint.
inline ImpulsePair solve_normal_block(float lambda0, float lambda1, float e0, float e1, const float (&block0)[2],
                                      const float (&block1)[2], float r0, float r1, float cfm_scale) {
  const float both0 = lambda0 - (e1 * block1[0] + block0[0] * e0);
  const float both1 = lambda1 - (block0[1] * e1 + block1[0] * e0);
  const float first = lambda0 - r0 * e0;
  const float second = lambda1 - r1 * e1;
  const float c = cfm_scale;
  if (both0 >= 0.0f && both1 >= 0.0f) return {c * both0, c * both1};
  if (first >= 0.0f && first * block1[1] + e1 >= 0.0f) return {c * first, c * 0.0f};
  if (second >= 0.0f && second * block1[1] + e0 >= 0.0f) return {c * 0.0f, c * second};
  if (e0 >= 0.0f && e1 >= 0.0f) return {c * 0.0f, c * 0.0f};
  return {lambda0, lambda1};
}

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
