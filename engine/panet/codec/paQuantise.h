#pragma once
// Quantisers: a float becomes a step on an even grid over [min, max] and
// back. Steps are coded on the wire and stored, so the arithmetic must match
// on every peer: x87 80-bit extended precision, emulated in integers
// (codec/detail/paExtended.h), never the machine's long double.
#include "engine/core/math/paVector.h"

#include <cstdint>

// One axis: min, max and the step width; roundUp moves a value lying above
// its nearest step one step up.
struct range1D {
    float min;
    float max;
    float resolution;
    bool roundUp;
};

// Two axes with their own grids: x uses the x members, y the y members.
struct range2D {
    vec2 min;
    vec2 max;
    vec2 resolution;
};

// A step on each axis of a range2D.
struct quantisedVec2 {
    uint64_t x;
    uint64_t y;
};

// trunc((max - min) / resolution).
uint64_t quantiseStepCount(float min, float max, float resolution);
uint64_t quantizeToRange(float value, const range1D& range);
float dequantizeFromRange(uint64_t step, const range1D& range);
quantisedVec2 quantiseVec2(vec2 value, const range2D& range);
vec2 dequantiseVec2(quantisedVec2 steps, const range2D& range);
