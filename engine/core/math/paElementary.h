#pragma once
// The engine's own elementary functions, for everything the simulation step
// reaches: every machine computes the same bits from the same inputs, which a
// C library does not promise (its versions and its run-time choice of fused
// variants differ in the last bits).
//
// Only IEEE basic operations (+ - * /, sqrt, conversions) in double: no long
// double, no C library call, no fused multiply-add (engine_core is built with
// -ffp-contract=off). The float forms work in double and round once to float,
// so they are nearly always correctly rounded; the double forms are for
// callers that compute in double.
//
// Error, measured against the C library's double functions rounded to float
// (tests/engine/core/math/elementary_test.cpp; every float checked by its
// disabled test):
//   paSin, paCos, paSinCos, paTan: at most 1 ulp for every finite float (the
//     reduction is accurate for every float); on |x| <= 1000 about 1 result
//     in 20 million is not the correctly rounded one. Infinity gives NaN.
//   paAsin, paAcos, paAtan, paAtan2: at most 1 ulp; |x| > 1 gives NaN in
//     paAsin and paAcos, as the C library does.
//   paExp, paLog, paPow (float): at most 1 ulp; overflow gives infinity,
//     underflow rounds once into the subnormals or to 0.
//   paExp, paLog (double): at most 1 ulp.
// paSinCos gives the same bits as paSin and paCos. NaN, infinities and
// signed zeros follow C99 Annex F; a NaN made here is always the same one.

float paSin(float x);
float paCos(float x);
// Both at once: one range reduction.
void paSinCos(float x, float* sine, float* cosine);
float paTan(float x);

float paAsin(float x);
float paAcos(float x);
float paAtan(float x);
// The angle of (x, y) in [-pi, pi], with the C library's signed zeros and
// infinities.
float paAtan2(float y, float x);

float paExp(float x);
float paLog(float x);
// x^y with the C library's special cases: 1^y and x^0 are 1 (NaN too), a
// negative x needs an integer y (else NaN), 0^negative is infinity.
float paPow(float x, float y);

double paExp(double x);
double paLog(double x);
