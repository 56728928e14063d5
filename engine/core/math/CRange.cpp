/*
 * Binds a two-float range to Lua as a value class, with its fields, methods, arithmetic and a text
 * form.
 */
#include "engine/core/math/paMathText.h"
#include "engine/core/math/CRange.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

// Both ends are shown with two decimals: min 1 and max 2.5 give "[1.00, 2.50]". The casts match
// the double that %f takes.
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
        .arithmetic()
        .toString<127>(&toText);
}
