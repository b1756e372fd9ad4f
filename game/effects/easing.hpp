// The easing functions of the particle curves: a value between a start and an end over a time t that
// runs from 0 to 1. All but the plain lerp clamp t to [0, 1] first.
#pragma once

#include <cstdint>

namespace kestrava::easing {

using EaseFn = float (*)(float a, float b, float t);

float lerp(float a, float b, float t);
float lerp_clamped(float a, float b, float t);
float ease_in_quad(float a, float b, float t);
float ease_out_quad(float a, float b, float t);
// b at both ends of the life and a at mid-life: a puff that grows and shrinks away again.
float cos_dip(float a, float b, float t);

}  // namespace kestrava::easing
