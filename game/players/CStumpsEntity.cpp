#include "game/players/CStumpsEntity.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CStumpsEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStumpsEntity, g_CStumpsEntityRegistration);

namespace {

using S = CStumpsEntity;

// An end outside CStump would write past the three bytes.
CStump checkStump(lua_State* L, int index)
{
    const CStump stump = luaCheckArgument<CStump>(L, index);
    if (uint32_t(stump) >= uint32_t(kStumpCount))
        luaL_argerror(L, index, lua_pushfstring(L, "a CStump from 0 to %d expected, got %d", kStumpCount - 1,
                                                int(stump)));
    return stump;
}

int32_t fetchSize() { return S::kFetchSize; }
void copy(S& s, const S& other) { s = other; }
void reset(S& s) { s.reset(); }
void setStumpsHit(S& s, paLuaChecked<checkStump> stump) { s.setStumpsHit(stump); }
bool getStrikerEndState(const S& s) { return s.getStrikerEndState(); }
bool getNonStrikerEndState(const S& s) { return s.getNonStrikerEndState(); }

} // namespace

void luaRegisterCStumpsEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStumpRegistration);
    luaBeginValueClass<S>(scope, "CStumpsEntity", 0, luaConstructValue<S>)
        .method("copy", &copy)
        .method("reset", &reset)
        .method("setStumpsHit", &setStumpsHit)
        .method("getStrikerEndState", &getStrikerEndState)
        .method("getNonStrikerEndState", &getNonStrikerEndState)
        .function("getFetchSize", &fetchSize);
}
