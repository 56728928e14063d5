#pragma once
// A scalar interval that scripts describe ranges with. No constructor orders
// anything: min above max is kept as given.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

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

    // Scores of a number against the range, for the fielding scripts' choices.
    // min + (max - min) t.
    float lerp(float t) const { return min + (max - min) * t; }
    // 0 below min, 1 above max, else (x - min) / (max - min) (an empty range
    // at x = min gives 0/0, as written).
    float rlerp(float x) const;
    // clamp((x - min) / (max - min), 0, 1); 0 when the range is empty or reversed.
    float calculateScore(float x) const;
    // 1 inside the range, falling linearly to 0 over `tolerance` either side
    // of it; outside it 0 when tolerance <= 0.
    float calculateVariantScore(float x, float tolerance) const;
};

// Sums and differences of the bounds; the average of the result is its
// midpoint, as every other producer of a range makes it.
inline CRange operator+(const CRange& a, const CRange& b) { return CRange(a.min + b.min, a.max + b.max); }
inline CRange operator-(const CRange& a, const CRange& b) { return CRange(a.min - b.min, a.max - b.max); }

static_assert(sizeof(CRange) == 12 && std::is_trivially_copyable_v<CRange>);

// "[%.2f, %.2f]" of min and max, cut to fit; returns the characters stored.
int32_t toText(char* out, int32_t capacity, const CRange& r);

// Lua value class: each instance holds a copy, results are new instances.
PA_LUA_VALUE_CLASS(CRange, g_CRangeClassInfo);
void luaRegisterCRange(paLuaTableScope& scope);
