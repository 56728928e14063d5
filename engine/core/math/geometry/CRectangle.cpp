/*
 * Registers the axis-aligned rectangle as a Lua value class built from its min corner and then its
 * max corner, with both corners exposed as fields beside the two queries.
 */
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CRectangle"

paLuaClassInfo g_CRectangleClassInfo;

void luaRegisterCRectangle(paLuaTableScope& scope)
{
    luaBeginValueClass<CRectangle>(scope, "CRectangle", 2, luaConstructValue<CRectangle, vec2, vec2>)
        .field("min", &CRectangle::min)
        .field("max", &CRectangle::max)
        .method("containsPoint", &CRectangle::containsPoint)
        .method("getCentre", &CRectangle::getCentre);
}
