#include "game/sim/state/CLuaValueReference.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/CGameEntityManager.h"

#include <lua.hpp>

CLuaValueReference::CLuaValueReference(lua_State* L, int index) : paLuaRefCountedHandle(this), m_value(L, index) {}

CLuaValueReference::~CLuaValueReference() { m_value.release(); }

void CLuaValueReference::push(lua_State* L) { m_value.push(L); }

const paLuaClassInfo* CLuaValueReference::pushClassTable(lua_State*)
{
    paFatal("CLuaValueReference: a held value has no class of its own");
    return nullptr;
}

void luaHoldStateTable(lua_State* L, CGameEntityManager* state, CGuid* held, CGuid guid, int guidArg, int index,
                       const char* what)
{
    // The zero id is the reference map's empty key.
    if (guid.isZero())
        luaL_argerror(L, guidArg, lua_pushfstring(L, "the zero guid names no %s", what));
    const paLuaCurrentState current(L);
    CLuaValueReference* holder = new CLuaValueReference(L, index);
    // A state's references travel with it: checked before anything changes.
    if (!CGameEntityManager::hasSerialisableTypeId(L, holder)) {
        delete holder;
        luaL_error(L, "Lua pushable must be a registered serialisable object!");
    }
    if (!held->isZero())
        state->releaseReference(*held);
    state->addReference(guid, holder, holder, nullptr);
    *held = guid;
}

int luaPushStateTable(lua_State* L, const CGameEntityManager& state, CGuid guid)
{
    const paLuaCurrentState current(L);
    if (guid.isZero())
        return 0;
    const CGameEntityReference* reference = state.findReference(guid);
    if (!reference || !reference->pushable)
        return 0;
    reference->pushable->push(L);
    return 1;
}

void releaseStateTable(CGameEntityManager& state, CGuid* held)
{
    if (held->isZero())
        return;
    state.releaseReference(*held);
    *held = CGuid();
}
