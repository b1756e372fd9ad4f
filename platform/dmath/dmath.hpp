// Deterministic single-precision trigonometry built from IEEE basic operations only
// (argument reduction and polynomials), so every machine and compiler gives the same bits.
// Every flight and every leaderboard time depends on these numbers: they must never change.
#pragma once

namespace platform::dmath {

float sin(float x);
float cos(float x);

struct SinCos {
  float sin;
  float cos;
};
// Same bits as calling sin and cos separately.
SinCos sin_cos(float x);

float atan(float x);
// Angle of (x, y) in [-pi, pi], with the usual signed-zero and infinity conventions.
float atan2(float y, float x);

}  // namespace platform::dmath
