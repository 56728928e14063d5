#include "game/players/gamers/detail/CGamerSideEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/ids/GamerId.h"

bool CGamerSideEntity::holds(const GamerId& id)
{
    return id.getParticipantId() >= 0 && id.getParticipantId() < kParticipants && id.getLocalGamerIndex() >= 0 &&
           id.getLocalGamerIndex() < kLocalGamers;
}

int32_t CGamerSideEntity::getSide(const GamerId& id) const
{
    return sides[id.getParticipantId() * kLocalGamers + id.getLocalGamerIndex()];
}

void CGamerSideEntity::setSide(const GamerId& id, int32_t side)
{
    sides[id.getParticipantId() * kLocalGamers + id.getLocalGamerIndex()] = side;
}

bool CGamerSideEntity::isAnyGamerOnSide(int32_t side) const
{
    for (int32_t s : sides)
        if (s == side)
            return true;
    return false;
}

// ---------------------------------------------------------------- Lua class "CGamerSideEntity"

paLuaClassInfo g_CGamerSideEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerSideEntity, g_CGamerSideEntityRegistration);

namespace {

using GamerSideEntity = CGamerSideEntity;

// The GamerId at index 2, which the record must hold.
const GamerId& checkHeld(lua_State* L, const GamerId& id)
{
    if (!GamerSideEntity::holds(id))
        luaL_argerror(L, 2,
                      lua_pushfstring(L, "the side record holds participants 1 to %d and local gamers 1 to %d, got [%d:%d]",
                                      GamerSideEntity::kParticipants, GamerSideEntity::kLocalGamers, id.getParticipantId() + 1,
                                      id.getLocalGamerIndex() + 1));
    return id;
}
int32_t getSide(const GamerSideEntity& e, lua_State* L, const GamerId& id) { return e.getSide(checkHeld(L, id)); }
void setSide(GamerSideEntity& e, lua_State* L, const GamerId& id, int32_t side) { e.setSide(checkHeld(L, id), side); }
bool isAnyGamerOnSide(const GamerSideEntity& e, int32_t side) { return e.isAnyGamerOnSide(side); }
void print(const GamerSideEntity&) {}

} // namespace

void luaRegisterCGamerSideEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_GamerIdRegistration);
    luaBeginValueClass<GamerSideEntity>(scope, "CGamerSideEntity", 0, luaConstructValue<GamerSideEntity>)
        .method("getSideForGamerId", &getSide)
        .method("setSideForGamerId", &setSide)
        .method("isAnyGamerOnSide", &isAnyGamerOnSide)
        .assignment("copy")
        .method("print", &print)
        .fetchSize();
}
