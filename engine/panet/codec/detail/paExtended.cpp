#include "engine/panet/codec/detail/paExtended.h"

#include <cstring>

namespace {

using paExtendedWide = unsigned __int128;

int32_t extendedTopBit(paExtendedWide v)
{
    const uint64_t high = uint64_t(v >> 64);
    return high ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(uint64_t(v));
}

paExtended extendedZero(bool negative)
{
    paExtended zero;
    zero.negative = negative;
    return zero;
}

// magnitude x 2^exponent (magnitude not zero) rounded to 64 bits, nearest even;
// sticky says that nonzero bits lay below the magnitude's lowest. A sticky
// magnitude always reaches above bit 63.
paExtended extendedRound(bool negative, paExtendedWide magnitude, int32_t exponent, bool sticky)
{
    paExtended out;
    out.negative = negative;
    const int32_t top = extendedTopBit(magnitude);
    if (top <= 63) {
        out.significand = uint64_t(magnitude) << (63 - top);
        out.exponent = exponent - (63 - top);
        return out;
    }
    const int32_t shift = top - 63;
    paExtendedWide kept = magnitude >> shift;
    const paExtendedWide rest = magnitude & ((paExtendedWide(1) << shift) - 1);
    const paExtendedWide half = paExtendedWide(1) << (shift - 1);
    exponent += shift;
    if (rest > half || (rest == half && (sticky || (kept & 1)))) {
        ++kept;
        if (kept >> 64) {
            kept >>= 1;
            ++exponent;
        }
    }
    out.significand = uint64_t(kept);
    out.exponent = exponent;
    return out;
}

paExtended extendedNormalised(bool negative, uint64_t magnitude, int32_t exponent)
{
    if (magnitude == 0)
        return extendedZero(negative);
    return extendedRound(negative, magnitude, exponent, false);
}

// |a| < |b| (both not zero, normalised).
bool extendedMagnitudeBelow(const paExtended& a, const paExtended& b)
{
    return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

} // namespace

paExtended paExtended::fromFloat(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int32_t biased = int32_t((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    if (biased == 0)
        return extendedNormalised(negative, fraction, -149);
    return extendedNormalised(negative, fraction | 0x800000u, biased - 150);
}

paExtended paExtended::fromUInt64(uint64_t value) { return extendedNormalised(false, value, 0); }

bool paExtended::truncToUInt64(uint64_t* out) const
{
    if (isZero()) {
        *out = 0;
        return true;
    }
    if (negative || exponent > 0)
        return false;
    *out = exponent <= -64 ? 0 : significand >> -exponent;
    return true;
}

float paExtended::toFloat() const
{
    uint32_t bits = negative ? 0x80000000u : 0u;
    if (!isZero()) {
        // The float's lowest bit: 24 bits below a normal top, else 2^-149.
        const int32_t top = exponent + 63;
        if (top > 127) {
            bits |= 0x7F800000u;
        } else {
            int32_t lowest = top - 23 < -149 ? -149 : top - 23;
            const int32_t shift = lowest - exponent; // 40 or more
            uint64_t kept = 0;
            bool up = false;
            if (shift < 128) {
                const paExtendedWide wide = paExtendedWide(significand);
                const paExtendedWide keptWide = shift >= 64 ? 0 : wide >> shift;
                const paExtendedWide rest = wide - (keptWide << shift);
                const paExtendedWide half = paExtendedWide(1) << (shift - 1);
                kept = uint64_t(keptWide);
                up = rest > half || (rest == half && (kept & 1));
            }
            kept += up;
            if (kept >> 24) { // rounded up into the next binade
                kept >>= 1;
                ++lowest;
            }
            if (kept >= 0x800000u) {
                const int32_t biased = lowest + 150;
                bits |= biased >= 255 ? 0x7F800000u : (uint32_t(biased) << 23) | uint32_t(kept - 0x800000u);
            } else {
                bits |= uint32_t(kept); // subnormal or zero
            }
        }
    }
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

paExtended operator+(const paExtended& left, const paExtended& right)
{
    if (left.isZero() && right.isZero())
        return extendedZero(left.negative && right.negative);
    if (left.isZero())
        return right;
    if (right.isZero())
        return left;
    const bool swap = extendedMagnitudeBelow(left, right);
    const paExtended& a = swap ? right : left;
    const paExtended& b = swap ? left : right;
    // Both significands at bit 126, the smaller shifted right by the
    // exponents' difference; what falls off is sticky.
    const int64_t distance = int64_t(a.exponent) - int64_t(b.exponent);
    const paExtendedWide x = paExtendedWide(a.significand) << 63;
    const paExtendedWide full = paExtendedWide(b.significand) << 63;
    paExtendedWide y = 0;
    bool sticky = false;
    if (distance == 0) {
        y = full;
    } else if (distance < 127) {
        y = full >> distance;
        sticky = (full & ((paExtendedWide(1) << distance) - 1)) != 0;
    } else {
        sticky = true;
    }
    const int32_t exponent = a.exponent - 63;
    if (a.negative == b.negative)
        return extendedRound(a.negative, x + y, exponent, sticky);
    // The bits lost below y make the difference a little less than x - y.
    const paExtendedWide difference = x - y - (sticky ? 1 : 0);
    if (difference == 0)
        return extendedZero(false);
    return extendedRound(a.negative, difference, exponent, sticky);
}

paExtended operator-(const paExtended& a, const paExtended& b)
{
    paExtended negated = b;
    negated.negative = !b.negative;
    return a + negated;
}

paExtended operator*(const paExtended& a, const paExtended& b)
{
    const bool negative = a.negative != b.negative;
    if (a.isZero() || b.isZero())
        return extendedZero(negative);
    return extendedRound(negative, paExtendedWide(a.significand) * b.significand, a.exponent + b.exponent, false);
}

paExtended operator/(const paExtended& a, const paExtended& b)
{
    const bool negative = a.negative != b.negative;
    if (a.isZero())
        return extendedZero(negative);
    const paExtendedWide numerator = paExtendedWide(a.significand) << 64;
    paExtendedWide quotient = numerator / b.significand;
    paExtendedWide remainder = numerator % b.significand;
    int32_t exponent = a.exponent - 64 - b.exponent;
    if ((quotient >> 64) == 0) { // 64 bits: one more for the rounding
        remainder <<= 1;
        const bool bit = remainder >= b.significand;
        if (bit)
            remainder -= b.significand;
        quotient = (quotient << 1) | (bit ? 1 : 0);
        --exponent;
    }
    return extendedRound(negative, quotient, exponent, remainder != 0);
}

int32_t compare(const paExtended& a, const paExtended& b)
{
    if (a.isZero() && b.isZero())
        return 0;
    if (a.isZero())
        return b.negative ? 1 : -1;
    if (b.isZero())
        return a.negative ? -1 : 1;
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int32_t magnitude = extendedMagnitudeBelow(a, b) ? -1 : (extendedMagnitudeBelow(b, a) ? 1 : 0);
    return a.negative ? -magnitude : magnitude;
}
