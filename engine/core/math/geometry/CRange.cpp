/*
 * Scores numbers against a scalar interval for scripts, and prints and registers that interval.
 * The scores read only min and max, so a stale average does not affect them.
 */
#include "engine/core/math/paMathText.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

namespace {

float rangeScoreClamped(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

} // namespace

float CRange::rlerp(float x) const
{
    // In a reversed range the two tests leave nothing for the division: min 10 and max 0 give 0
    // below 10 and 1 from 10 upwards.
    if (x < min)
        return 0.0f;
    if (x > max)
        return 1.0f;
    return (x - min) / (max - min);
}

float CRange::calculateScore(float x) const
{
    const float width = max - min;
    // Negated so that an empty, a reversed and a NaN width are all caught before the division.
    if (!(width > 0.0f))
        return 0.0f;
    return rangeScoreClamped((x - min) / width);
}

float CRange::calculateVariantScore(float x, float tolerance) const
{
    if (min <= x && x <= max)
        return 1.0f;
    if (!(tolerance > 0.0f))
        return 0.0f;
    // With min 10, max 20 and tolerance 4, x = 8 scores (8 - 6) / 4 = 0.5 and x = 23 scores 1 - 3
    // / 4 = 0.25.
    if (x < min)
        return rangeScoreClamped((x - (min - tolerance)) / tolerance);
    return rangeScoreClamped(1.0f - (x - max) / tolerance);
}

int32_t toText(char* out, int32_t capacity, const CRange& r)
{
    return formatMathText(out, capacity, "[%.2f, %.2f]", double(r.min), double(r.max));
}

// ---------------------------------------------------------------- Lua class "CRange"

paLuaClassInfo g_CRangeClassInfo;

void luaRegisterCRange(paLuaTableScope& scope)
{
    luaBeginValueClass<CRange>(scope, "CRange", 2, luaConstructValue<CRange, float, float>)
        .field("min", &CRange::min)
        .field("max", &CRange::max)
        .field("average", &CRange::average)
        .method("contains", &CRange::contains)
        .method("getInterval", &CRange::getInterval)
        .method("lerp", &CRange::lerp)
        .method("rlerp", &CRange::rlerp)
        .method("calculateScore", &CRange::calculateScore)
        .method("calculateVariantScore", &CRange::calculateVariantScore)
        .arithmetic()
        .toString<127>(&toText);
}
