#pragma once
// Intervals and simple shapes that scripts describe areas with. No
// constructor normalises or orders anything: min above max, a non-unit cone
// axis and the like are kept as given.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

// A scalar interval with its midpoint. Writing min or max later does not
// update the average.
struct CRange {
    float min = 0.0f;
    float max = 0.0f;
    float average = 0.0f;

    CRange() = default;
    constexpr CRange(float min_, float max_) : min(min_), max(max_), average((min_ + max_) * 0.5f) {}

    // min <= x <= max.
    bool contains(float x) const { return min <= x && x <= max; }
    // (x - min) / (max - min), not clamped.
    float getInterval(float x) const { return (x - min) / (max - min); }
};

// Sums and differences of the bounds; the average of the result is its
// midpoint, as every other producer of a range makes it.
inline CRange operator+(const CRange& a, const CRange& b) { return CRange(a.min + b.min, a.max + b.max); }
inline CRange operator-(const CRange& a, const CRange& b) { return CRange(a.min - b.min, a.max - b.max); }

// A two-dimensional interval. The constructor takes the x bounds first; the
// fields are stored minX, minY, maxX, maxY.
struct C2DRange {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;

    C2DRange() = default;
    constexpr C2DRange(float minX_, float maxX_, float minY_, float maxY_)
        : minX(minX_), minY(minY_), maxX(maxX_), maxY(maxY_)
    {
    }

    // Inclusive on both axes.
    bool contains(float x, float y) const { return minX <= x && x <= maxX && minY <= y && y <= maxY; }
    // The mean, and the product, of the two axes' interpolated values.
    float lerp(float a, float b) const;
    float munge(float a, float b) const;
};

// An axis-aligned rectangle of two corners.
struct CRectangle {
    vec2 min;
    vec2 max;

    CRectangle() = default;
    constexpr CRectangle(const vec2& min_, const vec2& max_) : min(min_), max(max_) {}

    // Strictly inside: a point on an edge is not contained.
    bool containsPoint(const vec2& p) const { return min.x < p.x && p.x < max.x && min.y < p.y && p.y < max.y; }
    vec2 getCentre() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

// An axis-aligned ellipse. Only the inverse radii are kept; the radii are
// recomputed when read.
struct CEllipse {
    vec2 pos;
    float invRadiusX = 0.0f;
    float invRadiusY = 0.0f;

    CEllipse() = default;
    CEllipse(const vec2& centre, float radiusX, float radiusY)
        : pos(centre), invRadiusX(1.0f / radiusX), invRadiusY(1.0f / radiusY)
    {
    }

    vec2 radius() const { return {1.0f / invRadiusX, 1.0f / invRadiusY}; }
    // Boundary included.
    bool containsPoint(const vec2& p) const;
    // Where the line p + m d crosses the ellipse, the point further back
    // along d first; false when the line misses or only touches it.
    bool getChord(const vec2& p, const vec2& d, vec2* first, vec2* second) const;
};

// A single-nappe cone: the vertex, the axis, and the cosine of the
// half-angle (not an angle).
struct cone {
    vec3 vertex;
    vec3 axis;
    float cosfAngle = 0.0f;

    cone() = default;
    constexpr cone(const vec3& vertex_, const vec3& axis_, float cosfAngle_)
        : vertex(vertex_), axis(axis_), cosfAngle(cosfAngle_)
    {
    }
};

static_assert(sizeof(CRange) == 12 && sizeof(C2DRange) == 16 && sizeof(CRectangle) == 16 && sizeof(CEllipse) == 16 &&
              sizeof(cone) == 36);
static_assert(std::is_trivially_copyable_v<CRange> && std::is_trivially_copyable_v<C2DRange> &&
              std::is_trivially_copyable_v<CRectangle> && std::is_trivially_copyable_v<CEllipse> &&
              std::is_trivially_copyable_v<cone>);

// "[%.2f, %.2f]" of min and max; "[%.2f, %.2f], [%.2f, %.2f]" of minX, minY,
// maxX, maxY (field order). Cut to fit; returns the characters stored.
int32_t toText(char* out, int32_t capacity, const CRange& r);
int32_t toText(char* out, int32_t capacity, const C2DRange& r);

// ---- Lua value classes: each instance holds a copy, results are new
// instances. C2DRange registers through the registration list.
PA_LUA_VALUE_CLASS(CRange, g_CRangeClassInfo);
PA_LUA_VALUE_CLASS(C2DRange, g_C2DRangeClassInfo);
PA_LUA_VALUE_CLASS(CRectangle, g_CRectangleClassInfo);
PA_LUA_VALUE_CLASS(CEllipse, g_CEllipseClassInfo);
PA_LUA_VALUE_CLASS(cone, g_coneClassInfo);

void luaRegisterCRange(paLuaTableScope& scope);
extern int32_t g_C2DRangeRegistration;
void luaRegisterC2DRange(paLuaTableScope& scope);
void luaRegisterCRectangle(paLuaTableScope& scope);
void luaRegisterCEllipse(paLuaTableScope& scope);
void luaRegisterCone(paLuaTableScope& scope);
