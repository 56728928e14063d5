#include "engine/core/math/paShapes.h"

#include "engine/core/math/paMathText.h"

#include <cmath>

float C2DRange::lerp(float a, float b) const
{
    const float lx = minX + (maxX - minX) * a;
    const float ly = minY + (maxY - minY) * b;
    return (lx + ly) * 0.5f;
}

float C2DRange::munge(float a, float b) const
{
    const float lx = minX + (maxX - minX) * a;
    const float ly = minY + (maxY - minY) * b;
    return lx * ly;
}

bool CEllipse::containsPoint(const vec2& p) const
{
    const float u = (p.x - pos.x) * invRadiusX;
    const float v = (p.y - pos.y) * invRadiusY;
    return u * u + v * v <= 1.0f;
}

bool CEllipse::getChord(const vec2& p, const vec2& d, vec2* first, vec2* second) const
{
    // Through the radii, as they are read, and back.
    const vec2 r = radius();
    const float kx = 1.0f / r.x;
    const float ky = 1.0f / r.y;
    const float kx2 = kx * kx;
    const float ky2 = ky * ky;
    const vec2 delta = p - pos;
    const float b = 2.0f * (delta.x * d.x * kx2 + delta.y * d.y * ky2);
    const float a = d.x * d.x * kx2 + d.y * d.y * ky2;
    const float c = delta.x * delta.x * kx2 + delta.y * delta.y * ky2 - 1.0f;
    const float disc = b * b - 4.0f * a * c;
    if (!(disc > kGeometryEpsilon))
        return false;
    const float root = std::sqrt(disc);
    const float inv = 1.0f / a;
    const float m1 = (-b - root) * 0.5f * inv;
    const float m2 = (root - b) * 0.5f * inv;
    *first = p + d * m1;
    *second = p + d * m2;
    return true;
}

int32_t toText(char* out, int32_t capacity, const CRange& r)
{
    return formatMathText(out, capacity, "[%.2f, %.2f]", double(r.min), double(r.max));
}

int32_t toText(char* out, int32_t capacity, const C2DRange& r)
{
    return formatMathText(out, capacity, "[%.2f, %.2f], [%.2f, %.2f]", double(r.minX), double(r.minY), double(r.maxX),
                          double(r.maxY));
}
