/*
 * Builds, grows, compares and transforms axis-aligned boxes kept as two corners. The overlap test
 * and the transform first turn the corners into a centre and half-sizes, so both rely on min <=
 * max.
 */
#include "engine/core/math/geometry/paAabb.h"

#include <cmath>

paAabb paAabb::fromMinMax(const vec3& min, const vec3& max)
{
    paAabb box;
    box.min = {min.x, min.y, min.z};
    box.max = {max.x, max.y, max.z};
    return box;
}

void paAabb::expandToPoint(const vec3& p)
{
    min = {min.x < p.x ? min.x : p.x, min.y < p.y ? min.y : p.y, min.z < p.z ? min.z : p.z};
    max = {max.x > p.x ? max.x : p.x, max.y > p.y ? max.y : p.y, max.z > p.z ? max.z : p.z};
}

void paAabb::expandToBox(const paAabb& other)
{
    expandToPoint(other.min);
    expandToPoint(other.max);
}

void paAabb::inflate(float margin)
{
    min = {min.x - margin, min.y - margin, min.z - margin};
    max = {max.x + margin, max.y + margin, max.z + margin};
}

float paAabb::proximity(const paAabb& a, const paAabb& b)
{
    // A sum of corners is twice the centre, so no halving is needed: centres at 1 and 4 on one
    // axis add |2 - 8| = 6.
    const float dy = std::fabs((a.min.y + a.max.y) - (b.min.y + b.max.y));
    const float dx = std::fabs((a.min.x + a.max.x) - (b.min.x + b.max.x));
    const float dz = std::fabs((a.min.z + a.max.z) - (b.min.z + b.max.z));
    return dy + dx + dz;
}

bool paAabb::overlaps(const paAabb& a, const paAabb& b)
{
    const vec3 ca = (a.min + a.max) * 0.5f;
    const vec3 cb = (b.min + b.max) * 0.5f;
    const vec3 ea = (a.max - a.min) * 0.5f;
    const vec3 eb = (b.max - b.min) * 0.5f;
    // One axis with a gap is enough to separate the boxes. Intervals 0 to 2 and 2 to 6 have
    // centres 3 apart and half-sizes summing to 3, so they still overlap.
    if (std::fabs(ca.x - cb.x) > ea.x + eb.x)
        return false;
    if (std::fabs(ca.y - cb.y) > ea.y + eb.y)
        return false;
    if (std::fabs(ca.z - cb.z) > ea.z + eb.z)
        return false;
    return true;
}

paAabb paAabb::transform(const paAabb& box, const float m[16])
{
    const vec3 c = (box.min + box.max) * 0.5f;
    const vec3 e = (box.max - box.min) * 0.5f;
    float centre[3], extent[3];
    for (int j = 0; j < 3; ++j) {
        centre[j] = c.x * m[0 + j] + c.y * m[4 + j] + c.z * m[8 + j] + m[12 + j];
        // Absolute values make every half-size push outwards whatever the sign of its axis image,
        // which finds the extreme corner without visiting all eight. Half-sizes of 1 turned by 45
        // degrees give 0.707 + 0.707 = 1.414.
        extent[j] = e.x * std::fabs(m[0 + j]) + e.y * std::fabs(m[4 + j]) + e.z * std::fabs(m[8 + j]);
    }
    paAabb r;
    r.min = {centre[0] - extent[0], centre[1] - extent[1], centre[2] - extent[2]};
    r.max = {centre[0] + extent[0], centre[1] + extent[1], centre[2] + extent[2]};
    return r;
}
