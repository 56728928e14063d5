#pragma once
// Interpolation of clip keys: Catmull-Rom for vectors and squad for
// rotations, whose slerp is the program's one (slerpQ: shortest arc, a
// straight blend from a cosine of 0.999).
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Per component 0.5 (2 P1 + (P2 - P0) u + (2 P0 - 5 P1 + 4 P2 - P3) u^2 +
// (3 P1 - P0 - 3 P2 + P3) u^3); w = 0.
// Inline: a sample is a handful of operations, less than a call's cost.
inline vec3 catmullRomVec3(float u, const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
#if defined(__SSE2__)
    // The same single-precision operations in the same order on the three
    // lanes at once (the fourth, the zero word, is dropped).
    const __m128 a = _mm_loadu_ps(&p0.x), b = _mm_loadu_ps(&p1.x), c = _mm_loadu_ps(&p2.x), d = _mm_loadu_ps(&p3.x);
    const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
    const __m128 linear = _mm_add_ps(_mm_mul_ps(two, b), _mm_mul_ps(_mm_sub_ps(c, a), _mm_set1_ps(u)));
    const __m128 square = _mm_sub_ps(
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, a), _mm_mul_ps(_mm_set1_ps(5.0f), b)), _mm_mul_ps(_mm_set1_ps(4.0f), c)), d);
    const __m128 cube = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(three, b), a), _mm_mul_ps(three, c)), d);
    const __m128 sum = _mm_add_ps(_mm_add_ps(linear, _mm_mul_ps(square, _mm_set1_ps(u2))), _mm_mul_ps(cube, _mm_set1_ps(u3)));
    float r[4];
    _mm_storeu_ps(r, _mm_mul_ps(_mm_set1_ps(0.5f), sum));
    return vec3(r[0], r[1], r[2]);
#else
    const auto component = [&](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * u + (2.0f * a - 5.0f * b + 4.0f * c - d) * u2 +
                       (3.0f * b - a - 3.0f * c + d) * u3);
    };
    return vec3(component(p0.x, p1.x, p2.x, p3.x), component(p0.y, p1.y, p2.y, p3.y),
                component(p0.z, p1.z, p2.z, p3.z));
#endif
}

// q1 exp(-(log(q1* q2) + log(q1* q0)) / 4), with the logs of a neighbour
// whose relative w is clamped to [0, 1] (so one in the opposite hemisphere
// contributes a quarter turn) and a near-zero angle taken as no turn.
quat squadControlPoint(const quat& q0, const quat& q1, const quat& q2);

// Squad between key1 and key2 at u with the outer keys key0 and key3.
quat squadKeys(float u, const quat& key0, const quat& key1, const quat& key2, const quat& key3);
