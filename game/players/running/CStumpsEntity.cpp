#include "game/players/running/CStumpsEntity.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CStumpsEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStumpsEntity, g_CStumpsEntityRegistration);

namespace {

using StumpsEntity = CStumpsEntity;

// An end outside CStump would write past the three bytes.
CStump checkStump(lua_State* L, int index)
{
    const CStump stump = luaCheckArgument<CStump>(L, index);
    if (uint32_t(stump) >= uint32_t(kStumpCount))
        luaL_argerror(L, index, lua_pushfstring(L, "a CStump from 0 to %d expected, got %d", kStumpCount - 1,
                                                int(stump)));
    return stump;
}

void setStumpsHit(StumpsEntity& s, paLuaChecked<checkStump> stump) { s.setStumpsHit(stump); }
bool getStrikerEndState(const StumpsEntity& s) { return s.getStrikerEndState(); }
bool getNonStrikerEndState(const StumpsEntity& s) { return s.getNonStrikerEndState(); }

} // namespace

void luaRegisterCStumpsEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaBeginValueClass<StumpsEntity>(scope, "CStumpsEntity", 0, luaConstructValue<StumpsEntity>)
        .assignment("copy")
        .method("reset", &StumpsEntity::reset)
        .method("setStumpsHit", &setStumpsHit)
        .method("getStrikerEndState", &getStrikerEndState)
        .method("getNonStrikerEndState", &getNonStrikerEndState)
        .fetchSize();
}
