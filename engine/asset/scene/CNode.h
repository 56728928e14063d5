#pragma once
// A scene-graph node as scripts see it: a slot of a transform cache. The
// least form of the scene library's node: made from a cache and a slot, it
// holds the cache's Lua value, so the cache lives while the node does.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class PTransformCache;

class CNode {
public:
    CNode() = default;
    ~CNode() { m_cache.release(); }
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // The live cache, or null when it was finalised by hand.
    PTransformCache* cache(lua_State* L) const;
    uint16_t slot() const { return m_slot; }

    void set(lua_State* L, int cacheIndex, uint16_t slot)
    {
        m_cache.assignFromStack(L, cacheIndex);
        m_slot = slot;
    }

private:
    paLuaRef m_cache;
    uint16_t m_slot = 0;
};

PA_LUA_CLASS(CNode, g_CNodeClassInfo);
extern int32_t g_CNodeRegistration;
void luaRegisterCNode(paLuaTableScope& scope);
