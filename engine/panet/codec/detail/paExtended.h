#pragma once
// The arithmetic of x86-64's long double (the x87 80-bit format: a 64-bit
// significand, round to nearest even) done in integers, so that every machine
// gets the bits x86-64 gets: aarch64's long double has 113 bits, MSVC's 53.
// The quantisers' steps travel between peers and are stored, and were first
// computed in that format. Finite values and signed zeros only; the exponent
// is unbounded (the quantisers' values stay far inside the 80-bit range, so
// nothing overflows or becomes subnormal there).
#include <cstdint>

struct paExtended {
    uint64_t significand = 0; // top bit set, or 0 for zero
    int32_t exponent = 0;     // the value is significand x 2^exponent
    bool negative = false;

    bool isZero() const { return significand == 0; }

    static paExtended fromFloat(float value); // a finite float, exactly
    static paExtended fromUInt64(uint64_t value);
    // The value truncated toward zero; false when it is negative (below -0)
    // or 2^64 or more.
    bool truncToUInt64(uint64_t* out) const;
    // Rounded to the nearest float, ties to even (with subnormals and
    // infinities as the conversion gives them).
    float toFloat() const;
};

paExtended operator+(const paExtended& a, const paExtended& b);
paExtended operator-(const paExtended& a, const paExtended& b);
paExtended operator*(const paExtended& a, const paExtended& b);
paExtended operator/(const paExtended& a, const paExtended& b); // b not zero
// -1, 0 or 1 as a is below, equal to or above b.
int32_t compare(const paExtended& a, const paExtended& b);
