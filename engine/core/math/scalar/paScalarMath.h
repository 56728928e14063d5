#pragma once
// Small numeric helpers for interpolation, easing, wrapping, hash noise,
// Gaussian curves, quadratic roots and value validation. They compute in
// float; the Gaussian and noise forms compute and return double.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

// Moves from towards to by the step a * b without passing it.
vec2 accelerate2(const vec2& from, const vec2& to, float a, float b);

// paExp(-(x - mean)^2 / (2 sigma^2)) / (sigma sqrt(2 pi)).
double gaussian(float x, float mean, float sigma);
// a * paExp(-c^2 / b).
double solveGaussianForY(float a, float b, float c);
// sqrt(-ln(c / a) * b): the inverse of solveGaussianForY for c > 0.
double solveGaussianForX(float a, float b, float c);

// v truncated toward zero; outside the 64-bit range (NaN too) the lowest
// value, as the processor's conversion gives ("integer indefinite").
int64_t truncateToInt64(double v);

// a rounded up to a multiple of b when b is a power of two.
int32_t align(int32_t a, int32_t b);

// a up to b, then falling back by as much as it passed b; never below 0.
float distanceFromValue(float a, float b);
// a + (b - a) t with t clamped to [0, 1].
float lerp1(float t, float a, float b);
// Where x lies in [lo, hi] as 0..1; 0 below lo, 1 above hi.
float rlerp1(float x, float lo, float hi);
// x limited to hi, then to lo: when lo > hi the result is lo.
float clamp1(float x, float lo, float hi);
// x wrapped into [lo, hi).
float wrap1(float x, float lo, float hi);
// x^2 (3 - 2x), x not clamped; and its derivative 6x(1 - x).
float smoothstep(float x);
float smoothstepDifferential(float x);
// The difference of two angles in degrees, across the +-180 seam.
float angleDiff(float a, float b);

// The roots of a t^2 + b t + c = 0, (-b - e)/(2a) first, with e the root of
// the discriminant; false when the discriminant is negative. a = 0 is not
// guarded.
bool calculateQuadraticRoot(float a, float b, float c, float* first, float* second);

// Integer hash noise in (-1, 1]; the same n always gives the same value.
double noiseInt(int32_t n);
inline double noise(int32_t n) { return noiseInt(n); }
double noise2D(int32_t x, int32_t y);
// noiseInt(n) mapped from [-1, 1] onto [lo, hi].
double rangedNoise(int32_t n, float lo, float hi);

// Finite: not NaN and within the float range. A failed check requests a
// debugger break (engine/core/paDebugBreak.h). validVec2 always passes.
bool validFloat(float v);
bool validVec3(const vec3& v);
bool validVec2(const vec2& v);

// Stores the functions above, with closestPointsBetweenLines and
// ellipseContains (paIntersection.h), in the scope's table under their names (the
// validation functions take a label string first). Running it again stores
// the same functions again.
void luaRegisterScalarMath(paLuaTableScope& scope);
