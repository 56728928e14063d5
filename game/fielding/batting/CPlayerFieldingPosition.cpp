/*
 * Binds the per-player fielding position record to Lua, with its position readable and writable
 * through a pair of small accessors.
 */
#include "game/fielding/batting/CPlayerFieldingPosition.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPlayerFieldingPositionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerFieldingPosition, g_CPlayerFieldingPositionRegistration);

namespace {

FieldingPosition fieldingPositionOf(const CPlayerFieldingPosition& p) { return p.position; }
void setFieldingPosition(CPlayerFieldingPosition& p, FieldingPosition position) { p.position = position; }

} // namespace

void luaRegisterCPlayerFieldingPosition(paLuaTableScope& scope)
{
    using P = CPlayerFieldingPosition;
    // Runs the FieldingPosition registration first, because the position property below takes and
    // returns values of that type.
    luaRunClassRegistration(scope, g_FieldingPositionRegistration);
    luaBeginValueClass<P>(scope, "CPlayerFieldingPosition", 0, luaConstructValue<P>)
        .property("position", &fieldingPositionOf, &setFieldingPosition)
        .fetchSize();
}
