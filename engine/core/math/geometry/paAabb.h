#pragma once
// The axis-aligned box of the physics broadphase. A box is valid when
// min <= max on every axis; nothing here checks or repairs that.
#include "engine/core/math/paVector.h"

struct paAabb {
    vec3 min;
    vec3 max;

    static paAabb fromMinMax(const vec3& min, const vec3& max);

    // Grows the box to take in p (or both corners of other: the union when
    // other is valid).
    void expandToPoint(const vec3& p);
    void expandToBox(const paAabb& other);
    // Moves every face outwards by margin; a negative margin shrinks the box
    // and may invert it.
    void inflate(float margin);

    // Twice the Manhattan distance of the centres.
    static float proximity(const paAabb& a, const paAabb& b);
    // Touching boxes overlap.
    static bool overlaps(const paAabb& a, const paAabb& b);
    // The box that encloses box under the row-vector matrix m (16 floats,
    // rows 0-2 the axis images, row 3 the translation). Exact only for
    // rotations by multiples of 90 degrees.
    static paAabb transform(const paAabb& box, const float m[16]);
};

static_assert(sizeof(paAabb) == 32 && std::is_trivially_copyable_v<paAabb> && std::is_standard_layout_v<paAabb>);
