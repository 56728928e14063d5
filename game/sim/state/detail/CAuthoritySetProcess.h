#pragma once
// Turns a pool of authority records into the set of the object ids that one
// participant has authority over.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CIdPool;
class CIdSet;

class CAuthoritySetProcess {
public:
    CAuthoritySetProcess() = default;
    ~CAuthoritySetProcess() { m_authoritySetValue.release(); }
    CAuthoritySetProcess(const CAuthoritySetProcess&) = delete;
    CAuthoritySetProcess& operator=(const CAuthoritySetProcess&) = delete;

    // Clears the set, then adds the id of every element (in the pool's dense
    // order) whose mask has the participant's bit (0-based, below 8).
    static void update(CIdSet* authoritySet, int32_t participant, const CIdPool& pool);

    // Scripts' side: the set is a Lua value the process holds (so it lives
    // as long as it is set) and finds again at each update.
    const paLuaRef& getAuthoritySetValue() const { return m_authoritySetValue; }
    void luaSetAuthoritySet(lua_State* L, int index);
    // update(set, participant, pool) with the held set; a participant
    // (0-based) and a pool of authority records the binding checked.
    void luaUpdate(lua_State* L, int32_t participant, const CIdPool& pool);

private:
    paLuaRef m_authoritySetValue;
};

PA_LUA_CLASS(CAuthoritySetProcess, g_CAuthoritySetProcessClassInfo);
extern int32_t g_CAuthoritySetProcessRegistration;
void luaRegisterCAuthoritySetProcess(paLuaTableScope& scope);
